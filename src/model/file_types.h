// File types opened through a saved entry, and the association map that
// names them (the File Type Associations section of module.ini). A type
// belongs to one saved entry only. Main thread only.
#pragma once

#include "model/connection_entry.h"

extern "C" {

struct FileAssocMapNode {
    char *typeName;    // owned
    char *description; // owned
    FileAssocMapNode *next;
};
// Built on demand; nodes live for the process so that file-type elements
// can refer to their descriptions.
extern FileAssocMapNode *fileAssocMap;

// Adds the types of the File Type Associations section of the file (each key
// a description, each value types separated by "," or ";"); a type already
// in the map keeps its first description. Returns the number of nodes.
int BuildFileAssocMap(const char *modulePath);

// Adds a type to CurrentConnData's file types. "description (type)" gives
// the text between the last "(" and the ")" after it. A type already listed
// (exact comparison) is not added and null is returned; otherwise its map
// description, or "" when the map has none.
const char *AddFileAssoc(const char *text);
// Removes the element at 0-based index (ignored when out of range).
void DelFileAssoc(int index);
// The map's description of type (exact comparison), or null.
const char *FindAssocDescr(const char *type);
// The first saved entry of appsrv.ini listing type (letter case ignored) in
// its FileType value; its description (at most size - 1 bytes) into entryOut.
// One read of the file.
bool FindAssoc(const char *type, char *entryOut, int size);
// False, after reporting E_DUPLICATE_ASSOCIATION with the owner and text,
// when a saved entry other than the one being edited (the snapshot's
// description) already lists the type of text.
bool CheckAllFileAssoc(const char *text);

} // extern "C"

namespace qz::model {
// The type inside text as AddFileAssoc takes it (at most 269 characters).
void FileTypeFromText(const char *text, char *out, int size);
// Appends a type to data's list; false when listed already or out of memory.
bool AddFileType(ConnData *data, const char *type);
void ClearFileTypes(ConnData *data);
// FindAssoc on a given file, skipping the entry named except (may be null).
bool FindAssocInFile(const char *path, const char *type, const char *except, char *entryOut, int size);
} // namespace qz::model
