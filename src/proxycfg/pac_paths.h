// The evaluator's files and the time bounds, shared by the fetch and the run.
#pragma once

#include <string>

namespace qz::proxycfg {

struct PacPaths {
    std::string evaluator; // <root>/util/pacrun
    std::string support;   // <root>/util/pac.js
};

// Filled once from the installation root; empty while there is none.
const PacPaths &EvaluatorPaths();
bool EvaluatorPathsKnown();

int FetchLimitMs();
int RunLimitMs();

// Milliseconds on the monotonic clock.
long long NowMs();

} // namespace qz::proxycfg
