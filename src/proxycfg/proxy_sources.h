// Where proxy settings come from: the proxy keys of the INI settings, the
// older SOCKS-only keys, and the user's browser preference files.
//
// Contract: results are the proxy results (0 success, 2 no browser
// settings, ...); a record is filled whole, texts cut within their widths.
//
// Three places hold the keys: a file (with a file name), the in-memory
// settings the caller made current (without one), or a section body as
// config/ini_section.h holds it (the *SectionParse forms). A body is one
// section already: no section is chosen by "ProxyUseDefault" there; a body
// made of an entry's lines followed by the client-wide lines reads the
// entry's keys first and the client-wide ones where the entry has none.
#pragma once

#include "common/proxy_cfg_data.h"
#include "proxycfg/proxy_cfg_setters.h"

#include <cstdint>

extern "C" {

// Reads the record from the INI settings: with a file name from that file,
// without one from the in-memory settings the caller made current. Keys the
// section lacks take their defaults; defaultType is the type when
// "ProxyType" is absent. Without a section, "ProxyUseDefault" in "Server"
// (default true) picks "QZClient", else "Server". Result 0, 9 for no record.
int ProxyCfgDataIniParse(ProxyCfgData *record, int32_t defaultType, const char *section, const char *file);
// The same from a section body (lines, each NUL-terminated, then a NUL).
int ProxyCfgDataSectionParse(ProxyCfgData *record, int32_t defaultType, const char *body);

// The older SOCKS-only keys ("YRASOCKSProxyHost" and its kin). The section is
// chosen by "ProxyUseDefault" whatever is passed, as the settings lay them out.
int ProxySocksIniParse(ProxySocksInfo *socks, const char *section, const char *file);
int ProxySocksSectionParse(ProxySocksInfo *socks, const char *body);

// Below minimum, the timeout becomes "ProxyTimeout", else "YRASOCKSTimeout",
// else the minimum; then at least the minimum.
int ProxyCfgDataTimeoutFromIni(ProxyCfgData *record, int32_t minimum, const char *section, const char *file);
int ProxyCfgDataTimeoutFromSection(ProxyCfgData *record, int32_t minimum, const char *body);

// For the type Auto: fills the record from the browser's preference files;
// 0 on success, 2 when no browser preferences were found.
int ProxyAutoDetect(ProxyCfgData *record);

} // extern "C"
