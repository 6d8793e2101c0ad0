// The C interface of the conversion library GLYPHCONV.DLL, shared by the
// program (which loads it at run time from the installation root) and the
// library itself. Every function is exported under exactly these names.
//
// Texts: NUL-terminated byte texts. "Local" is the locale's encoding
// (nl_langinfo(CODESET) after setlocale); "Unicode" is UTF-16 little-endian,
// terminated by a 16-bit zero.
//
// Calling convention of every String... function: (source, destination,
// in/out size). On entry the size is the destination's capacity in bytes; on
// return it is the number of bytes written including the terminator (the
// destination is always terminated when its capacity allows). The result is
// non-zero only when the whole text was converted.
#pragma once

#include <cstddef>
#include <cstdint>

// Encoding identifiers (CurrentLocale, GetNativeCharsetID, StringsEquivalent).
enum : int {
    ENCODING_UNKNOWN = 0,
    ENCODING_LOCAL_SINGLE_BYTE = 1,
    ENCODING_EUC_JP = 2,
    ENCODING_SHIFT_JIS = 3,
    ENCODING_UTF8 = 4,
};

// StringToCurrentEncoding has no size argument: its destination must hold at
// least this many bytes for a source of the given length (UTF-8 to EUC-JP can
// grow a two-byte Latin letter to three bytes).
constexpr size_t StringToCurrentEncodingCapacity(size_t sourceLength) { return 2 * sourceLength + 1; }

extern "C" {

typedef int (*GlyphStringFn)(const char *source, char *destination, size_t *inOutSize);

// Whole texts.
int StringFromLocalToUTF8(const char *source, char *destination, size_t *inOutSize);
int StringFromUTF8ToLocal(const char *source, char *destination, size_t *inOutSize);
int StringFromEUCToUTF8(const char *source, char *destination, size_t *inOutSize);
int StringFromSJISToUTF8(const char *source, char *destination, size_t *inOutSize);
int StringFromSJISToEUC(const char *source, char *destination, size_t *inOutSize);
int StringFromEUCToSJIS(const char *source, char *destination, size_t *inOutSize);
int StringFromLocalToUnicode(const char *source, char *destination, size_t *inOutSize);
int StringFromUTF8ToUnicode(const char *source, char *destination, size_t *inOutSize);
int StringFromUnicodeToUTF8(const char *source, char *destination, size_t *inOutSize);
int ConvertUTF8toUTF16(const char *source, char *destination, size_t *inOutSize);
int ConvertUTF16toUTF8(const char *source, char *destination, size_t *inOutSize);
// Local text to Unicode; the size on return includes the 2-byte terminator.
int host_stringToWindowsUnicode(const char *text, char *destination, size_t *inOutSize);
int host_stringFromWindowsUnicode(const char *unicode, char *destination, size_t *inOutSize);

// Double-NUL-terminated lists converted in place: on entry the size is the
// list buffer's capacity, on return the bytes the converted list uses. When
// the converted list does not fit, the result is 0 and the list is unchanged.
int StringListFromUTF8toUTF16(char *list, size_t *inOutSize);
int StringListFromUnicodeToLocal(char *list, size_t *inOutSize);

// UTF-8 text to the local encoding; destination: StringToCurrentEncodingCapacity.
int StringToCurrentEncoding(const char *text, char *out);

// One character. FromEUCtoUTF8 returns the source bytes used (0 on failure)
// and writes at most 4 bytes, unterminated, their count in outLength.
int FromEUCtoUTF8(const unsigned char *source, unsigned char *destination, int *outLength);
// One code point to at most 4 unterminated bytes; result: bytes written, 0 for
// a surrogate or a value beyond U+10FFFF.
int FromUCS4toUTF8(uint32_t codePoint, unsigned char *destination, int *outLength);
int FromUnicodeToUTF8(uint16_t unit, unsigned char *destination, int *outLength);
// One EUC-JP (or local) character to one UTF-16 unit; *source moves past it.
int FromEUCToUnicode(const unsigned char **source, uint16_t *outUnit);
int FromMultiByteToUnicode(const unsigned char **source, uint16_t *outUnit);
// One UTF-16 unit to EUC-JP (or local) bytes, terminated (destination: 4
// bytes); result: the bytes written without the terminator, 0 on failure.
int FromUnicodeToEUC(uint16_t unit, unsigned char *destination);
int FromUnicodeToMultiByte(uint16_t unit, unsigned char *destination);
// JIS X 0208 row/cell code to Shift-JIS and back; 0 for a code outside it.
uint16_t FromJisToSJis(uint16_t jis);
uint16_t FromSJisToJis(uint16_t sjis);

// True when the texts, each in its own encoding, are the same text; letter
// case is folded for ASCII letters only, so that every comparison of names in
// the program agrees with this one.
int StringsEquivalent(const char *a, int encodingA, const char *b, int encodingB, int ignoreCase);

int CurrentLocale(void);
int GetNativeCharsetID(void);

} // extern "C"
