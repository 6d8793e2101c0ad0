// The window records of the dialogs: zero-filled records of widget handles,
// allocated at startup and owned by the window that uses each.
#pragma once

#include <X11/Intrinsic.h>

struct YraDialog {
    Widget shell;       // the application's top-level shell
    XtAppContext appContext;
    Widget mainForm;    // what startup manages: the main window

    // The main window's widgets, by resource name.
    Widget mainWindow, menuBar, mainWinForm;
    Widget entryMenu, entryPulldownMenu, entryNew, entryCopy, entryDelete, entryProp, entrySep1, entryConn2,
        entrySep2, entryLogoffLMA, entryDisconnectLMA, entryReconnectLMA, entrySep3, entryExit;
    Widget viewMenu, optionsPulldownMenu, connectionViewButton, lMAViewButton, viewmenuSeparator, refreshButton;
    Widget toolsMenu, toolsPulldownMenu, settingsButton, toolsCCbutton, toolsClipsnap;
    Widget helpMenu1, helpPulldownMenu, helpAbout, helpDiag, helpVelmar;
    Widget listServLabel, listConnectionsServ, scrolledWindow, listConnectionsDesc, listDescLabel;
    Widget scrolledWindowServ; // holds listConnectionsServ
    Widget filterForm, listFilterLabel, listFilterText; // the filter above the lists
    Widget iconListForm, rowcolumnIconList;
    Widget toolbarForm, separator4, yraLogoIcon, yraConnectIcon, yraEditIcon, yraDeleteIcon, yracopyIcon, yraNewIcon;
    Widget folderForm, yraUpFolderIcon, yraLMAFolderLabel, yraLMAFolder;

    // The 1-based selected position per view (the properties dialog reads
    // and updates them through main_window.h).
    int selectedConnection;
    int selectedAgentItem;
    bool agentView;
    Widget focusConnectionView; // focus to give back on entering each view
    Widget focusAgentView;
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
