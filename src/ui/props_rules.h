// The connection properties dialog's rules that need no widget: numeric
// fields, the checks made on OK and Apply, the description filter and the
// tables behind the menus. Kept apart so that they can be tested without X.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qz::ui {

// What a numeric field does with its text when it loses the focus.
enum class NumericAction {
    Accept,     // value holds the number; the entry takes it
    Empty,      // a single non-digit: the field is emptied, the entry keeps its value
    Restore,    // the field gets the previous value back, cursor at `cursor`
    LeaveEmpty, // an empty field stays empty; the entry keeps its value
};
struct NumericOutcome {
    NumericAction action;
    uint32_t value;
    int cursor; // for Restore: the cursor position, -1 for the end of the text
};
// text holds decimal digits for a number up to max: accepted. A number past
// max (the field's type) is refused like any other bad text, so that it is
// never stored wrapped. cursor is where the cursor was.
NumericOutcome CheckNumericText(std::string_view text, uint32_t max, int cursor);

// The decimal number in text when it is only digits and at most max.
bool ParseDecimal(std::string_view text, uint32_t max, uint32_t *value);

// Fixed window size: width and height from 300 to 32767, else
// E_CSM_INVALID_WINDOW_SIZE. Percentage: 1 to 100, else
// E_CSM_SCREENPERCENT_ERROR. 0 when valid.
int CheckFixedSize(std::string_view width, std::string_view height);
int CheckScreenPercent(std::string_view percent);

// Proxy page: Secure and Socks need an address (E_CSM_MUST_SPECIFY_PROXY);
// their empty or non-numeric port becomes 8080, respectively 1080, in *port.
// Other types need nothing and leave *port alone. 0 when valid.
int CheckProxy(int32_t type, std::string_view host, std::string_view portText, uint32_t *port);
// The port a proxy type gets when none is given (0 for types without one).
uint32_t DefaultProxyPort(int32_t type);

// The description names an INI key and section: "]", "=" and control
// characters are dropped anywhere, and "[", ";" or "#" where they would be
// the first character after leading blanks. *cursor (a character position)
// moves left by the characters removed before it.
std::wstring FilterDescription(std::wstring_view text, int *cursor);
// True when text holds more than spaces.
bool HasText(const char *text);

// OK is offered exactly when description and address are both given.
bool OkAllowed(const char *description, const char *address);

// The encryption menu: the levels of its buttons in menu order; the SSL
// button and the button for level 0 follow and are shown only when needed.
enum { ENCRYPT_MENU_LEVELS = 5 };
extern const int kEncryptMenuLevels[ENCRYPT_MENU_LEVELS];
// The language text that labels a level's button.
int EncryptLevelText(int level);

// Window sizes of the size menu, and the percentages of the percentage menu.
struct WindowSize {
    uint16_t width, height;
};
enum { WINDOW_SIZE_CHOICES = 9, PERCENT_CHOICES = 4 };
extern const WindowSize kWindowSizes[WINDOW_SIZE_CHOICES];
extern const uint32_t kScreenPercents[PERCENT_CHOICES];

// Audio quality menu position for a stored limit (a stored -1 shows medium).
int AudioQualityIndex(int16_t limit);
// Keyboard and mouse latency menu position (0 Auto, 1 On, 2 Off) for a mode.
int LatencyIndex(uint32_t mode);
uint32_t LatencyMode(int index);

// Sorts names ignoring letter case (for the server list).
void SortNamesNoCase(std::string *names, size_t count);

} // namespace qz::ui
