// Where proxy settings come from: the proxy keys of the INI settings, the
// older SOCKS-only keys, and the user's browser preference files.
//
// Contract: results are the proxy results (0 success, 2 no browser
// settings, ...); a record is filled whole, texts cut within their widths.
#pragma once

#include "common/proxy_cfg_data.h"

#include <cstdint>

extern "C" {

// Reads the record from the INI settings: with a file name from that file,
// without one from the in-memory settings the caller made current. Keys the
// section lacks take their defaults; defaultType is the type when
// "ProxyType" is absent.
int ProxyCfgDataIniParse(ProxyCfgData *record, int32_t defaultType, const char *section, const char *file);

// For the type Auto: fills the record from the browser's preference files;
// 0 on success, 2 when no browser preferences were found.
int ProxyAutoDetect(ProxyCfgData *record);

} // extern "C"
