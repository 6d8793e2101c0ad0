/*
 * Gathers a user name, password and domain into the AgentConfig and encodes the password as the
 * last step. DPUI_PerformLogin decides whether a logon is needed, DPSS_AquireUserLogin picks the
 * method by login option, and the prompting path tries the remembered registry values before it
 * opens the dialog. Between those steps config->password holds clear text, so saving it to the
 * registry has to come before DPSS_EncodeConfigPassword replaces it. The single sign-on flag
 * decides whether credentials already in config are kept instead of asked for again.
 */
#include "agent/logon.h"

#include "agent/agent_catalogue.h"
#include "agent/orvex_password.h"
#include "agent/registry_store.h"
#include "common/yra_logon.h"
#include "config/password_encoding.h"
#include "launch/ui_port.h"

#include <cstring>
#include <vector>

extern "C" {
uint8_t gbIsSSONPasswordObsolete = 0;
}

namespace {

constexpr size_t kTextMax = 256;

// The writes go through a volatile pointer because the text is cleared right after, and a compiler
// could otherwise drop them as having no effect.
void Wipe(std::string *s) {
    volatile char *p = s->data();
    for (size_t i = 0; i < s->size(); ++i) p[i] = 0;
    s->clear();
}

// Bytes up to 0x20 go from both ends. They are compared as unsigned, since a plain char from 0x80
// up may be negative and would be cut too. " bob " gives a = 1 and b = 4, so "bob". Null gives the
// empty text.
std::string Trimmed(const char *text) {
    if (!text) return {};
    std::string s(text);
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= 0x20) ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= 0x20) --b;
    return s.substr(a, b - a);
}

// Unlike the name and domain, the password is not trimmed, because a blank can be part of it.
std::string Cut(const char *text) {
    if (!text) return {};
    return std::string(text, strnlen(text, kTextMax));
}

bool QueryText(HKEY key, const char *name, std::string *out) {
    char buf[kTextMax + 1];
    uint32_t size = sizeof buf;
    uint32_t type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, buf, &size) != 0 || type != REG_SZ) return false;
    // Registry text need not end in NUL, so the spare byte of buf stops the copy at 256 bytes.
    buf[kTextMax] = '\0';
    *out = buf;
    return true;
}

// *out changes only on success, so a caller's default survives a value that is absent or of
// another type.
bool QueryDword(HKEY key, const char *name, int32_t *out) {
    int32_t v = 0;
    uint32_t size = sizeof v;
    uint32_t type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, &v, &size) != 0 || type != REG_DWORD) return false;
    *out = v;
    return true;
}

void StatusBox(int title, int text, int flags) {
    g_uiPort.AgentMessageBox(LmaMessage(title).c_str(), LmaMessage(text).c_str(), flags);
}

} // namespace

extern "C" {

bool IsSSOnActive(const AgentConfig *config) {
    if (!config || !config->loginOption) return false;
    return *config->loginOption == LOGON_SSON || *config->loginOption == LOGON_NT_SSON;
}

// A name or domain that was found is handed out even when the result is false, so the dialog can
// still start with it. *type is not reset like the other outputs and keeps the caller's value when
// none is stored.
bool DPSS_GetLastCredentials(std::string *user, std::string *domain, std::string *password, bool *remember,
                             bool allowRemember, int32_t *type) {
    user->clear();
    domain->clear();
    password->clear();
    *remember = false;
    HKEY key = nullptr;
    if (RegOpenKey(HKEY_CURRENT_USER, LMA_AGENT_KEY, &key) != 0) return false;
    const bool haveUser = QueryText(key, "lastUserName", user);
    const bool haveDomain = QueryText(key, "lastDomainName", domain);
    const bool haveType = QueryDword(key, "lastCredentialType", type);
    int32_t saved = 0;
    std::string encoded;
    // An empty stored password leaves *remember false even when the saved flag is 1, so nothing is
    // decoded from it.
    if (allowRemember && QueryDword(key, "lastSavePassword", &saved) && saved == 1 &&
        QueryText(key, "lastPassword", &encoded) && !encoded.empty()) {
        unsigned char plain[kTextMax];
        const int n = DecryptFromAscii(encoded.c_str(), static_cast<int>(encoded.size()), plain, sizeof plain);
        if (n > 0) password->assign(reinterpret_cast<char *>(plain), static_cast<size_t>(n));
        std::memset(plain, 0, sizeof plain);
        *remember = true;
    }
    Wipe(&encoded);
    RegCloseKey(key);
    return haveUser && haveDomain && haveType;
}

bool DPSS_SetLastCredentials(const std::string &user, const std::string &domain, const std::string &password,
                             bool remember, int32_t type) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, LMA_AGENT_KEY, 0, nullptr, 0, 0, nullptr, &key, nullptr) != 0) return false;
    std::string encoded;
    if (remember && !password.empty()) {
        std::vector<unsigned char> bytes(password.begin(), password.end());
        std::vector<char> text(2 * (bytes.size() + 1) + 8);
        const int n = EncryptToAscii(bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                     static_cast<int>(text.size()));
        if (n > 0) encoded.assign(text.data(), static_cast<size_t>(n));
        std::memset(bytes.data(), 0, bytes.size());
    }
    const int32_t saved = remember ? 1 : 0;
    // The results are ORed, so a failed write does not keep the later values from being written,
    // yet still makes the whole call return false.
    int32_t rc = RegSetValueEx(key, "lastUserName", 0, REG_SZ, user.c_str(), static_cast<uint32_t>(user.size() + 1));
    // Without remember the encoded text is empty, and writing it replaces a password stored by an
    // earlier logon.
    rc |= RegSetValueEx(key, "lastPassword", 0, REG_SZ, encoded.c_str(), static_cast<uint32_t>(encoded.size() + 1));
    rc |= RegSetValueEx(key, "lastSavePassword", 0, REG_DWORD, &saved, sizeof saved);
    rc |= RegSetValueEx(key, "lastDomainName", 0, REG_SZ, domain.c_str(), static_cast<uint32_t>(domain.size() + 1));
    rc |= RegSetValueEx(key, "lastCredentialType", 0, REG_DWORD, &type, sizeof type);
    Wipe(&encoded);
    // The close stands first in the condition so that the key is released even when a write
    // failed.
    return RegCloseKey(key) == 0 && rc == 0;
}

// Remembered credentials are used without asking only when name, domain, type and a non-empty
// password are all there. Otherwise the dialog opens with whatever was found, and comes back until
// a name is given or the user cancels.
bool DPSS_DefaultLogin(void *, void *, AgentConfig *config) {
    if (!config) return false;
    const bool allowRemember = config->enableSavePassword != 0;
    std::string user, domain, password;
    bool remember = false;
    int32_t type = YRA_CREDENTIALS_WINDOWS;
    const bool complete = DPSS_GetLastCredentials(&user, &domain, &password, &remember, allowRemember, &type);
    if (complete && remember && !password.empty()) {
        config->userName = user;
        config->password = password;
        config->domain = domain;
        // The remembered type says how the name and domain are meant.
        config->domainType = type == YRA_CREDENTIALS_WINDOWS ? 0 : 2;
        Wipe(&password);
        return true;
    }
    const std::string title = LmaMessage(LMA_MSG_LOGON_TITLE);
    // NDS without a tree to browse would make the dialog refuse to open:
    // offer the Windows form then.
    const bool nds = config->supportNds && !config->ndsDefaultTree.empty();
    // The request holds bare pointers into title, user, domain, password and config, so these
    // strings must stay unchanged while the loop can show the dialog again. That is why password
    // is wiped only on the ways out.
    YraLogonRequest request{};
    request.title = title.c_str();
    request.enableSavePassword = allowRemember ? 1 : 0;
    request.formKind = nds ? YRA_FORM_WINDOWS_OR_NDS : YRA_FORM_WINDOWS;
    request.credentialType = type;
    request.userName = user.empty() ? nullptr : user.c_str();
    request.password = password.empty() ? nullptr : password.c_str();
    request.domain = domain.empty() ? nullptr : domain.c_str();
    request.savePassword = remember ? 1 : 0;
    request.ndsDefaultTree = nds ? config->ndsDefaultTree.c_str() : nullptr;
    request.serverUrl = config->enumLocation.empty() ? nullptr : config->enumLocation.c_str();
    for (;;) {
        YraLogonInfo *answer = nullptr;
        const int status = g_uiPort.LogonDialog(&request, &answer);
        if (status != YRA_LOGON_CONFIRMED || !answer) {
            FreeYRALogonInfo(answer);
            Wipe(&password);
            return false;
        }
        std::string name = Trimmed(answer->userName);
        if (name.empty()) {
            // A name of blanks only, such as "  ", ends up here as well. The request is untouched,
            // so the next dialog starts from the same values as the first.
            config->userName.clear();
            FreeYRALogonInfo(answer);
            StatusBox(LMA_MSG_NO_USER_TITLE, LMA_MSG_NO_USER_TEXT, 3);
            continue;
        }
        config->userName = name.substr(0, kTextMax);
        config->password = Cut(answer->password);
        config->domain = Trimmed(answer->domain).substr(0, kTextMax);
        config->domainType = answer->credentialType == YRA_CREDENTIALS_WINDOWS ? 0 : 2;
        // The password is kept only where the configuration allows it.
        DPSS_SetLastCredentials(config->userName, config->domain, config->password,
                                allowRemember && answer->savePassword != 0, answer->credentialType);
        // The answer is freed only now because its type and save choice were still needed for
        // storing. The result of storing is ignored: a registry failure does not undo the logon.
        FreeYRALogonInfo(answer);
        Wipe(&password);
        return true;
    }
}

// Success with empty fields: these methods need no typed credentials. The empty password still
// passes through the encoder, which yields size 1 for the NUL alone, so it stays empty.
static bool NoCredentials(AgentConfig *config) {
    if (!config) return false;
    config->userName.clear();
    Wipe(&config->password);
    config->domain.clear();
    return true;
}

bool DPSS_AnonLogin(void *, void *, AgentConfig *config) { return NoCredentials(config); }
bool DPSS_SCardLogin(void *, void *, AgentConfig *config) { return NoCredentials(config); }
bool DPSS_SCardSSLogin(void *, void *, AgentConfig *config) { return NoCredentials(config); }

// With the flag set, the credentials already in config stay as they are. Otherwise the option
// becomes LOGON_PROMPT, which makes IsSSOnActive false from here on, and the user is asked.
bool DPSS_SingleSignon(void *owner, void *parent, AgentConfig *config) {
    if (!config) return false;
    if (gbIsSSONPasswordObsolete) return true;
    config->loginOption = LOGON_PROMPT;
    return DPSS_DefaultLogin(owner, parent, config);
}

bool DPSS_AquireUserLogin(void *owner, void *parent, AgentConfig *config) {
    if (!config) return false;
    bool ok = false;
    // A configuration without a login option is treated as LOGON_PROMPT, and values not listed
    // below prompt as well.
    switch (config->loginOption.value_or(LOGON_PROMPT)) {
    case LOGON_ANONYMOUS:
        ok = DPSS_AnonLogin(owner, parent, config);
        break;
    case LOGON_SMARTCARD_PROMPT:
        ok = DPSS_SCardLogin(owner, parent, config);
        break;
    case LOGON_SMARTCARD_SSON:
        ok = DPSS_SCardSSLogin(owner, parent, config);
        break;
    case LOGON_SSON:
    case LOGON_NT_SSON:
        ok = DPSS_SingleSignon(owner, parent, config);
        // The kept credentials come from an earlier logon that already encoded the password. Going
        // on would encode those letters a second time.
        if (ok && gbIsSSONPasswordObsolete) return true;
        break;
    default:
        ok = DPSS_DefaultLogin(owner, parent, config);
        break;
    }
    if (!ok) return false;
    const int refused = DPSS_EncodeConfigPassword(config);
    if (refused) {
        // The refusal is itself a catalogue message number, so it serves directly as the text of
        // the box.
        StatusBox(LMA_MSG_LOGON_TITLE, refused, 3);
        return false;
    }
    return true;
}

bool DPUI_PerformLogin(bool loggedIn, AgentConfig *config, AgentConfig *backup) {
    // Being logged on does not end the matter under single sign-on: the method runs again and
    // decides whether to keep or ask.
    if (loggedIn && !IsSSOnActive(config)) return true;
    if (!DPSS_AquireUserLogin(nullptr, nullptr, config)) return false;
    // The option is copied after the logon because DPSS_SingleSignon may have changed it.
    if (backup) backup->loginOption = config->loginOption;
    return true;
}

void DPSS_ForgetCredentials(AgentConfig *config) {
    // Both conditions are needed to keep the credentials: once the option is LOGON_PROMPT, the
    // flag alone does not hold them back.
    if (!config || (gbIsSSONPasswordObsolete && IsSSOnActive(config))) return;
    NoCredentials(config);
}

} // extern "C"

// config must not be null; the callers check that first. The encoder reports a full buffer as 1
// and inconvertible text as 0 with size 0, so both the result and the size are looked at.
int DPSS_EncodeConfigPassword(AgentConfig *config) {
    char out[ORVEX_PASSWORD_LIMIT];
    size_t size = sizeof out;
    const int rc = Orvex_EncodePassword(config->password.c_str(), config->password.size(), 1, out, &size);
    int refused = 0;
    if (rc == 1) refused = LMA_MSG_PASSWORD_TOO_LONG; // never cut: a cut password is another password
    else if (rc != 0 || (size == 0 && !config->password.empty())) refused = LMA_MSG_PASSWORD_UNENCODABLE;
    Wipe(&config->password);
    // size counts the NUL, which the string must not contain: "ab" encodes to size 9, and 8
    // letters are kept.
    if (!refused) config->password.assign(out, size ? size - 1 : 0);
    std::memset(out, 0, sizeof out);
    return refused;
}
