// Feeds arbitrary text to the script parser. It never crashes; what it accepts is in time order,
// within the range a run can reach, with the arguments its commands need.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto steps = zest::app::ParseScript(std::string(reinterpret_cast<const char*>(data), size), error);
    if (!steps) {
        if (error.rfind("script line ", 0) != 0) std::abort();
        return 0;
    }
    double last = 0;
    for (const auto& s : *steps) {
        if (!(s.at >= last) || !(s.at <= 1e7) || s.line < 1) std::abort();
        last = s.at;
        const bool needsArgument = s.kind != zest::app::ScriptStep::Kind::Tap;
        if (needsArgument == s.argument.empty()) std::abort();
    }
    return 0;
}
