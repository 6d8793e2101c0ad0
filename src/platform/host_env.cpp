/*
 * Reads, sets and expands environment variables in caller-supplied buffers. One setter hands its
 * own pool block to the environment and so needs the memory module running; the other lets the C
 * library copy the text.
 */
#include "platform/host.h"

#include "platform/memory.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

bool isValidName(const char *name) { return name && *name && !std::strchr(name, '='); }

} // namespace

extern "C" {

char *host_getEnvVar(const char *name, char *buffer, size_t size) {
    if (!name || !buffer) return nullptr;
    const char *value = std::getenv(name);
    if (!value) return nullptr;
    size_t len = std::strlen(value);
    // The terminator counts: a 5-character value needs size 6. A value that does not fit gives
    // null and leaves the buffer untouched.
    if (len + 1 > size) return nullptr;
    std::memcpy(buffer, value, len + 1);
    return buffer;
}

bool host_setEnvVar(const char *name, const char *value) {
    if (!isValidName(name) || !value) return false;
    size_t nameLen = std::strlen(name);
    size_t valueLen = std::strlen(value);
    void *block = nullptr;
    // The environment keeps the text itself, so it lives in pool 1 for good.
    if (Mem_alloc(MEM_POOL_DEFAULT, nameLen + valueLen + 2, &block) != 0 || !block) return false;
    char *text = static_cast<char *>(block);
    std::memcpy(text, name, nameLen);
    text[nameLen] = '=';
    std::memcpy(text + nameLen + 1, value, valueLen + 1);
    // On success the environment points into this block, so only the failure path may free it.
    if (putenv(text) != 0) {
        Mem_free(MEM_POOL_DEFAULT, text);
        return false;
    }
    return true;
}

int host_setEnv(const char *name, const char *value, int overwrite) {
    if (!isValidName(name) || !value) return -1;
    // setenv copies the text, so this works before the memory module is up.
    return setenv(name, value, overwrite ? 1 : 0) == 0 ? 0 : -1;
}

// Expands $NAME; a dollar sign without a name after it is copied as it stands, and an unset
// variable yields nothing. The buffer needs limit + 1 bytes, since the terminator may land at
// out[limit]. With limit 4 and V=xyz, "ab$V" gives "ab": 3 characters exceed the 2 left.
char *host_expandVars(const char *source, char *out, size_t limit) {
    if (!source || !out) return nullptr;
    size_t used = 0;
    const char *p = source;
    while (*p) {
        if (p[0] == '$' && isNameStart(p[1])) {
            const char *start = p + 1;
            const char *end = start;
            while (isNameChar(*end)) ++end;
            std::string name(start, static_cast<size_t>(end - start));
            const char *value = std::getenv(name.c_str());
            if (value) {
                size_t len = std::strlen(value);
                // A value that does not fit is dropped, not cut.
                if (len <= limit - used) {
                    std::memcpy(out + used, value, len);
                    used += len;
                }
            }
            p = end;
            continue;
        }
        // Unlike a variable's value, literal text that does not fit fails the whole call.
        if (used >= limit) {
            out[0] = '\0';
            return nullptr;
        }
        out[used++] = *p++;
    }
    out[used] = '\0';
    return out;
}

} // extern "C"
