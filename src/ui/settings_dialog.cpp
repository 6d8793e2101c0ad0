// The settings dialog: opening, pages, OK, Apply and Cancel. Every control
// writes into ClientSettings as it changes; OK and Apply check every page and
// save the settings as a whole; Cancel puts the saved copy back.
#include "ui/settings_dialog.h"

#include <Xm/DialogS.h>
#include <Xm/Protocols.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <string>

#include "model/client_settings.h"
#include "ui/main_window.h"
#include "platform/report.h"
#include "ui/messages.h"
#include "ui/window_records.h"
#include "ui/settings_widgets.h"

namespace qz::ui::settings {

Widgets w;
State st;

void SetFieldText(Widget field, const char *text) {
    bool was = st.filling;
    st.filling = true;
    XmTextFieldSetString(field, const_cast<char *>(text ? text : ""));
    XmTextFieldSetInsertionPosition(field, XmTextFieldGetLastPosition(field));
    st.filling = was;
}

void SetNumericField(Widget field, uint32_t value) { SetFieldText(field, std::to_string(value).c_str()); }

void ShowPage(int page) {
    if (page < 1 || page > PAGE_LAST || !w.pages[page]) page = PAGE_PREF;
    for (int p = 1; p <= PAGE_LAST; ++p)
        if (w.pages[p] && p != page) XtUnmanageChild(w.pages[p]);
    XtManageChild(w.pages[page]);
    SetMenuHistory(w.selectMenu, w.pageButtons[page]);
    st.page = page;
}

void Changed() {
    if (st.filling) return;
    XtSetSensitive(w.ok, True);
    XtSetSensitive(w.apply, HaveSettingsChanged() && !AnyNumericEmpty());
}

void FillControls() {
    st.filling = true;
    FillPrefPage();
    FillWindowPage();
    FillBrowsePage();
    FillHotkeysPage();
    FillCachePage();
    FillDrivesPage();
    FillComPage();
    FillFirewallPage();
    FillReconnectPage();
    st.filling = false;
}

namespace {

void CommitFocusedFields() {
    for (int id = 0; id < NUM_COUNT; ++id) CommitNumeric(id);
    CacheSizeFldLFCB(w.cacheSizeFld, nullptr, nullptr);
}

void PopDown() {
    for (Widget box : {w.localeBox, w.pcKbdBox, w.addBox, w.addPortBox, w.renameBox, w.cacheDirFSB, w.driveFSB,
                       w.comFSB})
        if (box) XtUnmanageChild(box);
    XtUnmanageChild(w.mainForm);
    XtPopdown(w.shell);
    st.up = false;
    SetMainWindowSensitive(true);
    if (yraDialog && yraDialog->shell) XMErrorInfoReparent(yraDialog->shell);
}

// The save behind OK and Apply; false leaves the dialog up and the settings
// still changed (a failed write has been reported).
bool Save() {
    CommitFocusedFields();
    int failedPage = 0;
    int error = ValidatePages(&failedPage);
    if (error) {
        ShowPage(failedPage);
        host_error(error, REPORT_OK, nullptr, nullptr);
        return false;
    }
    return WriteSettings();
}

} // namespace

void SettPageButtonCB(Widget, XtPointer client, XtPointer) { ShowPage(ClientInt(client)); }

void SettingsButtOKButtCB(Widget, XtPointer, XtPointer) {
    if (!st.up || !Save()) return;
    PopDown();
}

void SettingsApplyButtCB(Widget, XtPointer, XtPointer) {
    if (!st.up || !Save()) return;
    st.applied = true;
    XtSetSensitive(w.apply, HaveSettingsChanged());
}

void SettingsCancelButtCB(Widget, XtPointer, XtPointer) {
    if (!st.up) return;
    RevertSettingsData();
    PopDown();
}

// The agent's configuration is refreshed from its own page, which comes with
// the agent; until then there is nothing to refresh.
void SettingsRefreshButtCB(Widget, XtPointer, XtPointer) {}

} // namespace qz::ui::settings

using namespace qz::ui::settings;

extern "C" {

void BuildSettingsDialog(Widget parent) {
    Widget shell = XtVaCreatePopupShell("settingstopLevelShell", xmDialogShellWidgetClass, parent, XmNdeleteResponse,
                                        XmDO_NOTHING, XmNallowShellResize, True, nullptr);
    BuildForm(shell);
    BuildKeyboardMappingMenu();
    Atom wmDelete = XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(shell, wmDelete, SettingsCancelButtCB, nullptr);
    // Texts the pages use as formats and colours, from the resources.
    XtResource resources[2] = {
        {const_cast<char *>("okColor"), const_cast<char *>("OkColor"), XmRString, sizeof(String), 0, XmRString,
         const_cast<char *>("Black")},
        {const_cast<char *>("warningColor"), const_cast<char *>("WarningColor"), XmRString, sizeof(String),
         sizeof(String), XmRString, const_cast<char *>("#E73218")},
    };
    String values[2] = {nullptr, nullptr};
    XtGetApplicationResources(parent, values, resources, 2, nullptr, 0);
    if (values[0]) st.okColor = values[0];
    if (values[1]) st.warningColor = values[1];
}

bool SettingsDialogOpen(void) {
    if (!w.shell || st.up) return false;
    ReadClientSettings();
    RevertSettingsData();
    st.applied = false;
    FillControls();
    ShowPage(PAGE_PREF);
    XtSetSensitive(w.ok, False);
    XtSetSensitive(w.apply, False);
    SetMainWindowSensitive(false);
    st.up = true;
    XtManageChild(w.mainForm);
    qz::ui::kit::PlaceBesideMainWindow(w.shell, w.mainForm);
    XtPopup(w.shell, XtGrabNone);
    // The keys start on the page's first control, where Enter is OK.
    XmProcessTraversal(w.prefToggles[0], XmTRAVERSE_CURRENT);
    XMErrorInfoReparent(w.shell);
    return true;
}

bool SettingsDialogIsUp(void) { return st.up; }

} // extern "C"
