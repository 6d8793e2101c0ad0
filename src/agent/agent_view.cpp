// What the agent view shows and does: the entries of the current agent
// folder built from the controller's applications, opening folders and
// "..", launching, and the session entries' sensitivity.
#include "agent/agent_controller.h"

#include "agent/agent_seams.h"
#include "agent/logon.h"
#include "agent/registry_settings.h"
#include "launch/file_launch.h"
#include "launch/ui_port.h"
#include "model/client_settings.h"
#include "model/connection_list.h"
#include "platform/csm_config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Applications of the list shown; a node's tag is its index + 1 here.
std::vector<std::shared_ptr<const AppData>> g_viewApps;
// The application of the latest launch attempt. It outlives the attempt, so LMALaunch(nullptr) can
// try it again.
std::shared_ptr<const AppData> g_launchItem;

// Longest name, in bytes, that an entry of the view gets.
constexpr size_t kNodeText = 40;

std::string DisplayName(const AppData &app) { return app.fName[0] ? app.fName : app.inName; }

// Brings the stored setting into one form, with a leading "/" and no trailing one except for the
// root: "Office/" gives "/Office", an empty setting gives "/". The comparisons in DisplayAllApps
// depend on this form.
std::string CurrentFolder() {
    std::string f = ClientSettings.lmaFolder;
    if (f.empty() || f[0] != '/') f.insert(f.begin(), '/');
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    return f;
}

// Saves the text as it stands in ClientSettings, so a folder cut to the field's size is the same
// in both places.
void SetFolder(const std::string &folder) {
    std::snprintf(ClientSettings.lmaFolder, sizeof ClientSettings.lmaFolder, "%s", folder.c_str());
    SetLMAFolderRegSetting(ClientSettings.lmaFolder);
}

// The previous list keeps only nodes whose session runs: those are the
// ones a new node takes its process id from.
void KeepRunningOnly(ConnListNode **head) {
    // tail points at the link to fill next, which keeps the running nodes in their old order
    // without a special case for the first.
    ConnListNode *kept = nullptr, **tail = &kept, *drop = nullptr;
    for (ConnListNode *n = *head; n;) {
        // Read before the node is relinked, as n->next is overwritten below.
        ConnListNode *next = n->next;
        n->next = nullptr;
        if (n->pid) {
            *tail = n;
            tail = &n->next;
        } else {
            n->next = drop;
            drop = n;
        }
        n = next;
    }
    DeleteConnList(&drop);
    *head = kept;
}

// A line of the view before it becomes a node. The tag tells LMAActivateItem what to do: above 0
// an application, -1 a folder, -2 the parent folder.
struct Entry {
    std::string name;
    const char *label;
    int32_t tag;
};

} // namespace

// Returns null for folders, ".." and tags outside the list. The pointer is borrowed from
// g_viewApps, which DisplayAllApps empties.
const AppData *LMAAppOfNode(const ConnListNode *node) {
    if (!node || node->tag <= 0 || size_t(node->tag) > g_viewApps.size()) return nullptr;
    return g_viewApps[size_t(node->tag) - 1].get();
}

// Rebuilds the view from g_dpui.appList. The old nodes wait in copylistHead while the new ones are
// added and are deleted at the end, so node pointers from before the call must not be used after
// it.
void DisplayAllApps(void) {
    DeleteConnList(&copylistHead);
    copylistHead = lmalistHead;
    lmalistHead = nullptr;
    KeepRunningOnly(&copylistHead);
    g_viewApps.clear();

    const std::string c = CurrentFolder();
    std::vector<Entry> apps, folders;
    for (const auto &app : g_dpui.appList) {
        if (app->disabled) continue;
        const std::string f = app->folder;
        if (f == c) {
            g_viewApps.push_back(app);
            apps.push_back({DisplayName(*app).substr(0, kNodeText),
                            app->clientType == 3 ? g_itemKindLabels[0] : g_itemKindLabels[1],
                            int32_t(g_viewApps.size())});
            continue;
        }
        // Below this point only applications in deeper folders count; each yields the first folder
        // name under the current one.
        if (f.size() <= c.size() || f.compare(0, c.size(), c) != 0) continue;
        size_t start = c.size();
        if (c != "/") {
            // The prefix must end at a folder border: with "/Office" current, "/Office2/Tools" has
            // "2" here and is skipped. "/Office/Tools/Old" goes on with "Tools/Old" and gives the
            // folder "Tools".
            if (f[start] != '/') continue;
            ++start;
        }
        std::string rest = f.substr(start);
        size_t slash = rest.find('/', 1);
        if (slash != std::string::npos) rest.resize(slash);
        // A trailing "/" names no folder of its own.
        if (rest.empty() || rest == "/") continue;
        folders.push_back({rest.substr(0, kNodeText), g_itemKindLabels[2], -1});
    }
    // Inserting from the end of the order keeps each insertion at the front
    // of its kind, so that building the list stays linear.
    auto after = [](const Entry &a, const Entry &b) { return strcasecmp(a.name.c_str(), b.name.c_str()) > 0; };
    std::stable_sort(apps.begin(), apps.end(), after);
    std::stable_sort(folders.begin(), folders.end(), after);
    for (const Entry &e : apps) AddToConnectList(&lmalistHead, e.name.c_str(), e.label, e.tag);
    for (size_t i = 0; i < folders.size(); ++i)
        if (i == 0 || folders[i].name != folders[i - 1].name)
            AddToConnectList(&lmalistHead, folders[i].name.c_str(), folders[i].label, -1);
    if (c != "/") AddToConnectList(&lmalistHead, "..", g_itemKindLabels[2], -2);

    if (CSMIsLaunchOnly())
        ResumeFileLaunch();
    else if (ClientSettings.lmaLastView)
        g_uiPort.ShowAgentList(c.c_str());
    DeleteConnList(&copylistHead);
    g_uiPort.WaitCursor(false);
}

// Positions count from 1, the list lookup from 0.
void LMAActivateItem(int position) {
    ConnListNode *node = DoesItemExist(lmalistHead, position - 1, nullptr);
    if (!node) return;
    if (node->tag == -1 || node->tag == -2) {
        std::string f = CurrentFolder();
        if (node->tag == -1) {
            f = f == "/" ? "/" + std::string(node->description) : f + "/" + node->description;
        } else {
            // "/Office/Tools" goes up to "/Office"; "/Office" has its only slash at 0 and goes up
            // to "/".
            size_t slash = f.rfind('/');
            f = slash == 0 || slash == std::string::npos ? "/" : f.substr(0, slash);
        }
        SetFolder(f);
        // This replaces the list that node belongs to, so f was built first and node is not
        // touched again.
        DisplayAllApps();
        return;
    }
    const AppData *app = LMAAppOfNode(node);
    if (app) LMALaunch(app);
}

void LMAUpFolder(void) {
    std::string f = CurrentFolder();
    if (f == "/") return;
    size_t slash = f.rfind('/');
    SetFolder(slash == 0 || slash == std::string::npos ? "/" : f.substr(0, slash));
    DisplayAllApps();
}

// Null means retry the kept item; with none kept nothing happens. When the login does not succeed
// the item remains for such a retry.
void LMALaunch(const AppData *application) {
    if (application) {
        // Kept by value: the list may be replaced before a retried launch.
        g_launchItem = std::make_shared<const AppData>(*application);
    }
    if (!g_launchItem) return;
    const AppData *app = g_launchItem.get();
    DPUI *c = &g_dpui;
    if (!c->loggedOn) {
        const bool smartcard = c->config.loginOption.value_or(-1) == LOGON_SMARTCARD_PROMPT;
        g_uiPort.SetServerURLLabel(smartcard ? c->config.resourceSmartcardLocation.c_str()
                                             : c->config.resourceLocation.c_str());
    }
    if (!DPUI_PerformLogin(c->loggedOn, &c->config, &c->backupConfig)) return;
    if (app->clientType == 1 || app->clientType == 3) {
        Applnch_LaunchApplication(c, app);
        return;
    }
    Cfgdlg_StatusBox(nullptr, nullptr, 145, 183, 3);
}

void LMA_ResetLoggedInUI(bool loggedOn) {
    if (!loggedOn) {
        g_uiPort.AgentSessionMenus(false, false, false);
        return;
    }
    const AgentConfig &w = g_dpui.editConfig;
    // With neither setting present reconnecting is offered. Once either is present, at least one
    // must be non-zero: one set to 0 and the other absent gives false.
    const bool reconnect = (!w.reconnectButtonDisconnected && !w.reconnectButtonActive) ||
                           w.reconnectButtonDisconnected.value_or(0) || w.reconnectButtonActive.value_or(0);
    g_uiPort.AgentSessionMenus(true, true, reconnect);
}
