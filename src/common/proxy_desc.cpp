/*
 * Builds, joins and releases singly linked proxy entries that own copies of their texts.
 * Allocation and release depend on each other: a failed copy hands the partly filled entry to the
 * list release. Appending walks to the final null link, so an empty list needs no special case.
 */
#include "common/proxy_desc.h"

#include <cstdlib>
#include <cstring>

namespace {

bool copyText(const char *text, char **out) {
    *out = nullptr;
    // Null or empty input counts as success, so false means only that strdup failed.
    if (!text || !*text) return true;
    *out = strdup(text);
    return *out != nullptr;
}

void wipeAndFree(char *text) {
    if (!text) return;
    volatile char *p = text;
    while (*p) *p++ = 0;
    free(text);
}

} // namespace

extern "C" {

ProxyDesc *ProxyDescAlloc(int32_t type, const char *host, uint16_t port, const char *bypassList,
                          const char *userName, const char *password) {
    // calloc nulls every pointer, which lets ProxyListFree release an entry whose copies stopped
    // halfway.
    auto *entry = static_cast<ProxyDesc *>(calloc(1, sizeof(ProxyDesc)));
    if (!entry) return nullptr;
    entry->type = type;
    entry->port = port;
    if (!copyText(host, &entry->host) || !copyText(bypassList, &entry->bypassList) ||
        !copyText(userName, &entry->userName) || !copyText(password, &entry->password)) {
        ProxyListFree(entry);
        return nullptr;
    }
    return entry;
}

void ProxyListAppend(ProxyDesc **head, ProxyDesc *entry) {
    if (!head) return;
    while (*head) head = &(*head)->next;
    *head = entry;
}

void ProxyListFree(ProxyDesc *head) {
    while (head) {
        ProxyDesc *next = head->next;
        free(head->host);
        free(head->bypassList);
        free(head->reserved);
        free(head->userName);
        wipeAndFree(head->password);
        free(head);
        head = next;
    }
}

} // extern "C"
