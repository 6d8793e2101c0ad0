/*
 * Expands message texts with a small parser of its own, so a format from a resource file never
 * reaches printf. ParseConversion classifies the sequence at a "%", FormatMessageText fetches the
 * arguments it needs, and Writer appends the pieces to the caller's buffer until one does not fit.
 * ScanMessageFormat runs the same parser but only counts, so its totals match what formatting
 * would consume. Lengths are measured with mbrlen, so the results depend on the current locale.
 */
#include "platform/message_format.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace qz {
namespace {

enum class Conv { Literal, Percent, Text, TextStarPrecision, TextPrecision, Number, Unsigned };

struct Parsed {
    Conv kind = Conv::Literal;
    size_t length = 1;     // bytes of the sequence, the "%" included
    size_t precision = 0;  // for TextPrecision
};

// p points at a "%".
Parsed ParseConversion(const char *p) {
    // The defaults describe an unknown sequence: Literal with length 1. Only the "%" is consumed,
    // and the characters after it are copied as plain text on the next round. Each further
    // character is read only after the one before it matched, so a "%" at the end of the string is
    // not read past.
    Parsed r;
    switch (p[1]) {
    case '%': return {Conv::Percent, 2, 0};
    case 's': return {Conv::Text, 2, 0};
    case 'd':
    case 'i': return {Conv::Number, 2, 0};
    case 'u': return {Conv::Unsigned, 2, 0};
    case '.':
        if (p[2] == '*' && p[3] == 's') return {Conv::TextStarPrecision, 4, 0};
        if (p[2] >= '0' && p[2] <= '9') {
            // For "%.12s" the loop ends with i = 4 and precision 12, giving length 5. The bound i
            // < 8 admits six digits; with a seventh, p[i] is not 's' and the sequence is taken
            // literally.
            size_t i = 2;
            size_t precision = 0;
            while (p[i] >= '0' && p[i] <= '9' && i < 8) precision = precision * 10 + size_t(p[i++] - '0');
            if (p[i] == 's') return {Conv::TextPrecision, i + 1, precision};
        }
        break;
    default: break;
    }
    return r;
}

// Means "no limit", both for characters and for bytes.
constexpr size_t kAll = static_cast<size_t>(-1);

class Writer {
  public:
    // One byte is held back for the NUL, so size must be at least 1; zero would wrap around.
    Writer(char *out, size_t size) : out_(out), limit_(size - 1) {}

    // Appends at most maxChars characters of text; after the first character
    // that does not fit in the buffer nothing more is written.
    void Append(const char *text, size_t length, size_t maxChars = kAll) {
        if (full_) return;
        size_t wanted = maxChars == kAll ? length : MultibytePrefixN(text, length, maxChars, kAll);
        size_t room = limit_ - used_;
        // When the text exceeds the room, it is cut at the last whole character that fits. That
        // can leave a byte or two of the buffer unused.
        size_t take = wanted <= room ? wanted : MultibytePrefixN(text, wanted, kAll, room);
        std::memcpy(out_ + used_, text, take);
        used_ += take;
        // Stays set, so that a shorter piece coming later cannot land behind a cut one.
        if (take < wanted) full_ = true;
    }

    size_t Finish() {
        out_[used_] = '\0';
        return used_;
    }

    static size_t MultibytePrefixN(const char *text, size_t length, size_t maxChars, size_t maxBytes) {
        std::mbstate_t state{};
        size_t bytes = 0;
        size_t chars = 0;
        while (bytes < length && chars < maxChars) {
            size_t n = std::mbrlen(text + bytes, length - bytes, &state);
            if (n == 0) break;
            // An invalid or incomplete sequence counts as one character of one byte. The state is
            // reset because mbrlen leaves it unspecified after an error.
            if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
                n = 1;
                state = std::mbstate_t{};
            }
            // The limit is tested before the character is added: in a UTF-8 locale a two-byte
            // character after "a" is left out when maxBytes is 2, and the result is 1.
            if (bytes + n > maxBytes) break;
            bytes += n;
            ++chars;
        }
        return bytes;
    }

  private:
    char *out_;
    size_t limit_;
    size_t used_ = 0;
    bool full_ = false;
};

} // namespace

size_t MultibytePrefix(const char *text, size_t maxChars, size_t maxBytes) {
    if (!text) return 0;
    return Writer::MultibytePrefixN(text, std::strlen(text), maxChars, maxBytes);
}

size_t FormatMessageText(const char *format, std::span<const char *const> texts, std::span<const long> numbers,
                         char *out, size_t outSize) {
    if (!out || outSize == 0) return 0;
    Writer w(out, outSize);
    if (!format) return w.Finish();
    size_t nextText = 0;
    size_t nextNumber = 0;
    // Both lambdas move their index on even when the arguments have run out, so missing ones give
    // "" or 0 and never read outside the spans.
    auto text = [&]() -> const char * {
        const char *t = nextText < texts.size() ? texts[nextText] : nullptr;
        ++nextText;
        return t ? t : "";
    };
    auto number = [&]() -> long {
        long n = nextNumber < numbers.size() ? numbers[nextNumber] : 0;
        ++nextNumber;
        return n;
    };

    const char *p = format;
    while (*p) {
        const char *percent = std::strchr(p, '%');
        size_t plain = percent ? size_t(percent - p) : std::strlen(p);
        if (plain) w.Append(p, plain);
        if (!percent) break;
        Parsed c = ParseConversion(percent);
        switch (c.kind) {
        case Conv::Literal: w.Append(percent, 1); break;
        case Conv::Percent: w.Append("%", 1); break;
        case Conv::Text: {
            const char *t = text();
            w.Append(t, std::strlen(t));
            break;
        }
        case Conv::TextStarPrecision: {
            // The precision is fetched before the text, but the two come from separate lists, so
            // neither fetch shifts the other.
            long precision = number();
            const char *t = text();
            // A negative precision means none, as in C.
            w.Append(t, std::strlen(t), precision < 0 ? kAll : size_t(precision));
            break;
        }
        case Conv::TextPrecision: {
            const char *t = text();
            w.Append(t, std::strlen(t), c.precision);
            break;
        }
        case Conv::Number:
        case Conv::Unsigned: {
            // A 64-bit long needs at most 20 characters and the NUL.
            char digits[32];
            long n = number();
            int len = c.kind == Conv::Number ? std::snprintf(digits, sizeof digits, "%ld", n)
                                             : std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(n));
            w.Append(digits, size_t(len));
            break;
        }
        }
        // Continues behind the conversion. Inserted text is never scanned again, so a "%" inside
        // an argument stays as it is.
        p = percent + c.length;
    }
    return w.Finish();
}

MessageFormatUse ScanMessageFormat(const char *format) {
    MessageFormatUse use;
    if (!format) return use;
    for (const char *p = std::strchr(format, '%'); p; p = std::strchr(p, '%')) {
        Parsed c = ParseConversion(p);
        switch (c.kind) {
        case Conv::Literal: ++use.unknown; break;
        case Conv::Percent: break;
        case Conv::Text:
        case Conv::TextPrecision: ++use.texts; break;
        case Conv::TextStarPrecision:
            ++use.texts;
            ++use.numbers;
            break;
        case Conv::Number:
        case Conv::Unsigned: ++use.numbers; break;
        }
        p += c.length;
    }
    return use;
}

} // namespace qz
