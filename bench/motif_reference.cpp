// The reference for the whole-program benchmarks: a plain Motif program of
// the main window's shape (a menu bar with Exit on Ctrl+Q, a list of ten
// rows, a label), doing nothing of its own once it is up.
#include <Xm/CascadeB.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/MainW.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>

namespace {

void exitCB(Widget, XtPointer, XtPointer) { std::exit(0); }

} // namespace

int main(int argc, char **argv) {
    XtAppContext app;
    Widget top = XtVaOpenApplication(&app, "MotifReference", nullptr, 0, &argc, argv, nullptr,
                                     sessionShellWidgetClass, nullptr);
    Widget main = XmCreateMainWindow(top, const_cast<char *>("main"), nullptr, 0);
    Widget bar = XmCreateMenuBar(main, const_cast<char *>("bar"), nullptr, 0);
    Widget pulldown = XmCreatePulldownMenu(bar, const_cast<char *>("filePulldown"), nullptr, 0);
    XtVaCreateManagedWidget("File", xmCascadeButtonWidgetClass, bar, XmNsubMenuId, pulldown, nullptr);
    XmString accel = XmStringCreateLocalized(const_cast<char *>("Ctrl+Q"));
    Widget exitItem = XtVaCreateManagedWidget("Exit", xmPushButtonWidgetClass, pulldown, XmNaccelerator,
                                              "Ctrl<Key>q", XmNacceleratorText, accel, nullptr);
    XmStringFree(accel);
    XtAddCallback(exitItem, XmNactivateCallback, exitCB, nullptr);
    XtManageChild(bar);
    Widget work = XmCreateRowColumn(main, const_cast<char *>("work"), nullptr, 0);
    Widget list = XmCreateScrolledList(work, const_cast<char *>("list"), nullptr, 0);
    for (int i = 0; i < 10; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "Connection %02d", i);
        XmString s = XmStringCreateLocalized(text);
        XmListAddItemUnselected(list, s, 0);
        XmStringFree(s);
    }
    XtVaSetValues(list, XmNvisibleItemCount, 10, nullptr);
    XtManageChild(list);
    XtVaCreateManagedWidget("status", xmLabelWidgetClass, work, nullptr);
    XtManageChild(work);
    XtManageChild(main);
    XtRealizeWidget(top);
    XtAppMainLoop(app);
    return 0;
}
