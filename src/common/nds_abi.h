// The C interface of the directory browse library NDS.DLL, shared by the
// program (which loads it at run time from the installation root) and the
// library itself.
//
// browseNDSContext(query, node, error): fills node's children (a list through
// firstChild / nextSibling) and answers non-zero; on failure answers 0 and
// sets *error to a text the caller frees with free(). Nodes and their texts
// are allocated with malloc and freed by the caller with free(); the caller
// owns display. The query is "TREE REST": the tree's name, a blank, then
// what the program adds.
#pragma once

#include <cstdint>

extern "C" {

struct NdsContextNode {
    NdsContextNode *firstChild;
    NdsContextNode *nextSibling;
    char *name;     // the context's own name ("sales")
    char *fullName; // the second text: its dotted name up to the tree's top ("sales.corp")
    void *display;  // the program's entry for the node
    uint8_t expanded;
};

typedef int (*BrowseNDSContextFn)(const char *query, NdsContextNode *node, char **error);

int browseNDSContext(const char *query, NdsContextNode *node, char **error);

} // extern "C"
