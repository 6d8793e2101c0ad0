// qzctl ini: read and edit INI files the way qzcmgr does.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/error_codes.h"
#include "config/ini_file.h"
#include "config/ini_lock.h"
#include "config/profile_section.h"
#include "qzctl.h"

namespace {

int Usage() { return qzctl_usage("ini sections FILE | get FILE SECTION KEY | set FILE SECTION KEY VALUE | delete FILE SECTION [KEY]"); }

// Loads a section, telling an unreadable file from a missing section.
int Load(const char *file, const char *section, IniSection **out) {
    // A null from LoadINIFileSection would not say which of the two happened, so the file is
    // listed first and the names are dropped. On status 0 the caller owns *out and must free it.
    std::vector<std::string> names;
    if (!qz::config::ListINIFileSections(file, &names)) return qzctl_fail(E_CANNOT_READ_INI_FILE, file);
    *out = LoadINIFileSection(file, section, 0);
    return *out ? 0 : qzctl_fail(E_MISSING_INI_SECTION, section);
}

int Sections(const char *file) {
    std::vector<std::string> names;
    if (!qz::config::ListINIFileSections(file, &names)) return qzctl_fail(E_CANNOT_READ_INI_FILE, file);
    for (const std::string &name : names) std::printf("%s\n", qzctl_show(name).c_str());
    return 0;
}

int Get(const char *file, const char *section, const char *key) {
    IniSection *s = nullptr;
    if (int status = Load(file, section, &s)) return status;
    int status = 0;
    // An absent key and an empty value would both read as "" below, so presence is tested first.
    if (bGetKeyOffsetInSection(s->body, key) < 0) {
        status = qzctl_fail(E_MISSING_INI_ENTRY, key);
    } else {
        // The buffer grows with the section: a length of 100 gives 216, more than the raw value,
        // itself a part of the body, can fill.
        std::vector<char> value(static_cast<size_t>(bGetSectionLength(s->body)) * 2 + 16);
        bGetPrivateProfileString(s->body, key, "", value.data(), static_cast<int>(value.size()));
        std::printf("%s\n", qzctl_show(value.data()).c_str());
    }
    FreeSection(s);
    return status;
}

// The rewrite reports its own failures on standard error.
int Write(const char *file, IniSection *s) {
    // The section is freed whether or not the rewrite worked, so callers must not touch it
    // afterwards.
    bool ok = WriteSectionsToIniFile(file, &s, 1);
    FreeSection(s);
    return ok ? 0 : E_CANNOT_WRITE_INI_FILE;
}

int Set(const char *file, const char *section, const char *key, const char *value) {
    // From the read to the rewrite, no other save of ours may come between.
    qz::config::IniFileLock lock(file);
    if (!lock.Held()) return QZCTL_FAILED;
    std::vector<std::string> names;
    // Without this test an unreadable file would look like one that lacks the section, and the
    // code below would start an empty section for it.
    if (!qz::config::ListINIFileSections(file, &names)) return qzctl_fail(E_CSM_OPEN_ORIGINAL_INI_FAILED, file);
    IniSection *s = LoadINIFileSection(file, section, 0);
    if (!s) s = CreateEmptyIniSection(section);
    if (!s) return qzctl_fail(E_INI_KEY_SYNTAX, "the section name holds a line break");
    if (int code = AddSectionKey(s, key, value)) {
        FreeSection(s);
        return qzctl_fail(code, code == E_INI_VALUE_SYNTAX ? "the value holds a line break" : key);
    }
    return Write(file, s);
}

// A null key removes the whole section. The lock is taken before the load, so the section written
// back is the one read under it.
int Delete(const char *file, const char *section, const char *key) {
    qz::config::IniFileLock lock(file);
    if (!lock.Held()) return QZCTL_FAILED;
    if (!key) {
        std::vector<std::string> names;
        if (!qz::config::ListINIFileSections(file, &names)) return qzctl_fail(E_CSM_OPEN_ORIGINAL_INI_FAILED, file);
        return DeleteSectionofIniFile(file, section) ? 0 : E_CANNOT_WRITE_INI_FILE;
    }
    IniSection *s = nullptr;
    if (int status = Load(file, section, &s)) return status;
    if (bGetKeyOffsetInSection(s->body, key) < 0) {
        FreeSection(s);
        return qzctl_fail(E_MISSING_INI_ENTRY, key);
    }
    DeleteSectionKey(s, key);
    return Write(file, s);
}

// argv[1] is the verb and argc counts the command word too, so "get FILE SECTION KEY" needs 5. A
// verb with the wrong number of words falls through to the usage.
int Ini(int argc, char **argv) {
    if (argc < 3) return Usage();
    const char *verb = argv[1];
    if (std::strcmp(verb, "sections") == 0 && argc == 3) return Sections(argv[2]);
    if (std::strcmp(verb, "get") == 0 && argc == 5) return Get(argv[2], argv[3], argv[4]);
    if (std::strcmp(verb, "set") == 0 && argc == 6) return Set(argv[2], argv[3], argv[4], argv[5]);
    if (std::strcmp(verb, "delete") == 0 && (argc == 4 || argc == 5))
        return Delete(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    return Usage();
}

// Usage() holds the same text, so a change to the verbs goes in both.
QzctlCommand g_ini("ini", "ini sections FILE | get FILE SECTION KEY | set FILE SECTION KEY VALUE | delete FILE SECTION [KEY]",
                   Ini);

} // namespace
