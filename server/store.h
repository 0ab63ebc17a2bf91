#pragma once
// The one storage interface of the score service. The HTTP front validates every value before it
// gets here; an implementation only has to store and read back, with parameterised SQL.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zest::scores {

// What a post writes. `publicName` is the picture name readers see instead of the identifier.
struct EntryUpdate {
    std::string id;
    std::string publicName;
    std::string name;
    std::int64_t score = 0;
    int weapon = 0;
    int avatar = 0;
};

struct PageRow {
    std::int64_t rank = 0;  // 1 + entries with a higher score
    std::string name;
    std::int64_t score = 0;
    int weapon = 0;
    int avatar = 0;
    std::string publicName;
};

struct OwnEntry {
    std::string name;
    std::int64_t score = 0;
    std::int64_t rank = 0;
    int avatar = 0;
};

// A score band: minScore <= score < maxScore, each bound only when present.
struct Band {
    std::optional<std::int64_t> minScore;
    std::optional<std::int64_t> maxScore;
};

class ScoreStore {
public:
    virtual ~ScoreStore() = default;

    // The key for public picture names: made once from `fresh` and kept with the data, so names
    // stay the same across restarts. Later calls return the stored key and ignore `fresh`.
    virtual std::string PictureKey(const std::string& fresh) = 0;

    // One entry per identifier, updated in place. The moment a score was reached is kept while
    // the posted score stays the same, so ties go to whoever got there first.
    virtual void Post(const EntryUpdate& entry) = 0;

    // Best first, ties by who reached the score first; at most `limit` rows.
    virtual std::vector<PageRow> Page(const Band& band, int limit) = 0;

    virtual std::optional<OwnEntry> Own(const std::string& id) = 0;

    // The picture belongs to the identifier whether or not its entry exists yet.
    virtual void PutPicture(const std::string& id, const std::string& publicName, const std::string& jpeg) = 0;

    // Finds a picture by its public name first, then by identifier. Public names are looked up
    // first so that nobody can register an identifier equal to someone else's public name and
    // take over the picture served under it.
    virtual std::optional<std::string> Picture(const std::string& name) = 0;

    virtual std::int64_t EntryCount() = 0;
};

}  // namespace zest::scores
