// Password text fields: the field shows one "*" per character while the
// typed text is kept here, in step with every insertion, deletion, paste
// and replaced selection. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz::ui {

// The typed text of a password field, held as characters of the locale's
// encoding so that positions given in characters map onto bytes. Old
// buffers are wiped before they are released.
class PasswordText {
  public:
    explicit PasswordText(size_t maxBytes) : maxBytes_(maxBytes) {}
    ~PasswordText() { Clear(); }
    PasswordText(const PasswordText &) = delete;
    PasswordText &operator=(const PasswordText &) = delete;

    // Replaces the whole text (cut at maxBytes on a character boundary).
    void Set(std::string_view text);
    void Clear();
    // Replaces the characters [start, end) (clamped to the text) by the
    // length bytes of inserted. False, with nothing changed, when the result
    // would pass maxBytes. *chars receives the characters inserted.
    bool Replace(int start, int end, const char *inserted, size_t length, int *chars);
    const std::string &Text() const { return bytes_; }
    int Count() const { return static_cast<int>(sizes_.size()); }

  private:
    size_t maxBytes_;
    std::string bytes_;
    std::vector<uint8_t> sizes_; // bytes of each character
};

// Splits length bytes of text into characters of the current locale; a
// byte that starts no valid character counts as one character.
std::vector<uint8_t> CharacterSizes(const char *text, size_t length);

struct PasswordField {
    Widget field = nullptr;
    PasswordText text{255};
    bool filling = false;
    // Called after every change of the typed text.
    void (*changed)(PasswordField *self, void *closure) = nullptr;
    void *closure = nullptr;
};

// Makes an XmTextField called name under parent (with the extra arguments)
// that behaves as a password field backed by pf.
Widget PasswordFieldCreate(PasswordField *pf, Widget parent, const char *name, ArgList args, Cardinal count);
// Sets the typed text and shows its stars.
void PasswordFieldSet(PasswordField *pf, std::string_view text);

} // namespace qz::ui
