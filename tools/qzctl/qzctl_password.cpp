// qzctl password: the text form under which passwords are stored.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/error_codes.h"
#include "config/password_encoding.h"
#include "qzctl.h"

namespace {

// Reached for a wrong word count and for an unknown verb.
int Usage() {
    return qzctl_usage("password encode TEXT|- | decode TEXT|-   (- reads one line from standard input)");
}

// "-" reads the text from standard input, keeping it out of the process list.
bool Argument(const char *arg, std::string *text) {
    // A lone "-" is therefore never taken as the text itself.
    if (std::strcmp(arg, "-") != 0) {
        *text = arg;
        return true;
    }
    char buffer[4096];
    if (!std::fgets(buffer, sizeof buffer, stdin)) return false;
    *text = buffer;
    // The string now holds the text, so the stack copy is wiped at once.
    explicit_bzero(buffer, sizeof buffer);
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    return true;
}

// explicit_bzero is used because a plain memset just before the memory is freed may be optimised
// away.
void Scrub(std::string *s) {
    if (!s->empty()) explicit_bzero(s->data(), s->size());
}

int Encode(std::string clear) {
    // Room for two characters a byte and 8 more: a password of 10 bytes gets 28.
    std::vector<char> out(2 * clear.size() + 8);
    int n = EncryptToAscii(reinterpret_cast<unsigned char *>(clear.data()), static_cast<int>(clear.size()), out.data(),
                           static_cast<int>(out.size()));
    // The clear text is wiped before the result is looked at, so the failure path leaves none in
    // this string either.
    Scrub(&clear);
    if (n == 0) return qzctl_fail(E_BAD_ARG, "the password is too long");
    std::printf("%s\n", out.data());
    return 0;
}

int Decode(std::string text) {
    // Two characters make at most one byte here: a text of 6 gets 5 bytes.
    std::vector<unsigned char> out(text.size() / 2 + 2);
    int n = DecryptFromAscii(text.c_str(), static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()));
    // An empty password is also what a malformed text decodes to.
    if (n == 0 && text != "000100") return qzctl_fail(E_BAD_ARG, "not a stored password");
    // Written by length, so a zero byte inside the result would not cut it short.
    std::fwrite(out.data(), 1, static_cast<size_t>(n), stdout);
    std::fputc('\n', stdout);
    explicit_bzero(out.data(), out.size());
    return 0;
}

int Password(int argc, char **argv) {
    if (argc != 3) return Usage();
    std::string text;
    if (!Argument(argv[2], &text)) return qzctl_fail(E_MISSING_ARG, "no text on standard input");
    if (std::strcmp(argv[1], "encode") == 0) return Encode(std::move(text));
    if (std::strcmp(argv[1], "decode") == 0) return Decode(std::move(text));
    // The text was read before the verb was known, so it is wiped here too.
    Scrub(&text);
    return Usage();
}

QzctlCommand g_password("password", "password encode TEXT|- | decode TEXT|-", Password);

} // namespace
