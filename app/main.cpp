// Zestorama: throw knives, cut fruit, mix drinks.
#include <cstdio>

#include "app/options.h"
#include "app/run.h"
#include "engine/core/application.h"
#include "engine/prefs/data_file.h"

int main(int argc, char** argv) {
    // A file-size limit must fail a save, not kill the game in the middle of one.
    zest::datafile::IgnoreFileSizeSignal();
    std::string error;
    auto options = zest::app::ParseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "zestorama: %s\n", error.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(zest::app::UsageText().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("zestorama %s\n", zest::Application::version().c_str());
        return 0;
    }
    return zest::app::Run(*options);
}
