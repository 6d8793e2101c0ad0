// An environment variable set (or unset) until the end of the scope, then
// restored to what it was.
#pragma once

#include <optional>
#include <string>

namespace qztest {

class ScopedEnv {
public:
    // With no value the variable is unset.
    ScopedEnv(const char *name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

} // namespace qztest
