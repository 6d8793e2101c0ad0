// The agent's logon dialog: filling it from a request, running it, reading
// the answer, the shared typed password, the server label, and the NDS
// context browse through NDS.DLL.
#include "ui/logon_dialog.h"

#include "common/error_codes.h"
#include "common/yra_logon.h"
#include "config/profile_memory.h"
#include "conncenter/wm_utils.h"
#include "model/client_settings.h"
#include "platform/csm_config.h"
#include "platform/host.h"
#include "platform/report.h"
#include "ui/dialog_kit.h"
#include "ui/logon_dialog_internal.h"
#include "ui/modal_loop.h"

#include <Xm/Container.h>
#include <Xm/IconG.h>
#include <Xm/Label.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qz::ui::logon {

namespace {

using kit::FieldText;

// Writes through a volatile pointer so that the zeroing is not dropped as a dead store before
// clear(). It covers only the bytes the string holds now, so it has to run before a new value is
// assigned.
void Wipe(std::string *s) {
    volatile char *p = s->data();
    for (size_t i = 0; i < s->size(); ++i) p[i] = 0;
    s->clear();
}

void SetField(Widget field, const std::string &text) { XmTextFieldSetString(field, const_cast<char *>(text.c_str())); }

// The label widget keeps its own copy of the compound string, so the one made here is freed at
// once.
void SetLabel(Widget label, const std::string &text) {
    XmString xs = XmStringGenerate(const_cast<char *>(text.c_str()), nullptr, XmCHARSET_TEXT, nullptr);
    XtVaSetValues(label, XmNlabelString, xs, nullptr);
    XmStringFree(xs);
}

// A malloc'd copy with its terminator, for the C structure handed to the agent; null when memory
// runs out.
char *Dup(const std::string &s) {
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Frees node and all that hangs below it, but not node's own siblings. A node's children are
// pushed before it is freed, since the links to them start in it. Null is accepted. Nodes and
// their two strings have to come from malloc or calloc, those added by the browse library
// included.
void FreeTree(NdsContextNode *node) {
    // Iterative over siblings and children: a deep tree costs no stack.
    std::vector<NdsContextNode *> stack;
    if (node) stack.push_back(node);
    while (!stack.empty()) {
        NdsContextNode *n = stack.back();
        stack.pop_back();
        for (NdsContextNode *c = n->firstChild; c; c = c->nextSibling) stack.push_back(c);
        std::free(n->name);
        std::free(n->fullName);
        std::free(n);
    }
}

// Empties the outline and the tree behind it, so that the next browse starts without a root. Only
// managed icon gadgets are taken: other children of the container are not entries, and an
// unmanaged one has left the outline already.
void ClearOutline() {
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(w.container, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    std::vector<Widget> entries;
    for (Cardinal i = 0; i < count; ++i)
        if (XmIsIconGadget(children[i]) && XtIsManaged(children[i])) entries.push_back(children[i]);
    // Called from a button inside the dialog's loop, the destruction itself
    // waits until that event's dispatch ends (after the browse): the entries
    // leave the outline now.
    if (!entries.empty()) XtUnmanageChildren(entries.data(), static_cast<Cardinal>(entries.size()));
    for (Widget e : entries) XtDestroyWidget(e);
    // The entries' XmNuserData points into this tree, so it goes only after they have left the
    // outline.
    FreeTree(st.root);
    st.root = nullptr;
}

// Makes one collapsed entry for each direct child of parent; deeper levels wait for Expand. A null
// parentEntry puts them at the top of the outline. XmNuserData leads Expand and EntryLabel back to
// the node, so a node must live as long as its entry is in use. A second call for the same node
// would double its entries; the callers' checks of expanded and st.root prevent that.
void AddEntries(NdsContextNode *parent, Widget parentEntry) {
    for (NdsContextNode *c = parent->firstChild; c; c = c->nextSibling) {
        const std::string name = std::string("ndsContext_") + (c->name ? c->name : "");
        XmString label = XmStringGenerate(c->name ? c->name : const_cast<char *>(""), nullptr, XmCHARSET_TEXT, nullptr);
        Widget e = XtVaCreateManagedWidget(name.c_str(), xmIconGadgetClass, w.container, XmNlabelString, label,
                                           XmNentryParent, parentEntry, XmNuserData, c, XmNoutlineState,
                                           XmCOLLAPSED, nullptr);
        XmStringFree(label);
        c->display = e;
    }
}

// Read from the profile once and then kept, even when empty, so a later change of the setting is
// not seen by this process.
std::string NdsTreeSetting() {
    static bool read = false;
    static std::string value;
    if (!read) {
        read = true;
        char buf[270] = "";
        miGetPrivateProfileString("QZClient", "NDSTree", "", buf, sizeof buf);
        value = buf;
    }
    return value;
}

// Reported with OK only, never as fatal: the dialog stays usable without
// the browse.
bool LoadLibrary() {
    if (st.browseFn) return true;
    const char *root = CSMconfig.installationRoot ? CSMconfig.installationRoot : "";
    const std::string path = std::string(root) + "/NDS.DLL";
    void *lib = nullptr;
    if (host_DynamicLoad(path.c_str(), &lib) != 0 || !lib) {
        const char *why = host_DynamicError();
        if (why && *why) host_error(E_DYNLOAD_FAILED, REPORT_OK, path.c_str(), why);
        else host_error(E_DLL_NOT_FOUND, REPORT_OK, path.c_str(), nullptr);
        return false;
    }
    void *fn = nullptr;
    if (host_ResolveSymbol(lib, "browseNDSContext", &fn) != 0 || !fn) {
        host_error(E_ENTRY_POINT_NOT_FOUND, REPORT_OK, "browseNDSContext", "NDS.DLL");
        // The library is let go only on this failure; after success it stays loaded, because
        // st.browseFn points into its code.
        host_DynamicUnload(&lib);
        return false;
    }
    st.browseFn = reinterpret_cast<BrowseNDSContextFn>(fn);
    return true;
}

// Has the library hang the children of node below it. The error text is the caller's to free, on
// success too. expanded is set only on success, so a node whose browse failed is asked for again
// the next time.
bool Browse(NdsContextNode *node) {
    const std::string query = BrowseQuery(FieldText(w.ndsTree), NdsTreeSetting());
    char *error = nullptr;
    if (!st.browseFn(query.c_str(), node, &error)) {
        host_error(E_NDSBROWSE_FAILED, REPORT_OK, query.c_str(), error ? error : "");
        std::free(error);
        return false;
    }
    std::free(error);
    node->expanded = 1;
    return true;
}

// Asks for the children on the first opening only; later calls just open the entry again. When the
// browse fails, the entry stays as it was.
void Expand(Widget entry) {
    if (!entry || !XmIsIconGadget(entry)) return;
    // Read into a pointer of its own: GCC's -O3 flow analysis otherwise sees
    // the local's address escape through the varargs call.
    XtPointer data = nullptr;
    XtVaGetValues(entry, XmNuserData, &data, nullptr);
    NdsContextNode *node = static_cast<NdsContextNode *>(data);
    if (!node) return;
    if (!node->expanded) {
        if (!Browse(node)) return;
        AddEntries(node, entry);
    }
    XtVaSetValues(entry, XmNoutlineState, XmEXPANDED, nullptr);
}

std::string EntryLabel(Widget e) {
    NdsContextNode *node = nullptr;
    XtVaGetValues(e, XmNuserData, &node, nullptr);
    return node && node->name ? node->name : "";
}

} // namespace

// Takes off one leading dot and cuts at the first dot left: ".jo.sales.org" gives "jo" and
// "sales.org", while "jo" gives "jo" and an empty context. It works on a copy, so an output may be
// the same string as full.
void SplitNdsName(const std::string &full, std::string *name, std::string *context) {
    std::string rest = !full.empty() && full[0] == '.' ? full.substr(1) : full;
    const size_t dot = rest.find('.');
    if (dot == std::string::npos) {
        *name = rest;
        context->clear();
    } else {
        *name = rest.substr(0, dot);
        *context = rest.substr(dot + 1);
    }
}

// The reverse of SplitNdsName: "jo" and "sales.org" give ".jo.sales.org". A name typed with a
// leading dot wins over the context field. An empty name gives an empty result, which NCSXLmaAuth
// takes as "keep the user name".
std::string JoinNdsName(const std::string &name, const std::string &context) {
    if (name.empty()) return {};
    if (name[0] == '.') return name; // complete already
    std::string full = "." + name;
    if (!context.empty()) {
        if (context[0] != '.') full += '.';
        full += context;
    }
    return full;
}

// Skips a leading http or https scheme in any letter case and stops at the next slash. A port
// stays in the result: "srv:80/x" gives "SRV:80".
std::string ServerHost(const std::string &url) {
    size_t from = 0;
    if (strncasecmp(url.c_str(), "http://", 7) == 0) from = 7;
    else if (strncasecmp(url.c_str(), "https://", 8) == 0) from = 8;
    std::string host = url.substr(from, url.find('/', from) == std::string::npos ? std::string::npos
                                                                                : url.find('/', from) - from);
    for (char &c : host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return host;
}

// Tree and setting joined by a blank, at most 269 characters. A longer query is cut there and then
// back to its last blank, so that no half word is sent: a tree of 255 characters and a one-word
// setting of 20 make 276, and only the tree is left.
std::string BrowseQuery(const std::string &tree, const std::string &ndsTreeSetting) {
    std::string q = tree + " " + ndsTreeSetting;
    if (q.size() > 269) {
        q.resize(269);
        const size_t blank = q.rfind(' ');
        if (blank != std::string::npos) q.resize(blank);
    }
    return q;
}

// Swaps the two forms, which share one place, and hangs the remember toggle below the one that
// shows. It looks at whether the option form is managed, so that form has to be shown or hidden
// before this call.
void ShowForm(bool nds) {
    st.ndsShown = nds;
    kit::Show(w.winForm, !nds);
    kit::Show(w.ndsForm, nds);
    XtVaSetValues(w.persist, XmNtopWidget, nds ? w.ndsForm : w.winForm, nullptr);
    kit::SetMenuHistory(w.menu, nds ? w.ndsButton : w.winButton);
    // The forms sit below the credential menu when it shows, else below the title.
    Widget above = XtIsManaged(w.optionForm) ? w.optionForm : w.title;
    XtVaSetValues(w.winForm, XmNtopWidget, above, nullptr);
    XtVaSetValues(w.ndsForm, XmNtopWidget, above, nullptr);
}

// Copies what is typed into the other form's password field, so that switching between Windows and
// NDS keeps the password. The other field may not be created yet while the dialog is being built,
// hence the test of its widget.
void PasswordChanged(PasswordField *self, void *other) {
    auto *o = static_cast<PasswordField *>(other);
    if (o && o->field) PasswordFieldSet(o, self->text.Text());
}

void FormSelectACCB(Widget, XtPointer client, XtPointer) { ShowForm(kit::ClientInt(client) == 1); }

// Only records the answer: NCSXLmaAuth waits in its event loop on st.done and reads the fields
// itself afterwards.
void OkACCB(Widget, XtPointer, XtPointer) {
    st.confirmed = true;
    st.done = true;
}

// Serves the cancel button and the window manager's close alike.
void CancelACCB(Widget, XtPointer, XtPointer) {
    st.confirmed = false;
    st.done = true;
}

// Loads the library at the first click, and tries again at later clicks as long as that has
// failed. The tree read for one NDS tree name is kept between clicks, so opening the browse again
// costs no new query.
void ContextButtonACCB(Widget, XtPointer, XtPointer) {
    if (!st.libraryTried || !st.browseFn) {
        st.libraryTried = true;
        if (!LoadLibrary()) return;
    }
    const std::string tree = FieldText(w.ndsTree);
    // Letter case does not matter here: after "ACME", typing "acme" keeps the outline, while
    // another name drops it.
    if (strcasecmp(tree.c_str(), st.builtFor.c_str()) != 0) ClearOutline();
    st.builtFor = tree;
    if (!st.root) {
        st.root = static_cast<NdsContextNode *>(std::calloc(1, sizeof(NdsContextNode)));
        if (!st.root) return;
        if (!Browse(st.root)) {
            // Without a root left behind, the next click browses afresh instead of showing an
            // empty outline.
            FreeTree(st.root);
            st.root = nullptr;
            return;
        }
        AddEntries(st.root, nullptr);
    }
    st.browseDone = false;
    XDialogEventLoop(w.browse, &st.browseDone, nullptr, true);
}

// Builds the context from the selected entry upwards, the order NDS names use: "sales" below "org"
// gives "sales.org". With nothing selected the context field keeps its text and the browse still
// closes.
void BrowseOkACCB(Widget, XtPointer, XtPointer) {
    WidgetList selected = nullptr;
    int count = 0;
    XtVaGetValues(w.container, XmNselectedObjects, &selected, XmNselectedObjectCount, &count, nullptr);
    if (count > 0 && selected) {
        std::string context;
        for (Widget e = selected[0]; e;) {
            if (!context.empty()) context += '.';
            context += EntryLabel(e);
            Widget parent = nullptr;
            XtVaGetValues(e, XmNentryParent, &parent, nullptr);
            e = parent;
        }
        SetField(w.ndsContext, context);
    }
    st.browseDone = true;
}

void BrowseCancelACCB(Widget, XtPointer, XtPointer) { st.browseDone = true; }

// Collapsing needs no work: the nodes and entries stay for the next opening.
void BrowseOutlineCB(Widget, XtPointer, XtPointer call) {
    auto *cb = static_cast<XmContainerOutlineCallbackStruct *>(call);
    if (cb && cb->reason == XmCR_EXPANDED) Expand(cb->item);
}

// Entries learn their children only when asked: a double click (or Return)
// opens one.
void BrowseDefaultActionCB(Widget, XtPointer, XtPointer call) {
    auto *cb = static_cast<XmContainerSelectCallbackStruct *>(call);
    if (cb && cb->selected_item_count > 0 && cb->selected_items) Expand(cb->selected_items[0]);
}

} // namespace qz::ui::logon

using namespace qz::ui::logon;
namespace kit = qz::ui::kit;

// Fills the fields, runs the dialog until st.done, and writes the answer back through the same
// pointers it was filled from. On cancel the user, password, domain, tree and remember flag keep
// their values, though the type may have become Windows and fourth is emptied either way.
bool qz::ui::logon::NCSXLmaAuth(const char *title, int formKind, bool allowRemember, int32_t *type, std::string *user,
                 std::string *password, std::string *domain, std::string *fourth, std::string *tree,
                 uint8_t *remember) {
    if (*type == YRA_CREDENTIALS_REFUSED) return false;
    const bool offerNds = (formKind & 1) != 0;
    // Bit 0 of formKind offers NDS: 1 and 3 do, 0 and 2 do not. Without it the request is handled
    // as Windows whatever type it came with, and the menu to choose is hidden.
    if (!offerNds) *type = YRA_CREDENTIALS_WINDOWS;
    kit::Show(w.optionForm, offerNds);
    std::string ndsName, ndsContext;
    if (*type != YRA_CREDENTIALS_WINDOWS) SplitNdsName(*user, &ndsName, &ndsContext);
    SetLabel(w.title, title ? title : "");
    if (title && *title) XtVaSetValues(XtParent(w.dialog), XmNtitle, title, nullptr);
    SetWMTitleString(XtParent(w.dialog), title ? title : "");
    // Marks both fields as being filled by code, until the right form is up and the user can type.
    w.winPassword.filling = w.ndsPassword.filling = true;
    if (*type == YRA_CREDENTIALS_WINDOWS) {
        SetField(w.winUser, *user);
        SetField(w.winDomain, *domain);
        SetField(w.ndsUser, "");
        SetField(w.ndsContext, "");
    } else {
        SetField(w.winUser, "");
        SetField(w.winDomain, "");
        SetField(w.ndsUser, ndsName);
        SetField(w.ndsContext, ndsContext);
    }
    SetField(w.ndsTree, *tree);
    PasswordFieldSet(&w.winPassword, *password);
    PasswordFieldSet(&w.ndsPassword, *password);
    kit::Show(w.persist, allowRemember);
    if (allowRemember) kit::SetToggle(w.persist, *remember != 0);
    ShowForm(*type != YRA_CREDENTIALS_WINDOWS);
    w.winPassword.filling = w.ndsPassword.filling = false;
    // Focus is passed down in steps: the dialog names this form, this form the credential form
    // that shows, and that one its user name field.
    XtVaSetValues(w.form, XmNinitialFocus, st.ndsShown ? w.ndsForm : w.winForm, nullptr);
    XtVaSetValues(st.ndsShown ? w.ndsForm : w.winForm, XmNinitialFocus, st.ndsShown ? w.ndsUser : w.winUser,
                  nullptr);
    // Both are left over from the last run; a stale done would end the loop at once.
    st.done = false;
    st.confirmed = false;
    XDialogEventLoop(w.dialog, &st.done, nullptr, false);
    const bool ok = st.confirmed;
    if (ok) {
        if (!st.ndsShown) {
            *type = YRA_CREDENTIALS_WINDOWS;
            *user = FieldText(w.winUser);
            *domain = FieldText(w.winDomain);
        } else {
            *type = YRA_CREDENTIALS_NDS;
            // An empty user name or tree field keeps the value of the request, so the answer never
            // loses its tree to a cleared field.
            const std::string full = JoinNdsName(FieldText(w.ndsUser), FieldText(w.ndsContext));
            if (!full.empty()) {
                Wipe(user);
                *user = full;
            }
            const std::string t = FieldText(w.ndsTree);
            if (!t.empty()) {
                Wipe(tree);
                *tree = t;
            }
        }
        Wipe(password);
        *password = (st.ndsShown ? w.ndsPassword : w.winPassword).text.Text();
        if (allowRemember) *remember = kit::ToggleOn(w.persist) ? 1 : 0;
    }
    fourth->clear();
    // The fields never keep the password once the dialog is down.
    PasswordFieldSet(&w.winPassword, "");
    PasswordFieldSet(&w.ndsPassword, "");
    XtUnmanageChild(w.dialog);
    return ok;
}

extern "C" {

// The text comes from the serverLabel resource of the top shell, with "Server" as its default.
// "Log on to %s" with host SRV gives "Log on to SRV"; a text without "%s" gets the host after a
// blank, as in "Server SRV".
void SetServerURLLabel(const char *url) {
    if (!w.dialog) return;
    std::string format = "Server";
    XtResource r = {const_cast<char *>("serverLabel"), const_cast<char *>("labelString"), XmRString, sizeof(char *),
                    0, XmRString, const_cast<char *>("Server")};
    char *value = nullptr;
    Widget top = w.dialog;
    while (XtParent(top)) top = XtParent(top);
    XtGetApplicationResources(top, &value, &r, 1, nullptr, 0);
    if (value) format = value;
    const std::string host = ServerHost(url ? url : "");
    // The format is a resource text: only its one "%s" is filled, never read as a format.
    std::string text;
    const size_t at = format.find("%s");
    if (at == std::string::npos) text = format + " " + host;
    else text = format.substr(0, at) + host + format.substr(at + 2);
    SetLabel(w.serverLabel, text);
}

int CreateYRALogonDlgA(const YraLogonRequest *request, YraLogonInfo **answer, const char *ndsTree, int flag) {
    // Set before any check, so that each early return reports a cancelled logon and leaves no
    // answer behind.
    st.lastStatus = YRA_LOGON_CANCELLED;
    if (answer) *answer = nullptr;
    if (!w.dialog || !request) return st.lastStatus;
    if (!ClientSettings.lmaLastView && !CSMIsLaunchOnly()) return st.lastStatus;
    // The caller's tree goes before the one in the request. An empty string counts as given here
    // and is then refused below if NDS is offered.
    const char *tree = ndsTree ? ndsTree : request->ndsDefaultTree;
    // A nonzero flag allows a run without an answer pointer, where only the status comes back.
    if ((!answer && !flag) || ((request->formKind & 1) && (!tree || !*tree))) return st.lastStatus;
    // The dialog works on copies, so the request itself is never changed.
    std::string user = request->userName ? request->userName : "";
    std::string password = request->password ? request->password : "";
    std::string domain = request->domain ? request->domain : "";
    std::string fourth, treeText = tree ? tree : "";
    int32_t type = request->credentialType;
    uint8_t remember = request->savePassword;
    if (request->serverUrl) SetServerURLLabel(request->serverUrl);
    const bool ok = NCSXLmaAuth(request->title, request->formKind, request->enableSavePassword != 0, &type, &user,
                                &password, &domain, &fourth, &treeText, &remember);
    // The status turns to confirmed only once the answer exists: if calloc fails, the caller sees
    // a cancelled logon and a null answer.
    if (ok && answer) {
        auto *info = static_cast<YraLogonInfo *>(std::calloc(1, sizeof(YraLogonInfo)));
        if (info) {
            info->userName = Dup(user);
            info->password = Dup(password);
            // For NDS the domain member carries the tree, so a reader has to look at
            // credentialType first.
            info->domain = Dup(type == YRA_CREDENTIALS_NDS ? treeText : domain);
            info->fourth = Dup(fourth);
            info->savePassword = remember;
            info->credentialType = type;
            *answer = info;
            st.lastStatus = YRA_LOGON_CONFIRMED;
        }
    } else if (ok) {
        st.lastStatus = YRA_LOGON_CONFIRMED;
    }
    Wipe(&password);
    return st.lastStatus;
}

int LastYraLogonStatus(void) { return st.lastStatus; }

int LogonDialogForAgent(const YraLogonRequest *request, YraLogonInfo **answer) {
    return CreateYRALogonDlgA(request, answer, nullptr, 0);
}

} // extern "C"
