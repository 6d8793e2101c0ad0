// Which destinations go direct: the bypass list of a proxy configuration.
#pragma once

// True when host is named by an item of the list. Items are separated by
// ";" or ","; blanks and tabs before an item are skipped; each item is cut at
// 4096 characters. "<local>" names every host without a dot; any other item
// is a pattern where "*" matches any run of characters and "?" one
// character, compared without regard to ASCII letter case.
bool ProxyHostInBypassList(const char *host, const char *list);
// The pattern (white space around it removed) against the whole host,
// letter case as given.
bool ProxyHostPatternMatch(const char *pattern, const char *host);
