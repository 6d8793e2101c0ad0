// Shared by the logon dialog's builder and its callbacks.
#pragma once

#include "common/nds_abi.h"
#include "ui/password_field.h"

#include <X11/Intrinsic.h>

#include <cstdint>
#include <string>

namespace qz::ui::logon {

struct Widgets {
    Widget dialog = nullptr, form, title, optionForm, menu, pulldown, winButton, ndsButton;
    Widget winForm, serverLabel, winUser, winDomain;
    Widget ndsForm, ndsUser, ndsTree, ndsContext, contextButton;
    Widget persist, ok, cancel, spacer;
    PasswordField winPassword, ndsPassword;
    // The browse dialog.
    Widget browse = nullptr, browseOk, browseCancel, browseScrolled, container;
};

struct State {
    bool done = false;
    bool confirmed = false;
    bool ndsShown = false;
    bool browseDone = false;
    int lastStatus = 0x320001;
    // The context tree and the tree name it was built for.
    NdsContextNode *root = nullptr;
    std::string builtFor;
    BrowseNDSContextFn browseFn = nullptr;
    bool libraryTried = false;
};

extern Widgets w;
extern State st;

void Build(Widget parent);
void ShowForm(bool nds);

// Callbacks.
void OkACCB(Widget, XtPointer, XtPointer);
void CancelACCB(Widget, XtPointer, XtPointer);
void FormSelectACCB(Widget, XtPointer, XtPointer);
void ContextButtonACCB(Widget, XtPointer, XtPointer);
void BrowseOkACCB(Widget, XtPointer, XtPointer);
void BrowseCancelACCB(Widget, XtPointer, XtPointer);
void BrowseOutlineCB(Widget, XtPointer, XtPointer);
void BrowseDefaultActionCB(Widget, XtPointer, XtPointer);
void PasswordChanged(PasswordField *self, void *other);

// Fills, runs and reads the dialog; true when the user confirmed. The texts
// are in/out (fourth: always emptied).
bool NCSXLmaAuth(const char *title, int formKind, bool allowRemember, int32_t *type, std::string *user,
                 std::string *password, std::string *domain, std::string *fourth, std::string *tree,
                 uint8_t *remember);

// Pure rules, apart for tests.
// The NDS user name given: one leading "." dropped, then split at the first
// "." into name and context.
void SplitNdsName(const std::string &full, std::string *name, std::string *context);
// The full name from the user-name and context fields.
std::string JoinNdsName(const std::string &name, const std::string &context);
// The host part of a URL for the server label.
std::string ServerHost(const std::string &url);
// The browse query: "TREE NDSTREE" in at most 269 characters, cut at its
// last blank when cut.
std::string BrowseQuery(const std::string &tree, const std::string &ndsTreeSetting);

} // namespace qz::ui::logon
