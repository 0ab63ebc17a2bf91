#pragma once
// The one storage interface of the score service. The HTTP front validates every value before it
// gets here; an implementation only has to store and read back, with parameterised SQL.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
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

// A score is the level a player has reached. The range is bounded so that a rank, read from the
// per-score counts, costs the same whatever the number of players.
inline constexpr std::int64_t kMaxScore = 100'000;

// An entry as it is kept, for moving a whole store: `reached` and `updated` are the database's
// clock (microseconds and seconds since 1970), read back unchanged.
struct StoredEntry {
    EntryUpdate entry;
    std::int64_t reached = 0;
    std::int64_t updated = 0;
};

struct StoredPicture {
    std::string id;
    std::string publicName;
    std::string jpeg;
    std::int64_t updated = 0;
};

// Receives a whole store, entries in their order of arrival and then the pictures.
class BulkSink {
public:
    virtual ~BulkSink() = default;
    virtual void Entry(const StoredEntry& e) = 0;
    virtual void Picture(const StoredPicture& p) = 0;
};

// The database could not be reached in time: the request gets an empty reply, and a later one
// is tried again.
class StoreUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fills in the ranks of a page in order, the first row's given: rows of equal score share a
// rank, and a later row is one more than the rows above it on the board.
void RankPage(std::vector<PageRow>& rows, std::int64_t firstRank);

class ScoreStore {
public:
    virtual ~ScoreStore() = default;

    // The key for public picture names: made once from `fresh` and kept with the data, so names
    // stay the same across restarts. Later calls return the stored key and ignore `fresh`.
    virtual std::string PictureKey(const std::string& fresh) = 0;

    // One entry per identifier, updated in place, committed durably before this returns. The
    // moment a score was reached (the database's clock) is kept while the posted score stays the
    // same, so ties go to whoever got there first; a re-post of the same score changes nothing
    // but the name, knife and avatar.
    virtual void Post(const EntryUpdate& entry) = 0;

    // One order for every page: score descending, then the moment it was reached, then the
    // order in which the entries were first made. At most `limit` rows.
    virtual std::vector<PageRow> Page(const Band& band, int limit) = 0;

    virtual std::optional<OwnEntry> Own(const std::string& id) = 0;

    // The picture belongs to the identifier whether or not its entry exists yet.
    virtual void PutPicture(const std::string& id, const std::string& publicName, const std::string& jpeg) = 0;

    // Finds a picture by its public name first, then by identifier. Public names are looked up
    // first so that nobody can register an identifier equal to someone else's public name and
    // take over the picture served under it.
    virtual std::optional<std::string> Picture(const std::string& name) = 0;

    virtual std::int64_t EntryCount() = 0;

    // Fills an EMPTY store in one transaction (throws when it holds entries or pictures):
    // `pictureKey` when not empty, then whatever `feed` hands the sink, entries keeping the
    // order they come in. For moving a store and for generating large boards.
    virtual void Import(const std::string& pictureKey, const std::function<void(BulkSink&)>& feed) = 0;

    // The whole store into `sink`, entries in page order's last tie-break (first made first).
    // Returns the picture key, empty when none was made yet.
    virtual std::string Export(BulkSink& sink) = 0;

    // True when the per-score counts agree with the entries (a check for tests and operators;
    // it reads the whole table).
    virtual bool CountsMatchEntries() = 0;
};

}  // namespace zest::scores
