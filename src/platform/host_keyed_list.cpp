// The keyed list: a singly linked list of user data by integer key.
#include "platform/host.h"

#include "platform/memory.h"

extern "C" {

// Zeroed memory is already a valid empty list: no first entry, count 0.
KeyedList *createList(void) {
    void *block = nullptr;
    if (Mem_allocZeroed(MEM_POOL_DEFAULT, sizeof(KeyedList), &block) != 0) return nullptr;
    return static_cast<KeyedList *>(block);
}

// New entries go to the front without a duplicate check, so a repeated key hides the older entry
// until the newer one is removed.
int lAddEntry(KeyedList *list, int32_t key, void *userData, void (*destructor)(void *)) {
    if (!list) return -1;
    void *block = nullptr;
    if (Mem_allocZeroed(MEM_POOL_DEFAULT, sizeof(KeyedListEntry), &block) != 0 || !block) return -1;
    auto *e = static_cast<KeyedListEntry *>(block);
    e->key = key;
    e->userData = userData;
    e->destructor = destructor;
    e->next = list->first;
    list->first = e;
    ++list->count;
    return 0;
}

// Returns 1 for found and 0 for not found, whereas adding and removing return 0 for success.
int lFindEntry(KeyedList *list, int32_t key, void **outUserData) {
    if (!list) return 0;
    for (KeyedListEntry *e = list->first; e; e = e->next) {
        if (e->key == key) {
            if (outUserData) *outUserData = e->userData;
            return 1;
        }
    }
    return 0;
}

int lRemoveEntry(KeyedList *list, int32_t key) {
    if (!list) return -1;
    // Walks the links rather than the entries, so removing the first entry needs no special case.
    for (KeyedListEntry **link = &list->first; *link; link = &(*link)->next) {
        KeyedListEntry *e = *link;
        if (e->key != key) continue;
        *link = e->next;
        // The entry is already unlinked when its destructor runs, but the count still includes it.
        // Null user data gets no destructor call.
        if (e->destructor && e->userData) e->destructor(e->userData);
        Mem_free(MEM_POOL_DEFAULT, e);
        --list->count;
        return 0;
    }
    return -1;
}

// Rekeys only the first match and does not check whether newKey is already in use.
int lUpdateEntryHandle(KeyedList *list, int32_t oldKey, int32_t newKey) {
    if (!list) return 0;
    for (KeyedListEntry *e = list->first; e; e = e->next) {
        if (e->key == oldKey) {
            e->key = newKey;
            return 1;
        }
    }
    return 0;
}

} // extern "C"
