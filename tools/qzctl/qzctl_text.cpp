// Text between the user's terminal and the files. The files are in the
// encoding of the locale qzcmgr runs in (its own rule on LANG), which need
// not be the terminal's: words typed are converted to it, and what is shown
// is converted back and has its control characters escaped, since file
// contents and X properties are outside input.
#include "qzctl.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include "common/error_codes.h"
#include "platform/cmdline.h"

namespace {

std::string g_terminal = "ANSI_X3.4-1968", g_files = "ANSI_X3.4-1968";

bool IsUtf8(const std::string &codeset) { return strcasecmp(codeset.c_str(), "UTF-8") == 0; }

// Converts text; false with *failedAt (the offset of the first byte that
// could not be converted) when the target cannot hold it.
bool Convert(const std::string &from, const std::string &to, std::string_view text, std::string *out,
             size_t *failedAt) {
    if (strcasecmp(from.c_str(), to.c_str()) == 0) {
        out->assign(text);
        return true;
    }
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        out->assign(text);
        return true;
    }
    out->clear();
    std::string in(text);
    char *src = in.data();
    size_t left = in.size();
    bool ok = true;
    while (left > 0) {
        char buffer[1024];
        char *dst = buffer;
        size_t room = sizeof buffer;
        size_t rc = iconv(cd, &src, &left, &dst, &room);
        out->append(buffer, static_cast<size_t>(dst - buffer));
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            *failedAt = static_cast<size_t>(src - in.data());
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    return ok;
}

// The character at the start of text (in the terminal's encoding) for people.
std::string NameCharacter(std::string_view text) {
    if (text.empty()) return "?";
    unsigned char c = static_cast<unsigned char>(text[0]);
    size_t n = 1;
    uint32_t cp = c;
    if (IsUtf8(g_terminal) && c >= 0xc0) {
        n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
        if (n > text.size()) n = text.size();
        cp = c & (0x7f >> n);
        for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3f);
    }
    char code[16];
    std::snprintf(code, sizeof code, IsUtf8(g_terminal) ? "U+%04X" : "0x%02X", cp);
    return "\"" + std::string(text.substr(0, n)) + "\" (" + code + ")";
}

} // namespace

void qzctl_setup_locale(void) {
    // The terminal's encoding is the user's locale's.
    if (std::setlocale(LC_ALL, "")) g_terminal = nl_langinfo(CODESET);
    char lang[1024];
    if (CLProgramLang(std::getenv("LANG"), lang, sizeof lang)) setenv("LANG", lang, std::getenv("LANG") ? 1 : 0);
    // As qzcmgr: a locale that does not exist leaves the program in C.
    std::setlocale(LC_ALL, "C");
    std::setlocale(LC_ALL, "");
    g_files = nl_langinfo(CODESET);
}

bool qzctl_from_terminal(std::string_view text, std::string *out) {
    size_t at = 0;
    if (Convert(g_terminal, g_files, text, out, &at)) return true;
    std::string word(text);
    std::string why = NameCharacter(text.substr(at)) + ": the files' encoding " + g_files + " cannot hold it";
    qzctl_fail_typed(E_BAD_ARG, word.c_str(), why.c_str());
    return false;
}

std::string qzctl_printable(std::string_view text) {
    std::string out;
    bool utf8 = IsUtf8(g_terminal);
    // In a single-byte terminal 0x80..0x9f are the C1 controls (CSI among them).
    bool c1Bytes = !utf8 && (strncasecmp(g_terminal.c_str(), "ISO-8859", 8) == 0 ||
                             strncasecmp(g_terminal.c_str(), "ANSI_X3.4", 9) == 0);
    auto escape = [&](unsigned char c) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f || (c1Bytes && c >= 0x80 && c <= 0x9f)) {
            escape(c);
            continue;
        }
        if (!utf8 || c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // UTF-8: a whole, valid sequence that is not a C1 control is shown;
        // any other byte is escaped.
        size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c <= 0xdf ? 2 : 0;
        bool valid = n > 0 && i + n <= text.size();
        for (size_t k = 1; valid && k < n; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        if (valid && n == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            escape(static_cast<unsigned char>(text[i + 1]));
            ++i;
            continue;
        }
        if (!valid) {
            escape(c);
            continue;
        }
        out.append(text.substr(i, n));
        i += n - 1;
    }
    return out;
}

std::string qzctl_show(std::string_view fileText) {
    std::string shown;
    size_t at = 0;
    // A byte the terminal cannot show stays as it is, and is escaped if a control.
    if (!Convert(g_files, g_terminal, fileText, &shown, &at)) shown.assign(fileText);
    return qzctl_printable(shown);
}

bool qzctl_secret(const char *value, std::string *out) {
    if (std::strcmp(value, "-") != 0) return qzctl_from_terminal(value, out);
    char buffer[4096];
    if (!std::fgets(buffer, sizeof buffer, stdin)) {
        qzctl_fail(E_MISSING_ARG, "-");
        return false;
    }
    std::string line = buffer;
    explicit_bzero(buffer, sizeof buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    bool ok = qzctl_from_terminal(line, out);
    explicit_bzero(line.data(), line.size());
    return ok;
}
