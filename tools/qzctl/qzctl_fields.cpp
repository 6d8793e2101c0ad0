#include "qzctl_fields.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>

#include "common/error_codes.h"

namespace {

template <typename T> void PrintNumber(const QzctlField &f) {
    std::printf("%s=%lld\n", f.name.c_str(), static_cast<long long>(*static_cast<const T *>(f.where)));
}

bool ParseNumber(const std::string &text, long long low, long long high, long long *out) {
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

template <typename T> int SetNumber(const QzctlField &f, const std::string &value) {
    long long v = 0;
    if (!ParseNumber(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &v)) return E_BAD_ARG;
    *static_cast<T *>(f.where) = static_cast<T>(v);
    return 0;
}

} // namespace

void QzctlPrintFields(const std::vector<QzctlField> &fields) {
    for (const QzctlField &f : fields) {
        switch (f.kind) {
        case QzctlField::Text: std::printf("%s=%s\n", f.name.c_str(), static_cast<const char *>(f.where)); break;
        case QzctlField::Secret:
            std::printf("%s=%s\n", f.name.c_str(), *static_cast<const char *>(f.where) ? "********" : "");
            break;
        case QzctlField::Flag: std::printf("%s=%d\n", f.name.c_str(), *static_cast<uint8_t *>(f.where) ? 1 : 0); break;
        case QzctlField::U16: PrintNumber<uint16_t>(f); break;
        case QzctlField::I16: PrintNumber<int16_t>(f); break;
        case QzctlField::U32: PrintNumber<uint32_t>(f); break;
        case QzctlField::I32: PrintNumber<int32_t>(f); break;
        }
    }
}

int QzctlSetField(const std::vector<QzctlField> &fields, const std::string &name, const std::string &value) {
    for (const QzctlField &f : fields) {
        if (f.name != name) continue;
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
        case QzctlField::U16: return SetNumber<uint16_t>(f, value);
        case QzctlField::I16: return SetNumber<int16_t>(f, value);
        case QzctlField::U32: return SetNumber<uint32_t>(f, value);
        case QzctlField::I32: return SetNumber<int32_t>(f, value);
        }
    }
    return E_BAD_ARG;
}

bool QzctlSplitPair(const char *arg, std::string *key, const char **value) {
    const char *eq = std::strchr(arg, '=');
    if (!eq) return false;
    key->assign(arg, static_cast<size_t>(eq - arg));
    *value = eq + 1;
    return true;
}
