// The main window's filter: which saved connections contain a typed text in
// their description or server, ignoring letter case. Pure, so that it is
// tested without a display.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qz::ui {

// Text in the locale's encoding, case-folded to wide characters. A byte that
// is not a character of the encoding stands for itself.
std::wstring FoldCase(std::string_view text);

class ListFilter {
  public:
    // The rows to filter, as (description, server); kept case-folded so that
    // a key press only folds the typed text.
    void Reset(const std::vector<std::pair<std::string, std::string>> &rows);
    // The 0-based rows whose description or server contains text, in their
    // order; every row for an empty text. A text that extends the one asked
    // before looks only at the rows that matched it.
    const std::vector<int> &Match(std::string_view text);
    size_t Size() const { return desc_.size(); }

  private:
    std::vector<std::wstring> desc_, serv_;
    std::wstring last_;
    bool haveLast_ = false;
    std::vector<int> matched_;
};

} // namespace qz::ui
