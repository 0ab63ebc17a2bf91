#include "engine/audio/clip_cache.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zest::clip_cache {

namespace fs = std::filesystem;

namespace {

// Layout (see cache_file.h): fields sample rate and sample count, payload the samples (16-bit,
// native order). The samples are played in place from a mapping of the file. The magic's last
// digit counts the layouts (1 held float samples, 2 put the samples straight after the header,
// wherever that ended), so a file of an older one is simply made again.
constexpr std::string_view kMagic{"ZSTCLIP3", 8};
constexpr uint32_t kMaxSamples = 64u << 20;  // far above any clip we make (the music is under 1 M)

}  // namespace

std::string PathFor(const std::string& dataDir, const std::string& name) {
    if (dataDir.empty()) return {};
    return FileIn((fs::path(dataDir) / "cache" / "audio").string(), name);
}

std::string FileIn(const std::string& dir, const std::string& name) {
    if (dir.empty() || name.empty()) return {};
    return (fs::path(dir) / (name + ".clip")).string();
}

std::shared_ptr<const SampleBlock> Map(const std::string& path, const std::string& key, int sampleRate,
                                       OnBadFile onBad) {
    std::optional<cache_file::Found> found =
        cache_file::Map(path, kMagic, key, 2, size_t(kMaxSamples) * sizeof(int16_t), onBad, "Sound cache");
    if (!found) return nullptr;
    const uint32_t rate = found->fields[0], count = found->fields[1];
    if (rate != uint32_t(sampleRate) || found->size != size_t(count) * sizeof(int16_t)) return nullptr;
    // Whole and ours. Nothing needs the pages until the clip plays (a headless run never does):
    // out of our resident memory they go, to come back from the page cache when it plays.
    found->file.DropResident();
    return std::make_shared<const SampleBlock>(std::move(found->file), found->offset, count);
}

bool Read(const std::string& path, const std::string& key, int sampleRate, std::vector<int16_t>& out, OnBadFile onBad) {
    std::shared_ptr<const SampleBlock> block = Map(path, key, sampleRate, onBad);
    if (!block) return false;
    out.assign(block->view().begin(), block->view().end());
    return true;
}

bool Write(const std::string& path, const std::string& key, int sampleRate, std::span<const int16_t> samples) {
    if (samples.size() > kMaxSamples || sampleRate <= 0) return false;
    const uint32_t fields[] = {uint32_t(sampleRate), uint32_t(samples.size())};
    return cache_file::Write(path, kMagic, key, fields,
                             {reinterpret_cast<const unsigned char*>(samples.data()), samples.size_bytes()});
}

}  // namespace zest::clip_cache
