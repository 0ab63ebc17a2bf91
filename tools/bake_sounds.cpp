// Makes every sound of the game once, at build time, into a folder of clip files the game reads
// at launch instead of synthesizing them (the same files, under the same keys, as the data
// folder's sound cache). Each run writes the whole set afresh from the recipes; it never reads
// an earlier one.
//
//   zestorama-bake-sounds OUT_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/audio/audio.h"
#include "engine/audio/clip_cache.h"
#include "engine/audio/synth.h"
#include "scene/sounds.h"

using namespace zest;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path out = argv[1];
    std::error_code ec;
    fs::create_directories(out, ec);
    // A clip dropped from the game leaves no file behind to be installed.
    for (const auto& entry : fs::directory_iterator(out, ec))
        if (entry.path().extension() == ".clip") fs::remove(entry.path(), ec);

    Clips::SetBakedDir("");  // from the recipes, never from an earlier set
    game::RegisterSounds();
    Clips::PreloadAll();
    const auto names = Clips::Names();
    if (Clips::Counts().made != int(names.size())) {
        std::fprintf(stderr, "bake-sounds: %d of %zu clips synthesized\n", Clips::Counts().made, names.size());
        return 1;
    }
    for (const std::string& name : names) {
        const std::string path = clip_cache::FileIn(out.string(), name);
        if (!clip_cache::Write(path, Clips::CacheKey(name), synth::kRate, Clips::Get(name)->samples())) {
            std::fprintf(stderr, "bake-sounds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::ofstream(out / "clips.stamp") << names.size() << " clips\n";
    return 0;
}
