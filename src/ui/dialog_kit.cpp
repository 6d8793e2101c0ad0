/*
 * Creates Motif widgets and pins them into forms divided into hundredths, so that a dialog can be
 * stacked from top to bottom. A builder creates a control as a child of the form first, the
 * attachment helpers then set its constraints, and the widget just placed serves as the upper
 * neighbour of the next. Menu buttons hand their index to one shared callback as client data.
 * Small accessors read or set the finished controls, and the last part scales sizes and positions
 * a dialog from the screen's settings and the main window's place.
 */
#include "ui/dialog_kit.h"

#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdlib>

#include <X11/Xresource.h>

#include "ui/main_window.h"
#include "ui/window_records.h"

namespace qz::ui::kit {

namespace {
void HideBoxCB(Widget box, XtPointer, XtPointer) { XtUnmanageChild(box); }
} // namespace

// Left unmanaged, unlike the controls below, so nothing appears until the caller manages it. The
// fraction base of 100 lets LeftAt and RightAt take positions in hundredths of the width.
Widget Form(Widget parent, const char *name) {
    return XtVaCreateWidget(name, xmFormWidgetClass, parent, XmNfractionBase, 100, XmNmarginWidth, 8,
                            XmNmarginHeight, 8, nullptr);
}

// A null above means the first row: the widget goes to the form's top edge and offset is ignored.
// Otherwise both must be children of the same form, since a widget attachment refers to a sibling.
void PlaceBelow(Widget widget, Widget above, int offset) {
    if (above)
        XtVaSetValues(widget, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, XmNtopOffset, offset, nullptr);
    else
        XtVaSetValues(widget, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 0, nullptr);
}

void LeftForm(Widget widget) { XtVaSetValues(widget, XmNleftAttachment, XmATTACH_FORM, nullptr); }
void RightForm(Widget widget) { XtVaSetValues(widget, XmNrightAttachment, XmATTACH_FORM, nullptr); }
void LeftOf(Widget widget, Widget left, int offset) {
    XtVaSetValues(widget, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, left, XmNleftOffset, offset, nullptr);
}
void LeftAt(Widget widget, int position) {
    XtVaSetValues(widget, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, position, nullptr);
}
void RightAt(Widget widget, int position) {
    XtVaSetValues(widget, XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, position, nullptr);
}
// Vertically centred on other.
void Beside(Widget widget, Widget other) {
    // Tying top and bottom to the same edges of other gives widget the height of other, and a
    // label then centres its text within that height.
    XtVaSetValues(widget, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, other, XmNbottomAttachment,
                  XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, other, nullptr);
}

Widget Label(Widget parent, const char *name, unsigned char alignment) {
    return XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, XmNalignment, alignment, nullptr);
}

Widget Button(Widget parent, const char *name, XtCallbackProc cb, long client) {
    Widget b = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, parent, nullptr);
    // A null cb leaves the button without a callback. The number travels inside the pointer
    // itself, so nothing is allocated; the callback gets it back with ClientInt.
    if (cb) XtAddCallback(b, XmNactivateCallback, cb, Int(client));
    return b;
}

Widget Toggle(Widget parent, const char *name, XtCallbackProc cb, long client) {
    Widget t = XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, parent, nullptr);
    // In a radio box one click changes two toggles and this fires for both, so a callback that
    // wants the chosen one has to look at the state.
    if (cb) XtAddCallback(t, XmNvalueChangedCallback, cb, Int(client));
    return t;
}

Widget Radio(Widget parent, const char *name, unsigned char orientation) {
    Arg args[2];
    XtSetArg(args[0], XmNorientation, orientation);
    XtSetArg(args[1], XmNmarginHeight, 0);
    Widget r = XmCreateRadioBox(parent, const_cast<char *>(name), args, 2);
    XtManageChild(r);
    return r;
}

Widget Text(Widget parent, const char *name, int columns, int maxLength) {
    return XtVaCreateManagedWidget(name, xmTextFieldWidgetClass, parent, XmNcolumns, columns, XmNmaxLength,
                                   maxLength, nullptr);
}

// A label in the left column beside field, which sits in the right column.
Widget Row(Widget page, Widget above, const char *labelName, Widget field, int rightPosition) {
    // The field must already be a child of page. With the default rightPosition it runs to the
    // form's edge; with 60 it ends at 60 of 100. The label ends at 30 and the field starts at 32,
    // which leaves a gap of two hundredths.
    PlaceBelow(field, above);
    LeftAt(field, kFieldLeft);
    if (rightPosition >= 100)
        RightForm(field);
    else
        RightAt(field, rightPosition);
    Widget label = Label(page, labelName, XmALIGNMENT_END);
    Beside(label, field);
    LeftForm(label);
    RightAt(label, kLabelRight);
    // Handed back so that the caller can pass it as above for the next row.
    return field;
}

// A titled frame spanning the page below above; returns its work form.
Widget Frame(Widget page, const char *name, Widget above, Widget *frameOut) {
    Widget frame = XtVaCreateManagedWidget(name, xmFrameWidgetClass, page, XmNshadowType, XmSHADOW_ETCHED_IN, nullptr);
    // The resource names derive from the frame's: a frame "x" gets a title "xTitle" and a work
    // form "xForm", and the app-defaults entries must match.
    std::string title = std::string(name) + "Title";
    XtVaCreateManagedWidget(title.c_str(), xmLabelWidgetClass, frame, XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
    Widget form = XtVaCreateManagedWidget((std::string(name) + "Form").c_str(), xmFormWidgetClass, frame,
                                          XmNfractionBase, 100, XmNmarginWidth, 8, XmNmarginHeight, 6, nullptr);
    PlaceBelow(frame, above, 10);
    LeftForm(frame);
    RightForm(frame);
    *frameOut = frame;
    // The form takes the contents, while frameOut is the widget to place the next frame below; the
    // form is no sibling of that next frame.
    return form;
}

// An option menu whose buttons call cb with their index.
Widget OptionMenu(Widget parent, const char *name, const char *pulldownName, const char *const *buttons, int count,
                  XtCallbackProc cb, Widget *out, Widget *pulldownOut) {
    // The pulldown has to exist before the option menu, which refers to it by XmNsubMenuId. out
    // must have room for count widgets; out[i] is the button that reports index i.
    Widget pulldown = XmCreatePulldownMenu(parent, const_cast<char *>(pulldownName), nullptr, 0);
    for (int i = 0; i < count; ++i) out[i] = Button(pulldown, buttons[i], cb, i);
    Arg args[2];
    XtSetArg(args[0], XmNsubMenuId, pulldown);
    XtSetArg(args[1], XmNmarginWidth, 0);
    Widget menu = XmCreateOptionMenu(parent, const_cast<char *>(name), args, 2);
    XtManageChild(menu);
    if (pulldownOut) *pulldownOut = pulldown;
    return menu;
}

// Posted by the first mouse button on the button itself (so that the menu
// gets the real press and its grab), and by the keyboard's activation.
namespace {
void PostOnPress(Widget, XtPointer menu, XEvent *event, Boolean *) {
    if (event->type != ButtonPress || event->xbutton.button != Button1) return;
    XmMenuPosition(static_cast<Widget>(menu), &event->xbutton);
    XtManageChild(static_cast<Widget>(menu));
}
} // namespace

Widget Popup(Widget button, const char *name, const char *const *buttons, int count, XtCallbackProc cb, Widget *out) {
    Widget menu = XmCreatePopupMenu(button, const_cast<char *>(name), nullptr, 0);
    // Pop-up menus answer to the third button by default; this makes the first one work them.
    XtVaSetValues(menu, XmNmenuPost, "<Btn1Down>", nullptr);
    for (int i = 0; i < count; ++i) out[i] = Button(menu, buttons[i], cb, i);
    // A mouse click reaches both routes: the handler posts the menu on the press, and the
    // activation that follows on the release is ignored by PostMenuBelowCB. Only the keyboard gets
    // through the second route.
    XtAddEventHandler(button, ButtonPressMask, False, PostOnPress, menu);
    XtAddCallback(button, XmNactivateCallback, PostMenuBelowCB, menu);
    return menu;
}

// A selection box that shows only its list, OK and Cancel.
Widget SelectionBox(Widget parent, const char *name, XtCallbackProc ok) {
    Arg args[3];
    XtSetArg(args[0], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL);
    XtSetArg(args[1], XmNlistVisibleItemCount, 10);
    // OK therefore leaves the box open, and the ok callback has to hide it once it is satisfied
    // with the choice. Cancel goes through HideBoxCB for the same reason.
    XtSetArg(args[2], XmNautoUnmanage, False);
    Widget box = XmCreateSelectionDialog(parent, const_cast<char *>(name), args, 3);
    static const unsigned char hidden[] = {XmDIALOG_HELP_BUTTON, XmDIALOG_APPLY_BUTTON, XmDIALOG_SELECTION_LABEL,
                                           XmDIALOG_TEXT};
    for (unsigned char child : hidden) XtUnmanageChild(XmSelectionBoxGetChild(box, child));
    XtAddCallback(box, XmNokCallback, ok, nullptr);
    XtAddCallback(box, XmNcancelCallback, HideBoxCB, nullptr);
    return box;
}

void PostMenuBelowCB(Widget button, XtPointer client, XtPointer call) {
    Widget menu = static_cast<Widget>(client);
    auto *cbs = static_cast<XmAnyCallbackStruct *>(call);
    // A mouse click has posted the menu on its press already.
    if (cbs && cbs->event && (cbs->event->type == ButtonRelease || cbs->event->type == ButtonPress)) return;
    Position x = 0, y = 0;
    Dimension height = 0;
    XtVaGetValues(button, XmNheight, &height, nullptr);
    XtTranslateCoords(button, 0, static_cast<Position>(height), &x, &y);
    // XmMenuPosition takes its place from a button event, and a key press has none to offer, so
    // one is made up at the button's lower left corner. A button at 200,300 on the root and 30
    // high gives 200,330.
    XButtonPressedEvent event{};
    event.type = ButtonPress;
    event.display = XtDisplay(button);
    event.window = XtWindow(button);
    event.root = RootWindowOfScreen(XtScreen(button));
    event.x_root = x;
    event.y_root = y;
    event.button = Button1;
    XmMenuPosition(menu, &event);
    XtManageChild(menu);
}

void PageForms(Widget parent, const char *const *names, int count, Widget *pages) {
    for (int p = 0; p < count; ++p) {
        // Unused page numbers stay null, so callers must test an entry before using it. The pages
        // all cover the same area and come unmanaged; the caller shows the one wanted.
        pages[p] = nullptr;
        if (!names[p]) continue;
        pages[p] = Form(parent, names[p]);
        XtVaSetValues(pages[p], XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    }
}

std::string FieldText(Widget field) {
    char *s = XmTextFieldGetString(field);
    std::string text = s ? s : "";
    // The string returned by Motif belongs to the caller and is released after the copy.
    XtFree(s);
    return text;
}

// The last argument suppresses the value-changed callback, so loading a dialog does not look like
// a click by the user.
void SetToggle(Widget toggle, bool on) { XmToggleButtonSetState(toggle, on ? True : False, False); }
bool ToggleOn(Widget toggle) { return XmToggleButtonGetState(toggle) == True; }

void SetMenuHistory(Widget menu, Widget button) { XtVaSetValues(menu, XmNmenuHistory, button, nullptr); }

void Show(Widget widget, bool shown) {
    if (shown)
        XtManageChild(widget);
    else
        XtUnmanageChild(widget);
}

} // namespace qz::ui::kit

namespace qz::ui::kit {

double XftDpi(Widget w) {
    if (!w) return 0.0;
    char *type = nullptr;
    XrmValue value{};
    if (!XrmGetResource(XtDatabase(XtDisplay(w)), "Xft.dpi", "Xft.Dpi", &type, &value) || !value.addr) return 0.0;
    double d = std::atof(static_cast<const char *>(value.addr));
    // Text that is no number gives 0 from atof and, like values above 960, counts as not given.
    return d > 0.0 && d <= 960.0 ? d : 0.0;
}

int ScaleForDpi(Widget w, int pixels) {
    double d = XftDpi(w);
    if (d <= 96.0) return pixels;
    // Rounds to the nearest pixel: 10 pixels at 120 dpi give 12.5, hence 13. At 96 or below, or
    // with no setting, the size stays as it is.
    return int(pixels * d / 96.0 + 0.5);
}

void PlaceBesideMainWindow(Widget dialogShell, Widget dialogForm) {
    if (!dialogShell || !yraDialog || !yraDialog->shell || !XtIsRealized(yraDialog->shell)) return;
    Display *dpy = XtDisplay(dialogShell);
    Screen *screen = XtScreen(dialogShell);
    Window root = RootWindowOfScreen(screen), child = None;
    XWindowAttributes main{};
    XGetWindowAttributes(dpy, XtWindow(yraDialog->shell), &main);
    int mx = 0, my = 0;
    // The window manager may have put the shell inside a frame of its own, so the position in the
    // attributes is relative to that; only the translation to the root gives screen coordinates.
    XTranslateCoordinates(dpy, XtWindow(yraDialog->shell), root, 0, 0, &mx, &my, &child);
    XtWidgetGeometry pref{};
    XtQueryGeometry(dialogForm, nullptr, &pref);
    int dw = pref.width, dh = pref.height;
    int sw = WidthOfScreen(screen), sh = HeightOfScreen(screen);
    const int gap = 16;
    int x = 0;
    // On a screen 1920 wide with an 800 wide main window and a 400 wide dialog: a main window at
    // 100 puts the dialog at 916, on the right; one at 1000 would need 2216, so it goes left to
    // 584.
    if (mx + main.width + gap + dw <= sw)
        x = mx + main.width + gap;
    else if (mx - gap - dw >= 0)
        x = mx - gap - dw;
    else
        x = mx + 48;
    int y = x == mx + 48 ? my + 48 : my;
    // The inner max keeps the upper bound from going negative for a dialog larger than the screen,
    // since std::clamp needs its bounds in order.
    x = std::clamp(x, 0, std::max(0, sw - dw));
    y = std::clamp(y, 0, std::max(0, sh - dh));
    // Otherwise the form centres itself over its parent when managed and overrides the position
    // set below.
    XtVaSetValues(dialogForm, XmNdefaultPosition, False, nullptr);
    XtVaSetValues(dialogShell, XmNx, Position(x), XmNy, Position(y), nullptr);
}

} // namespace qz::ui::kit
