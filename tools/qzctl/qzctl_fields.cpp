#include "qzctl_fields.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "common/error_codes.h"

void QzctlPrintFields(const std::vector<QzctlField> &fields) {
    for (const QzctlField &f : fields) {
        switch (f.kind) {
        case QzctlField::Text: std::printf("%s=%s\n", f.name.c_str(), static_cast<const char *>(f.where)); break;
        case QzctlField::Secret:
            std::printf("%s=%s\n", f.name.c_str(), *static_cast<const char *>(f.where) ? "********" : "");
            break;
        case QzctlField::Flag: std::printf("%s=%d\n", f.name.c_str(), *static_cast<uint8_t *>(f.where) ? 1 : 0); break;
        case QzctlField::U16: std::printf("%s=%u\n", f.name.c_str(), *static_cast<uint16_t *>(f.where)); break;
        case QzctlField::I16: std::printf("%s=%d\n", f.name.c_str(), *static_cast<int16_t *>(f.where)); break;
        case QzctlField::U32: std::printf("%s=%u\n", f.name.c_str(), *static_cast<uint32_t *>(f.where)); break;
        case QzctlField::I32: std::printf("%s=%d\n", f.name.c_str(), *static_cast<int32_t *>(f.where)); break;
        }
    }
}

namespace {

bool ParseNumber(const std::string &text, long long low, long long high, long long *out) {
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

} // namespace

int QzctlSetField(const std::vector<QzctlField> &fields, const std::string &name, const std::string &value) {
    for (const QzctlField &f : fields) {
        if (f.name != name) continue;
        long long v = 0;
        switch (f.kind) {
        case QzctlField::Text:
        case QzctlField::Secret:
            if (value.size() >= f.size || value.find_first_of("\r\n") != std::string::npos) return E_BAD_ARG;
            std::memcpy(f.where, value.c_str(), value.size() + 1);
            return 0;
        case QzctlField::Flag: {
            const char *t = value.c_str();
            bool on = !strcasecmp(t, "1") || !strcasecmp(t, "on") || !strcasecmp(t, "yes") || !strcasecmp(t, "true");
            bool off = !strcasecmp(t, "0") || !strcasecmp(t, "off") || !strcasecmp(t, "no") || !strcasecmp(t, "false");
            if (!on && !off) return E_BAD_ARG;
            *static_cast<uint8_t *>(f.where) = on;
            return 0;
        }
        case QzctlField::U16:
            if (!ParseNumber(value, 0, UINT16_MAX, &v)) return E_BAD_ARG;
            *static_cast<uint16_t *>(f.where) = static_cast<uint16_t>(v);
            return 0;
        case QzctlField::I16:
            if (!ParseNumber(value, INT16_MIN, INT16_MAX, &v)) return E_BAD_ARG;
            *static_cast<int16_t *>(f.where) = static_cast<int16_t>(v);
            return 0;
        case QzctlField::U32:
            if (!ParseNumber(value, 0, UINT32_MAX, &v)) return E_BAD_ARG;
            *static_cast<uint32_t *>(f.where) = static_cast<uint32_t>(v);
            return 0;
        case QzctlField::I32:
            if (!ParseNumber(value, INT32_MIN, INT32_MAX, &v)) return E_BAD_ARG;
            *static_cast<int32_t *>(f.where) = static_cast<int32_t>(v);
            return 0;
        }
    }
    return E_BAD_ARG;
}
