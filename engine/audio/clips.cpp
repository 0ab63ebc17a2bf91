// The clip library: recipes registered by name, clips made from them once per process (read
// from the clips made at build time, or back from the data folder's cache, when a good copy is
// there), and the background making of every clip while the game loads.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "engine/audio/audio.h"
#include "engine/audio/clip_cache.h"
#include "engine/audio/synth.h"
#include "engine/core/application.h"
#include "engine/core/background.h"
#include "engine/core/log.h"

#ifndef ZEST_BAKED_CLIP_DIR
#define ZEST_BAKED_CLIP_DIR ""
#endif
#ifndef ZEST_INSTALLED_ASSET_DIR
#define ZEST_INSTALLED_ASSET_DIR "../share/zestorama"
#endif

namespace zest {

namespace {

// An installed game (its art beside its program, as the sprites find it) reads the clips
// installed with it and no others; a game run from its build folder reads that build's.
std::string DefaultBakedDir() {
    std::unique_ptr<char, decltype(&SDL_free)> base(SDL_GetBasePath(), &SDL_free);
    if (base) {
        std::error_code ec;
        std::filesystem::path installed = std::filesystem::path(base.get()) / ZEST_INSTALLED_ASSET_DIR;
        if (std::filesystem::is_directory(installed / "sprites", ec))
            return (installed / "clips").lexically_normal().string();
    }
    return ZEST_BAKED_CLIP_DIR;
}

struct BakedFolder {
    bool settled = false;
    std::string dir;
};
BakedFolder& Baked() {
    static BakedFolder b;
    return b;
}

struct Counters {
    std::atomic<int> baked{0}, cached{0}, made{0};
};
Counters& Count() {
    static Counters c;
    return c;
}

std::map<std::string, Clips::Recipe>& Recipes() {
    static std::map<std::string, Clips::Recipe> r;
    return r;
}

std::map<std::string, ClipRef>& Made() {
    static std::map<std::string, ClipRef> made;
    return made;
}

// Set by whichever thread failed to write a cache file; told once, on the main thread.
std::atomic<bool>& CacheWriteFailed() {
    static std::atomic<bool> failed{false};
    return failed;
}
std::string& CacheWriteFailedPath() {
    static std::string path;  // written before the flag is raised, read after it is seen
    return path;
}

void TellCacheTrouble() {
    static bool told = false;  // once: a read-only folder would say it for every clip
    if (told || !CacheWriteFailed().load(std::memory_order_acquire)) return;
    told = true;
    Log::Warning("sound cache: cannot write " + CacheWriteFailedPath() + "; sounds are made afresh each launch");
}

// The copy made at build time when it is good, else through the data folder's cache when there
// is one: a good copy is used in place, anything else is synthesized and written for next time
// (and then kept on the heap, as it was made). Runs on any thread, so it does not log.
std::shared_ptr<const SampleBlock> ReadOrMake(const std::string& baked, const std::string& path, const std::string& key,
                                              const Clips::Recipe& recipe) {
    if (auto s = clip_cache::Map(baked, key, synth::kRate, clip_cache::OnBadFile::Leave)) {
        Count().baked.fetch_add(1, std::memory_order_relaxed);
        return s;
    }
    if (auto s = clip_cache::Map(path, key, synth::kRate)) {
        Count().cached.fetch_add(1, std::memory_order_relaxed);
        return s;
    }
    AudioClip::Samples s;
    if (recipe.make) s = AudioClip::ToPcm16(recipe.make());
    Count().made.fetch_add(1, std::memory_order_relaxed);
    if (!path.empty() && !clip_cache::Write(path, key, synth::kRate, s)) {
        bool expected = false;
        static std::atomic<bool> claimed{false};
        if (claimed.compare_exchange_strong(expected, true)) {
            CacheWriteFailedPath() = path;
            CacheWriteFailed().store(true, std::memory_order_release);
        }
    }
    return std::make_shared<const SampleBlock>(std::move(s));
}

}  // namespace

AudioClip::AudioClip(std::string n, const std::vector<float>& s, int rate)
    : name(std::move(n)), sampleRate(rate), samples_(std::make_shared<const SampleBlock>(ToPcm16(s))) {}

int16_t AudioClip::ToPcm16(float v) {
    if (!(v == v)) return 0;  // NaN
    return int16_t(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
}

AudioClip::Samples AudioClip::ToPcm16(const std::vector<float>& v) {
    Samples out(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = ToPcm16(v[i]);
    return out;
}

std::vector<float> AudioClip::floatSamples() const {
    const SampleView s = samples();
    std::vector<float> out(s.size());
    for (size_t i = 0; i < s.size(); ++i) out[i] = float(s[i]) / 32767.0f;
    return out;
}

AudioClip::AudioClip(const AudioClip& o) : name(o.name), sampleRate(o.sampleRate), samples_(o.sharedSamples()) {}

std::shared_ptr<AudioClip> AudioClip::Deferred(std::string name, Maker make, int rate) {
    auto clip = std::make_shared<AudioClip>();
    clip->name = std::move(name);
    clip->sampleRate = rate;
    clip->make_ = std::move(make);
    clip->made_.store(false, std::memory_order_release);
    return clip;
}

void AudioClip::Make() const {
    if (made_.load(std::memory_order_acquire)) return;
    std::lock_guard hold(lock_);  // a second caller waits for the first one's samples
    if (made_.load(std::memory_order_relaxed)) return;
    Maker make = std::move(make_);
    make_ = nullptr;
    if (make) samples_ = make();
    if (!samples_) samples_ = std::make_shared<const SampleBlock>();
    made_.store(true, std::memory_order_release);
}

void AudioClip::MakeUnlessBusy() const {
    if (made_.load(std::memory_order_acquire)) return;
    std::unique_lock hold(lock_, std::try_to_lock);
    if (!hold || made_.load(std::memory_order_relaxed)) return;
    Maker make = std::move(make_);
    make_ = nullptr;
    if (make) samples_ = make();
    if (!samples_) samples_ = std::make_shared<const SampleBlock>();
    made_.store(true, std::memory_order_release);
}

AudioClip::SampleView AudioClip::samples() const {
    if (!made_.load(std::memory_order_acquire)) {
        Make();
        TellCacheTrouble();
    }
    return samples_->view();
}

std::shared_ptr<const SampleBlock> AudioClip::sharedSamples() const {
    (void)samples();  // made first
    return samples_;
}

void AudioClip::SetSamples(const std::vector<float>& s) {
    auto pcm = std::make_shared<const SampleBlock>(ToPcm16(s));
    std::lock_guard hold(lock_);
    make_ = nullptr;
    samples_ = std::move(pcm);
    made_.store(true, std::memory_order_release);
}

void Clips::Register(const std::string& name, Recipe recipe) { Recipes()[name] = std::move(recipe); }

ClipRef Clips::Get(const std::string& name) {
    auto& made = Made();
    if (auto it = made.find(name); it != made.end()) return it->second;
    ClipRef ref = Fresh(name);
    if (ref) made.emplace(name, ref);
    return ref;
}

ClipRef Clips::Fresh(const std::string& name) {
    auto& recipes = Recipes();
    auto r = recipes.find(name);
    if (r == recipes.end()) return nullptr;
    Recipe recipe = r->second;
    // Where the copy lives is settled now, on the main thread, so a worker reads no settings.
    std::string baked = clip_cache::FileIn(BakedDir(), name);
    std::string path = clip_cache::PathFor(Application::dataDir(), name);
    std::string key = CacheKey(name);
    return AudioClip::Deferred(
        name, [baked, path, key, recipe] { return ReadOrMake(baked, path, key, recipe); }, synth::kRate);
}

std::vector<float> Clips::Synthesize(const std::string& name) {
    auto& recipes = Recipes();
    auto r = recipes.find(name);
    if (r == recipes.end() || !r->second.make) return {};
    return r->second.make();
}

void Clips::SetBakedDir(const std::string& dir) {
    Baked().dir = dir;
    Baked().settled = true;
}

const std::string& Clips::BakedDir() {
    BakedFolder& b = Baked();
    if (!b.settled) SetBakedDir(DefaultBakedDir());
    return b.dir;
}

Clips::Tally Clips::Counts() {
    const Counters& c = Count();
    return {c.baked.load(std::memory_order_relaxed), c.cached.load(std::memory_order_relaxed),
            c.made.load(std::memory_order_relaxed)};
}

std::string Clips::CacheKey(const std::string& name) {
    auto& recipes = Recipes();
    auto r = recipes.find(name);
    const int revision = r == recipes.end() ? 0 : r->second.revision;
    return "zestorama " + Application::version() + " clip " + name + " recipe " + std::to_string(revision) + " rate " +
           std::to_string(synth::kRate);
}

std::vector<std::string> Clips::Names() {
    std::vector<std::string> out;
    for (auto& [name, recipe] : Recipes()) out.push_back(name);
    return out;
}

void Clips::PreloadAll() {
    PrepareInBackground();
    WaitUntilReady();
}

void Clips::PrepareInBackground() {
    // The loops first: the music is the longest to make and the first to play.
    for (bool loops : {true, false})
        for (auto& [name, recipe] : Recipes()) {
            if (recipe.loop != loops) continue;
            ClipRef clip = Get(name);
            if (clip->ready() || clip->queued_) continue;
            clip->queued_ = true;
            background::Post([clip] { clip->Make(); });
        }
}

void Clips::WaitUntilReady() {
    // First the clips no worker has begun, taken from the far end of the workers' queue, so the
    // main thread shares the work instead of waiting on it; then the ones being made elsewhere.
    auto& made = Made();
    for (auto it = made.rbegin(); it != made.rend(); ++it) it->second->MakeUnlessBusy();
    for (auto& [name, clip] : made) clip->samples();
    TellCacheTrouble();
    const Tally t = Counts();
    Log::Info("sounds: " + std::to_string(t.baked) + " ready-made, " + std::to_string(t.cached) + " from the cache, " +
              std::to_string(t.made) + " synthesized");
}

bool Clips::IsLoop(const std::string& name) {
    auto& recipes = Recipes();
    auto r = recipes.find(name);
    return r != recipes.end() && r->second.loop;
}

}  // namespace zest
