// The window records of the dialogs: zero-filled records of widget handles,
// allocated at startup and owned by the window that uses each.
#pragma once

#include <X11/Intrinsic.h>

struct YraDialog {
    Widget shell;       // the application's top-level shell
    XtAppContext appContext;
    Widget mainForm;
};

struct PropDialog {
    int kind;
    Widget *pages;
    int pageCount;
    int currentPage;
    Widget shell;
};

struct SettDialog {
    int kind;
    Widget shell;
};

struct CCWidgets {
    Widget shell;
};

struct CCPropWidgets {
    Widget shell;
};

extern YraDialog *yraDialog;
extern PropDialog *propDialog;
extern SettDialog *settDialog;
extern CCWidgets *ccWidgets;
extern CCPropWidgets *ccPropWidgets;
