// How the Connection Center shows a start time: the date and the time in the
// user's own form (LC_ALL, LC_TIME or LANG as the user set them).
#pragma once

#include <cstdint>
#include <string>

// The local time of t (seconds since 1970) as the user's locale writes a
// date and a time; empty for 0. `localeName` overrides the environment.
std::string ccTimeText(uint32_t t, const char *localeName = nullptr);
