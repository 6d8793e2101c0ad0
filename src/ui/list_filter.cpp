/*
 * An incremental substring search: Reset folds both texts of each row into parallel vectors, and
 * Match folds the typed text and scans them by index. matched_ and last_ carry one result over to
 * the next Match, so the returned reference holds its rows only until the next Match or Reset.
 * Before the first Reset there are no rows to match.
 */
#include "ui/list_filter.h"

#include <cwchar>
#include <cwctype>

namespace qz::ui {

std::wstring FoldCase(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    std::mbstate_t state{};
    size_t i = 0;
    while (i < text.size()) {
        wchar_t c = 0;
        size_t n = std::mbrtowc(&c, text.data() + i, text.size() - i, &state);
        // mbrtowc returns 0 for a NUL, which still takes up one byte; without this step the loop
        // would never end.
        if (n == 0) n = 1;
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            c = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
            n = 1;
            state = std::mbstate_t{};
        }
        out.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))));
        i += n;
    }
    return out;
}

void ListFilter::Reset(const std::vector<std::pair<std::string, std::string>> &rows) {
    desc_.clear();
    serv_.clear();
    desc_.reserve(rows.size());
    serv_.reserve(rows.size());
    for (const auto &r : rows) {
        desc_.push_back(FoldCase(r.first));
        serv_.push_back(FoldCase(r.second));
    }
    haveLast_ = false;
    matched_.clear();
}

const std::vector<int> &ListFilter::Match(std::string_view text) {
    std::wstring needle = FoldCase(text);
    // After "ab", typing "abc" narrows the last result, but "a" or "b" scans all rows again.
    bool narrowing = haveLast_ && needle.compare(0, last_.size(), last_) == 0;
    std::vector<int> from;
    if (narrowing) {
        from.swap(matched_);
    } else {
        from.resize(desc_.size());
        for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<int>(i);
    }
    matched_.clear();
    for (int i : from) {
        size_t k = static_cast<size_t>(i);
        if (needle.empty() || desc_[k].find(needle) != std::wstring::npos ||
            serv_[k].find(needle) != std::wstring::npos)
            matched_.push_back(i);
    }
    last_ = std::move(needle);
    haveLast_ = true;
    return matched_;
}

} // namespace qz::ui
