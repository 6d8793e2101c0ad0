/*
 * Turns dialog text and stored settings into values, menu positions and error codes, with no
 * widget and no state kept between calls. ParseDecimal is the base of the numeric rules:
 * CheckNumericText, CheckFixedSize, CheckScreenPercent and CheckProxy call it with their own upper
 * limit and then add a lower limit or a fallback. The checks return 0 or an error code, so a
 * caller can pass the result on as it stands.
 */
#include "ui/props_rules.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "common/error_codes.h"
#include "common/proxy_cfg_data.h"

namespace qz::ui {

const int kEncryptMenuLevels[ENCRYPT_MENU_LEVELS] = {1, 5, 2, 3, 4};

const WindowSize kWindowSizes[WINDOW_SIZE_CHOICES] = {
    {640, 480},   {800, 600},   {1024, 768},  {1280, 1024}, {1600, 1200},
    {1920, 1080}, {1920, 1200}, {1920, 1440}, {2048, 1536},
};
const uint32_t kScreenPercents[PERCENT_CHOICES] = {25, 50, 75, 100};

bool ParseDecimal(std::string_view text, uint32_t max, uint32_t *value) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Testing inside the loop stops at the first digit past max, so v is at most max before
        // the next multiplication and 64 bits cannot overflow. With max 100, "1000" fails at its
        // fourth digit.
        if (v > max) return false;
    }
    if (value) *value = static_cast<uint32_t>(v);
    return true;
}

NumericOutcome CheckNumericText(std::string_view text, uint32_t max, int cursor) {
    if (text.empty()) return {NumericAction::LeaveEmpty, 0, -1};
    uint32_t v = 0;
    if (ParseDecimal(text, max, &v)) return {NumericAction::Accept, v, -1};
    bool digitsOnly = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (text.size() == 1 && !digitsOnly) return {NumericAction::Empty, 0, -1};
    if (digitsOnly) return {NumericAction::Restore, 0, -1};
    // The cursor steps back over the character just typed: "12x" with the cursor at 3 restores
    // with the cursor at 2, and 0 stays 0.
    return {NumericAction::Restore, 0, cursor > 0 ? cursor - 1 : 0};
}

int CheckFixedSize(std::string_view width, std::string_view height) {
    uint32_t w = 0, h = 0;
    if (!ParseDecimal(width, 32767, &w) || !ParseDecimal(height, 32767, &h) || w < 300 || h < 300)
        return E_CSM_INVALID_WINDOW_SIZE;
    return 0;
}

int CheckScreenPercent(std::string_view percent) {
    uint32_t p = 0;
    if (!ParseDecimal(percent, 100, &p) || p < 1) return E_CSM_SCREENPERCENT_ERROR;
    return 0;
}

uint32_t DefaultProxyPort(int32_t type) {
    if (type == PROXY_TYPE_SECURE) return 8080;
    if (type == PROXY_TYPE_SOCKS) return 1080;
    return 0;
}

int CheckProxy(int32_t type, std::string_view host, std::string_view portText, uint32_t *port) {
    if (type != PROXY_TYPE_SECURE && type != PROXY_TYPE_SOCKS) return 0;
    size_t first = host.find_first_not_of(' ');
    if (first == std::string_view::npos) return E_CSM_MUST_SPECIFY_PROXY;
    uint32_t p = 0;
    // A port of 0 or above 65535 also falls back to the type's default, so "70000" with
    // PROXY_TYPE_SOCKS gives 1080.
    if (!ParseDecimal(portText, 65535, &p) || p == 0) p = DefaultProxyPort(type);
    if (port) *port = p;
    return 0;
}

std::wstring FilterDescription(std::wstring_view text, int *cursor) {
    std::wstring out;
    out.reserve(text.size());
    int removedBefore = 0;
    int at = cursor ? *cursor : 0;
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        bool drop = c == L']' || c == L'=' || c < 0x20 || c == 0x7f;
        if (!drop && (c == L'[' || c == L';' || c == L'#'))
            drop = out.find_first_not_of(L" \t") == std::wstring::npos;
        if (drop) {
            // Positions refer to the incoming text. For "a]b" with the cursor at 2, the dropped
            // character at 1 counts and the cursor ends at 1.
            if (static_cast<int>(i) < at) ++removedBefore;
            continue;
        }
        out.push_back(c);
    }
    if (cursor) *cursor = std::max(0, at - removedBefore);
    return out;
}

bool HasText(const char *text) { return text && text[std::strspn(text, " ")] != '\0'; }

bool OkAllowed(const char *description, const char *address) { return HasText(description) && HasText(address); }

int EncryptLevelText(int level) {
    switch (level) {
    case 0: return L_ENCRYPTION_NONE;
    case 1: return L_ENCRYPTION_BASIC;
    case 2: return L_ENCRYPTION_RC5_40;
    case 3: return L_ENCRYPTION_RC5_56;
    case 4: return L_ENCRYPTION_RC5_128;
    case 5: return L_ENCRYPTION_RC5_0;
    default: return L_ENCRYPTION_SSL;
    }
}

int AudioQualityIndex(int16_t limit) {
    if (limit == 0) return 0;
    if (limit == 2) return 2;
    return 1;
}

int LatencyIndex(uint32_t mode) {
    if (mode == 1) return 1;
    if (mode == 0) return 2;
    return 0;
}

uint32_t LatencyMode(int index) {
    if (index == 1) return 1;
    if (index == 2) return 0;
    // Inverse of LatencyIndex: index 0 stands for mode 2, and any other unknown mode is shown as
    // index 0 too.
    return 2;
}

void SortNamesNoCase(std::string *names, size_t count) {
    // Names that differ only in case compare equal and keep their incoming order.
    std::stable_sort(names, names + count,
                     [](const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
}

} // namespace qz::ui
