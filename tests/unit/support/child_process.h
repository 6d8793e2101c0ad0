// Checks run in a forked child, so that what they change (environment,
// locale, namespaces, exit handlers, a fatal report) stays in the child.
#pragma once

#include <functional>
#include <string>

namespace qztest {

struct ChildResult {
    bool exited = false; // ended by exit, not by a signal
    int status = -1;     // its exit status; -1 when it did not exit
    int signal = 0;      // the signal that ended it, else 0
    std::string err;     // what it wrote to its standard error
};

// Runs body in a child whose standard error goes into output; a child that
// returns from body ends with fallThroughStatus. status is -1 when the pipe
// or the fork failed.
ChildResult RunCapturingStderr(const std::function<void()> &body, int fallThroughStatus = 0);

// Runs check in a child and returns the text it returned: empty means it
// passed. A child that does not come back cleanly adds a note to the text.
std::string RunCheckInChild(const std::function<std::string()> &check);

} // namespace qztest
