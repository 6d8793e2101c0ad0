// Named views of the fixed-size fields of the settings and entry records,
// so that qzctl can show every field as key=value and set one by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct QzctlField {
    enum Kind { Text, Flag, U16, I16, U32, I32, Secret } kind;
    std::string name;
    void *where;
    size_t size; // Text and Secret: the buffer's size
};

// The views of one field each, for the tables of fields.
namespace qzctl_field {
template <size_t N> QzctlField Text(std::string name, char (&buffer)[N]) {
    return {QzctlField::Text, std::move(name), buffer, N};
}
template <size_t N> QzctlField Secret(std::string name, char (&buffer)[N]) {
    return {QzctlField::Secret, std::move(name), buffer, N};
}
inline QzctlField Flag(std::string name, uint8_t *p) { return {QzctlField::Flag, std::move(name), p, 1}; }
inline QzctlField U16(std::string name, uint16_t *p) { return {QzctlField::U16, std::move(name), p, 2}; }
inline QzctlField I16(std::string name, int16_t *p) { return {QzctlField::I16, std::move(name), p, 2}; }
inline QzctlField U32(std::string name, uint32_t *p) { return {QzctlField::U32, std::move(name), p, 4}; }
inline QzctlField I32(std::string name, int32_t *p) { return {QzctlField::I32, std::move(name), p, 4}; }

// The proxy and SOCKS fields the settings and the entry records share, under
// the same names in both.
template <typename Record> void AddProxyFields(std::vector<QzctlField> &f, Record &r) {
    f.insert(f.end(), {
                          I32("proxy.type", &r.proxy.type),
                          I32("proxy.port", &r.proxy.port),
                          I32("proxy.timeout", &r.proxy.timeout),
                          Text("proxy.host", r.proxy.host),
                          Text("proxy.userName", r.proxy.userName),
                          Secret("proxy.password", r.proxy.password),
                          I32("socksProtocolVersion", &r.socksProtocolVersion),
                          Text("socksProxyHost", r.socksProxyHost),
                          U32("socksProxyPort", &r.socksProxyPort),
                          Text("socksUserName", r.socksUserName),
                          Secret("socksPassword", r.socksPassword),
                          U32("socksTimeout", &r.socksTimeout),
                      });
}
} // namespace qzctl_field

// "name=value" lines; secrets show as "********" when set.
void QzctlPrintFields(const std::vector<QzctlField> &fields);
// Sets one field from text. 0, or E_BAD_ARG for an unknown name, a value
// that does not fit its field or is not a number of its range.
int QzctlSetField(const std::vector<QzctlField> &fields, const std::string &name, const std::string &value);
// Splits a "KEY=VALUE" argument at its first "="; false when it has none.
bool QzctlSplitPair(const char *arg, std::string *key, const char **value);
