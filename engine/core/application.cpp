/*
 * Build facts fixed at compile time, and a default data folder worked out from the environment at
 * each call.
 */
#include "engine/core/application.h"

#include <cstdlib>

#ifndef ZEST_VERSION
#define ZEST_VERSION "0.0.0"
#endif

namespace zest {

std::string Application::version() { return ZEST_VERSION; }

bool Application::isDevelopmentBuild() {
#ifdef ZEST_DEVELOPMENT_BUILD
    return true;
#else
    return false;
#endif
}

std::string Application::DefaultDataDir() {
    // A variable that is set but empty counts as unset; otherwise the path would start at the
    // root.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/zestorama";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/zestorama";
    return "./zestorama-data";
}

}  // namespace zest
