#include "server/demo.h"

#include <array>
#include <chrono>
#include <random>

#include "server/keys.h"
#include "server/validate.h"

namespace zest::scores {

namespace {
// The game's built-in avatars and knives.
constexpr int kBuiltInAvatars = 8;
constexpr int kKnives = 10;

struct DemoBand {
    std::int64_t lo, hi;  // inclusive
};
// The four pages the game shows: below 100, 100 to 499, 500 to 999, 1000 and up.
constexpr std::array<DemoBand, 4> kBands = {{{1, 99}, {100, 499}, {500, 999}, {1000, 2500}}};

std::string MakeName(std::mt19937& rng) {
    static const std::array<const char*, 16> kStarts = {"Zest",  "Lime",  "Kiwi",   "Mango",  "Berry", "Plum",
                                                        "Melon", "Peach", "Citrus", "Cherry", "Fig",   "Papaya",
                                                        "Grape", "Pear",  "Coco",   "Guava"};
    static const std::array<const char*, 12> kEnds = {"Blade", "Slicer", "Ninja", "Chef",  "Mixer", "Dash",
                                                      "Fox",   "Star",   "Hawk",  "Queen", "King",  "Storm"};
    std::string name = kStarts[rng() % kStarts.size()];
    name += kEnds[rng() % kEnds.size()];
    if (rng() % 2) name += std::to_string(rng() % 100);
    return name;
}
}  // namespace

int AddDemoEntries(ScoreStore& store, int count, std::uint32_t seed) {
    if (count <= 0 || store.EntryCount() > 0) return 0;
    const std::string pictureKey = store.PictureKey(RandomBytes(32));
    std::mt19937 rng(seed);
    std::vector<StoredEntry> made;
    const auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    for (int i = 0; i < count; ++i) {
        const DemoBand& band = kBands[static_cast<std::size_t>(i) % kBands.size()];
        EntryUpdate e;
        // Real random identifiers: a demo player is as hard to impersonate as any other.
        e.id = RandomHex(16);
        e.publicName = PublicPictureName(pictureKey, e.id);
        e.name = CleanName(MakeName(rng));
        e.score = std::uniform_int_distribution<std::int64_t>(band.lo, band.hi)(rng);
        e.weapon = static_cast<int>(rng() % kKnives);
        e.avatar = 1 + static_cast<int>(rng() % kBuiltInAvatars);
        made.push_back({e, now - count + i, now / 1'000'000});
    }
    // One transaction for all of them: a post each would wait for its own sync to disk.
    try {
        store.Import({}, [&](BulkSink& sink) {
            for (const auto& e : made) sink.Entry(e);
        });
    } catch (const StoreUnavailable&) {
        throw;
    } catch (const std::runtime_error&) {
        for (const auto& e : made) store.Post(e.entry);  // a store with pictures but no entries
    }
    return count;
}

}  // namespace zest::scores
