/*
 * Builds a list of the IPv4 interfaces that are up and not loopback, and derives the local address
 * from its first entry. The list is built once from socket ioctls and then shared:
 * GetLocalIPAddress takes the binary address from it, and Os_getLocalIPAddress turns that into
 * text. Callers get pointers into the kept list, so they must not free or change it.
 */
#include "platform/host.h"

#include "platform/memory.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

IfInfo *g_ifList = nullptr;
// Tells a list that came out empty from one not built yet. A failed socket call leaves it false,
// so the next call tries again.
bool g_ifListBuilt = false;

// Asks for the interface configuration until two answers in a row have the
// same length: the call does not say when the buffer was too small.
bool readConfiguration(int fd, std::vector<char> &buffer, int &used) {
    size_t len = 1024;
    int lastLen = -1;
    for (;;) {
        buffer.assign(len, 0);
        ifconf conf{};
        conf.ifc_len = static_cast<int>(len);
        conf.ifc_buf = buffer.data();
        if (ioctl(fd, SIOCGIFCONF, &conf) < 0) {
            // EINVAL is tolerated only before the first answer, as a sign that the buffer is still
            // too small.
            if (errno != EINVAL || lastLen >= 0) return false;
        } else {
            // With 80 bytes of entries, lengths 1024 and 1280 both answer 80, and the second ends
            // the loop.
            if (conf.ifc_len == lastLen) {
                used = conf.ifc_len;
                return true;
            }
            lastLen = conf.ifc_len;
        }
        len += 256;
    }
}

IfInfo *buildList(int fd) {
    std::vector<char> buffer;
    int used = 0;
    if (!readConfiguration(fd, buffer, used)) return nullptr;

    IfInfo *head = nullptr;
    IfInfo **tail = &head;
    char previous[IFNAMSIZ] = "";
    size_t count = static_cast<size_t>(used) / sizeof(ifreq);
    for (size_t i = 0; i < count; ++i) {
        ifreq entry;
        std::memcpy(&entry, buffer.data() + i * sizeof(ifreq), sizeof entry);
        char name[IFNAMSIZ];
        std::memcpy(name, entry.ifr_name, IFNAMSIZ);
        name[IFNAMSIZ - 1] = '\0';
        // Aliases such as "eth0:1" fold into "eth0". Only neighbouring entries are compared, and a
        // name is remembered even if its interface is then rejected.
        if (char *colon = std::strchr(name, ':')) *colon = '\0';
        if (std::strcmp(name, previous) == 0) continue;
        std::memcpy(previous, name, IFNAMSIZ);

        ifreq req{};
        std::memcpy(req.ifr_name, name, IFNAMSIZ);
        if (ioctl(fd, SIOCGIFFLAGS, &req) < 0) continue;
        // The flags field is a signed short; going through uint16_t keeps bit 15 from spreading
        // into the upper half.
        uint32_t flags = static_cast<uint16_t>(req.ifr_flags);
        if (!(flags & IFF_UP) || (flags & IFF_LOOPBACK)) continue;

        std::memcpy(req.ifr_name, name, IFNAMSIZ);
        if (ioctl(fd, SIOCGIFADDR, &req) < 0 || req.ifr_addr.sa_family != AF_INET) continue;
        // The answers share one union inside ifreq, so each must be copied out before the next
        // ioctl overwrites it.
        sockaddr_in address;
        std::memcpy(&address, &req.ifr_addr, sizeof address);

        sockaddr_in broadcast{};
        // Clearing the flag when the query fails means that a set IFF_BROADCAST vouches for the
        // broadcast field.
        if (flags & IFF_BROADCAST) {
            std::memcpy(req.ifr_name, name, IFNAMSIZ);
            if (ioctl(fd, SIOCGIFBRDADDR, &req) == 0)
                std::memcpy(&broadcast, &req.ifr_broadaddr, sizeof broadcast);
            else
                flags &= ~static_cast<uint32_t>(IFF_BROADCAST);
        }

        void *block = nullptr;
        // Out of memory ends the scan but keeps the entries already linked.
        if (Mem_allocZeroed(MEM_POOL_DEFAULT, sizeof(IfInfo), &block) != 0 || !block) break;
        auto *info = static_cast<IfInfo *>(block);
        static_assert(sizeof info->name == IFNAMSIZ);
        std::memcpy(info->name, name, sizeof info->name);
        info->flags = flags;
        info->address = address;
        info->broadcast = broadcast;
        *tail = info;
        tail = &info->next;
    }
    return head;
}

} // namespace

extern "C" {

IfInfo *GetIfInfo(void) {
    if (g_ifListBuilt) return g_ifList;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("socket");
        return nullptr;
    }
    g_ifList = buildList(fd);
    g_ifListBuilt = true;
    close(fd);
    return g_ifList;
}

// Writes 4 bytes in network byte order; the length is output only and does not limit the copy.
bool GetLocalIPAddress(void *out, int *outLength) {
    IfInfo *first = GetIfInfo();
    if (!first || !out) return false;
    std::memcpy(out, &first->address.sin_addr, 4);
    if (outLength) *outLength = 4;
    return true;
}

int Os_getLocalIPAddress(char *buffer, int *inOutLength) {
    in_addr address;
    if (!GetLocalIPAddress(&address, nullptr)) return 1;
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &address, text, sizeof text)) return 1;
    int need = static_cast<int>(std::strlen(text)) + 1;
    if (buffer && inOutLength && *inOutLength >= need) {
        std::memcpy(buffer, text, static_cast<size_t>(need));
        *inOutLength = need;
        return 0;
    }
    if (inOutLength) *inOutLength = need;
    return 4;
}

} // extern "C"
