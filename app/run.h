#pragma once
#include "app/options.h"

namespace zest::app {
// Runs the game as the command line asks; returns the process exit code.
int Run(const Options& options);
}  // namespace zest::app
