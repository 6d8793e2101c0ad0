// Building blocks shared by the dialogs' widget trees: form attachments on a
// 0..100 grid, labelled rows, titled frames, option and pop-up menus,
// selection boxes, and a few accessors. Labels come from the app-defaults
// file by widget name. Every control is a widget (no gadgets) so that each
// has a window of its own.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include <string>

namespace qz::ui::kit {

constexpr int kGap = 6;
constexpr int kLabelRight = 30; // label column ends here (of 100)
constexpr int kFieldLeft = 32;

inline XtPointer Int(long value) { return reinterpret_cast<XtPointer>(value); }
inline int ClientInt(XtPointer client) { return static_cast<int>(reinterpret_cast<long>(client)); }

Widget Form(Widget parent, const char *name);
// Top attached below above (or to the form), left to the form.
void PlaceBelow(Widget widget, Widget above, int offset = kGap);
void LeftForm(Widget widget);
void RightForm(Widget widget);
void LeftOf(Widget widget, Widget left, int offset = kGap);
void LeftAt(Widget widget, int position);
void RightAt(Widget widget, int position);
// Vertically centred on other.
void Beside(Widget widget, Widget other);

Widget Label(Widget parent, const char *name, unsigned char alignment = XmALIGNMENT_BEGINNING);
Widget Button(Widget parent, const char *name, XtCallbackProc cb, long client);
Widget Toggle(Widget parent, const char *name, XtCallbackProc cb, long client);
Widget Radio(Widget parent, const char *name, unsigned char orientation);
Widget Text(Widget parent, const char *name, int columns, int maxLength);
// A label in the left column beside field, which sits in the right column.
Widget Row(Widget page, Widget above, const char *labelName, Widget field, int rightPosition = 100);
// The page forms of a paged dialog, each filling parent; names[p] null
// leaves pages[p] null (page numbers the dialog does not use).
void PageForms(Widget parent, const char *const *names, int count, Widget *pages);
// A titled frame spanning the page below above; returns its work form.
Widget Frame(Widget page, const char *name, Widget above, Widget *frameOut);
// An option menu whose buttons call cb with their index.
Widget OptionMenu(Widget parent, const char *name, const char *pulldownName, const char *const *buttons, int count,
                  XtCallbackProc cb, Widget *out, Widget *pulldownOut = nullptr);
// A pop-up menu posted below button, by the mouse on its press and by the
// keyboard on activation; its buttons call cb with their index.
Widget Popup(Widget button, const char *name, const char *const *buttons, int count, XtCallbackProc cb, Widget *out);
// A selection box that shows only its list, OK and Cancel (Cancel hides it).
Widget SelectionBox(Widget parent, const char *name, XtCallbackProc ok);
// Posts the pop-up menu (client) below the button (activation callback).
void PostMenuBelowCB(Widget button, XtPointer client, XtPointer call);

std::string FieldText(Widget field);
void SetToggle(Widget toggle, bool on);
bool ToggleOn(Widget toggle);
void SetMenuHistory(Widget menu, Widget button);
void Show(Widget widget, bool shown);

// A size in pixels laid out for 96 dots per inch, grown with Xft.dpi so that
// it keeps up with the text on a high-density screen.
int ScaleForDpi(Widget w, int pixels);
// The screen's Xft.dpi as the resources give it; 0 when not given.
double XftDpi(Widget w);
// Places a dialog's shell beside the main window (right of it, else left of
// it, else offset from its corner), on the screen, never over it.
void PlaceBesideMainWindow(Widget dialogShell, Widget dialogForm);

} // namespace qz::ui::kit
