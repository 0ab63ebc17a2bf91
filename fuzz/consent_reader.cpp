// Feeds arbitrary bytes to the desktop consent service as consent.json. The launch must not
// crash or hang; the answer is either kept (the file is a well-formed answer) or asked again.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/log.h"
#include "fuzz/fuzz_dir.h"
#include "platform/ads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = zest::fuzz::ScratchDir("consent");
    zest::Log::SetStderr(false);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/consent.json";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), long(size));

    zest::platform::DesktopAds::Options o;
    o.dataDir = dir;
    zest::platform::DesktopAds ads(o);
    const auto status = ads.GetConsentStatus();
    if (status == zest::platform::ConsentStatus::Obtained) {
        // Only a file that says it was answered keeps the answer, and it stays where it was.
        if (!std::filesystem::is_regular_file(file)) std::abort();
    } else if (status != zest::platform::ConsentStatus::Required) {
        std::abort();
    }
    return 0;
}
