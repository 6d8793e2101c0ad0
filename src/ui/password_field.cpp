/*
 * Keeps the typed password in a PasswordText while the Motif field holds only stars. Each edit
 * arrives in ModifyVerify before the field changes; it is applied to the stored bytes first, then
 * the inserted text is overwritten with one star per character. Field positions count characters,
 * so a list of character sizes translates them into byte offsets and must match the bytes at all
 * times.
 */
#include "ui/password_field.h"

#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cwchar>

namespace qz::ui {
namespace {

void Wipe(std::string &s) {
    // Writing through volatile keeps the compiler from dropping stores to a buffer that is about
    // to be discarded.
    volatile char *p = s.data();
    for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

void ModifyVerify(Widget, XtPointer closure, XtPointer callData) {
    auto *pf = static_cast<PasswordField *>(closure);
    auto *cbs = static_cast<XmTextVerifyCallbackStruct *>(callData);
    // The stars written by PasswordFieldSet also arrive here and must not be taken for typed text.
    if (pf->filling || !cbs) return;
    const char *ptr = cbs->text ? cbs->text->ptr : nullptr;
    size_t length = (ptr && cbs->text->length > 0) ? static_cast<size_t>(cbs->text->length) : 0;
    int chars = 0;
    if (!pf->text.Replace(static_cast<int>(cbs->startPos), static_cast<int>(cbs->endPos), ptr, length, &chars)) {
        // Refuses the edit in the field too, so stars and stored text keep the same number of
        // characters.
        cbs->doit = False;
        return;
    }
    // One star per character always fits where the characters were.
    if (length > 0) {
        for (int i = 0; i < chars; ++i) cbs->text->ptr[i] = '*';
        cbs->text->ptr[chars] = '\0';
        cbs->text->length = chars;
    }
    if (pf->changed) pf->changed(pf, pf->closure);
}

} // namespace

std::vector<uint8_t> CharacterSizes(const char *text, size_t length) {
    std::vector<uint8_t> sizes;
    std::mbstate_t state{};
    size_t i = 0;
    while (i < length) {
        size_t n = std::mbrlen(text + i, length - i, &state);
        if (n == 0 || n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            // The failed sequence leaves the conversion state undefined, so it is reset before
            // going on with the next byte.
            state = std::mbstate_t{};
            n = 1;
        }
        sizes.push_back(static_cast<uint8_t>(n));
        i += n;
    }
    return sizes;
}

void PasswordText::Clear() {
    Wipe(bytes_);
    sizes_.clear();
}

void PasswordText::Set(std::string_view text) {
    Clear();
    std::vector<uint8_t> sizes = CharacterSizes(text.data(), text.size());
    size_t used = 0;
    for (uint8_t n : sizes) {
        // Stops before a character that would be split: with a limit of 255 and 254 bytes used, a
        // two-byte character is left out along with all that follows it.
        if (used + n > maxBytes_) break;
        sizes_.push_back(n);
        used += n;
    }
    bytes_.assign(text.data(), used);
}

bool PasswordText::Replace(int start, int end, const char *inserted, size_t length, int *chars) {
    int count = Count();
    start = std::clamp(start, 0, count);
    end = std::clamp(end, start, count);
    // Byte offsets of the replaced range. For sizes 1, 2, 1 and the characters [1, 2), from
    // becomes 1 and to becomes 3.
    size_t from = 0, to = 0;
    for (int i = 0; i < end; ++i) {
        if (i < start) from += sizes_[i];
        to += sizes_[i];
    }
    if (!inserted) length = 0;
    if (bytes_.size() - (to - from) + length > maxBytes_) return false;
    std::vector<uint8_t> added = CharacterSizes(inserted, length);
    std::string next;
    // Reserving the full size keeps the appends from moving the text and leaving an unwiped copy
    // behind. The old buffer is wiped before the swap.
    next.reserve(bytes_.size() - (to - from) + length);
    next.append(bytes_, 0, from);
    next.append(inserted ? inserted : "", length);
    next.append(bytes_, to, std::string::npos);
    Wipe(bytes_);
    bytes_.swap(next);
    sizes_.erase(sizes_.begin() + start, sizes_.begin() + end);
    sizes_.insert(sizes_.begin() + start, added.begin(), added.end());
    if (chars) *chars = static_cast<int>(added.size());
    return true;
}

// pf is the client data of the field's callback, so it must stay at its address for as long as the
// widget exists.
Widget PasswordFieldCreate(PasswordField *pf, Widget parent, const char *name, ArgList args, Cardinal count) {
    pf->field = XmCreateTextField(parent, const_cast<char *>(name), args, count);
    XtAddCallback(pf->field, XmNmodifyVerifyCallback, ModifyVerify, pf);
    XtManageChild(pf->field);
    return pf->field;
}

void PasswordFieldSet(PasswordField *pf, std::string_view text) {
    pf->text.Set(text);
    // Made from the stored count, not from the argument, since Set may have cut the text.
    std::string stars(static_cast<size_t>(pf->text.Count()), '*');
    pf->filling = true;
    XmTextFieldSetString(pf->field, const_cast<char *>(stars.c_str()));
    pf->filling = false;
}

} // namespace qz::ui
