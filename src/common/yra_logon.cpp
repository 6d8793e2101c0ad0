/*
 * Releases a logon answer, zeroing each text through a volatile pointer before freeing it so that
 * the compiler keeps the writes.
 */
#include "common/yra_logon.h"

#include <cstdlib>
#include <cstring>

namespace {

void wipeFree(char *text) {
    if (!text) return;
    volatile char *p = text;
    while (*p) *p++ = 0;
    std::free(text);
}

} // namespace

extern "C" void FreeYRALogonInfo(YraLogonInfo *info) {
    if (!info) return;
    wipeFree(info->userName);
    wipeFree(info->password);
    wipeFree(info->domain);
    wipeFree(info->fourth);
    std::free(info);
}
