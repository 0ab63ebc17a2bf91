// The desktop stand-in for the game-services platform: one local profile (the operating-system
// user), its leaderboards and achievements kept in games.json in the data folder, and the
// platform's screens as overlays over the game.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/prefs/data_file.h"
#include "engine/prefs/write_behind.h"
#include "engine/render/sprite.h"
#include "platform/games.h"
#include "platform/overlay.h"
#include "platform/service_slot.h"

namespace zest::platform {

namespace {
constexpr const char* kFileName = "games.json";
constexpr const char* kWhat = "Game services";
constexpr size_t kMaxFileBytes = 1 << 20;
constexpr int kMaxDepth = 6;  // file → leaderboards → board → player → entry

struct Profile {
    std::string name, id;
};

// The display name is the full name of the user record (its first comma field), else the
// login name; the identifier is the login name, which is unique on this machine.
Profile OperatingSystemUser() {
    Profile p;
    // getpwuid_r stores the strings in buf and points pw at them, so they are copied into
    // std::string before buf goes away. Should the lookup fail, p stays empty and the fallbacks at
    // the end apply.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) {
        std::string login = found->pw_name ? found->pw_name : "";
        std::string gecos = found->pw_gecos ? found->pw_gecos : "";
        // A record of "Full Name,Room 4" gives "Full Name"; without a comma find returns npos and
        // the whole text is kept.
        gecos = gecos.substr(0, gecos.find(','));
        p.name = gecos.empty() ? login : gecos;
        p.id = "local:" + login;
    }
    if (p.name.empty()) p.name = "Player";
    if (p.id == "local:" || p.id.empty()) p.id = "local:player";
    return p;
}
}  // namespace

// All the client's state, held by a shared_ptr so that queued calls and overlay buttons can keep a
// weak_ptr and do nothing once the client is gone. Reports change boards and achievements and set
// dirty; Pump turns dirty into one Save.
struct DesktopGames::Core {
    struct Entry {
        std::string name;
        int64_t value = 0;
    };
    Options options;
    MainThreadQueue queue;
    std::string file;
    Profile profile;
    bool debug = false;
    bool activated = false;
    bool authenticated = false;
    GamesCatalogue catalogue;
    std::map<std::string, std::map<std::string, Entry>> boards;  // board → player id → best entry
    std::map<std::string, double> achievements;                  // id → progress in percent
    bool dirty = false;
    bool unsaved = false;  // the last save failed: what is kept is written again at the end
    datafile::SaveReporter saves{"The leaderboards and achievements"};
    Ref<GameObject> leaderboardScreen, achievementsScreen;
    // Last, so it is gone (its saves finished and reported) before what the reports use.
    datafile::FileWriter writer;

    void Debug(const std::string& line) const {
        if (debug) Log::Info("[games] " + line);
    }
    void Load();
    // Hands the file's text to the writer: behind the frames while writing behind is on, else
    // (or when `now`) written before this returns.
    void Save(bool now = false);
    std::vector<LeaderboardScore> Ranked(const std::string& board) const;
};

// Runs once from the constructor, filling boards and achievements from file. It is all or nothing:
// the first bad value clears both maps, including entries already taken, and sets the file aside,
// so play starts from empty boards.
void DesktopGames::Core::Load() {
    if (file.empty()) return;
    auto damaged = [&](const std::string& why) {
        boards.clear();
        achievements.clear();
        datafile::SetAside(file, why, kWhat);
    };
    // Unreadable files are set aside and repeated keys reported by the reader itself.
    const datafile::JsonFile read = datafile::LoadJson(file, kMaxFileBytes, kMaxDepth, kWhat);
    if (read.status != datafile::Status::Ok) return;
    const nlohmann::json& j = read.doc;
    if (!j.is_object()) return damaged("not a JSON object");
    if (j.contains("leaderboards")) {
        const auto& lbs = j["leaderboards"];
        if (!lbs.is_object()) return damaged("leaderboards that are not an object");
        for (const auto& [board, players] : lbs.items()) {
            if (!players.is_object()) return damaged("a leaderboard that is not an object");
            for (const auto& [id, e] : players.items()) {
                // The order of the tests matters: value is looked up only once it is known to be
                // there. A missing name becomes a null default and so fails is_string, and 12.0 is
                // refused because the parser stores it as a floating-point number.
                if (!e.is_object() || !e.contains("value") || !e["value"].is_number_integer() ||
                    !e.value("name", nlohmann::json()).is_string())
                    return damaged("a leaderboard entry without a name and a whole-number value");
                boards[board][id] = {e["name"].get<std::string>(), e["value"].get<int64_t>()};
            }
        }
    }
    if (j.contains("achievements")) {
        const auto& as = j["achievements"];
        if (!as.is_object()) return damaged("achievements that are not an object");
        for (const auto& [id, v] : as.items()) {
            if (!v.is_number()) return damaged("an achievement progress that is not a number");
            const double p = v.get<double>();
            if (!(p >= 0 && p <= 100)) return damaged("an achievement progress outside 0 to 100");
            achievements[id] = p;
        }
    }
}

void DesktopGames::Core::Save(bool now) {
    // Cleared before the write, not after it, so a report arriving while the writer works marks
    // the data dirty again. A write that fails is remembered in unsaved instead.
    dirty = false;
    if (file.empty()) return;
    nlohmann::json j = {
        {"version", 1}, {"leaderboards", nlohmann::json::object()}, {"achievements", nlohmann::json::object()}};
    for (const auto& [board, players] : boards)
        for (const auto& [id, e] : players) j["leaderboards"][board][id] = {{"name", e.name}, {"value", e.value}};
    for (const auto& [id, p] : achievements) j["achievements"][id] = p;
    // The name comes from the user record, which need not be UTF-8: replaced, never a throw.
    std::string text = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    auto done = [this](const datafile::WriteResult& w) {
        unsaved = !w.ok;
        if (w.ok)
            saves.Succeeded(file);
        else
            saves.Failed(file, w.Describe());
    };
    if (now)
        writer.WriteNow(file, std::move(text), std::move(done));
    else
        writer.Write(file, std::move(text), std::move(done));
}

// Ranks are worked out on every call and never stored. The map yields players by id and the sort
// is stable, so equal scores stay in id order: 50, 40, 40, 30 get ranks 1, 2, 2, 4. An unknown
// board gives an empty list and is not created, as find is used.
std::vector<LeaderboardScore> DesktopGames::Core::Ranked(const std::string& board) const {
    std::vector<LeaderboardScore> out;
    auto it = boards.find(board);
    if (it == boards.end()) return out;
    for (const auto& [id, e] : it->second) out.push_back({id, e.value, 0});
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.value > b.value; });
    // Equal scores share a rank, the next one counts the places taken.
    for (size_t i = 0; i < out.size(); ++i)
        out[i].rank = (i > 0 && out[i].value == out[i - 1].value) ? out[i - 1].rank : int(i) + 1;
    return out;
}

// ------------------------------------------------------------------ overlays

namespace {

using Weak = std::weak_ptr<DesktopGames::Core>;

// A comma goes before a digit when the count of digits from it to the end is a multiple of three:
// in 1234567 that holds at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567.
std::string Thousands(int64_t v) {
    std::string digits = std::to_string(v < 0 ? -v : v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return v < 0 ? "-" + out : out;
}

void Row(Scene& s, GameObject& panel, const std::string& name, float y, float height, const std::string& left,
         const std::string& right, int size, Color color) {
    Text& l = overlay::Label(overlay::Node(s, panel, name + "Name", {-15, y}, {370, height}), left, size, color);
    l.align = Text::Align::Left;
    l.outlineWidth = 0;
    Text& r = overlay::Label(overlay::Node(s, panel, name + "Value", {140, y}, {130, height}), right, size, color);
    r.align = Text::Align::Right;
    r.outlineWidth = 0;
}

}  // namespace

// Declared ahead because the leaderboard's button opens this screen, which is defined further
// down.
static void OpenAchievements(const std::shared_ptr<DesktopGames::Core>& core);

// Builds the whole overlay from the data as it is now; scores kept later show up only when it is
// opened again. Nothing happens without an active scene.
static void OpenLeaderboard(const std::shared_ptr<DesktopGames::Core>& core) {
    if (core->leaderboardScreen) return;  // already up
    Scene* s = Scene::Active();
    if (!s) return;
    ServiceScreen& screen = overlay::Open(*s, "GamesLeaderboard");
    GameObject& root = screen.gameObject();
    GameObject& panel = overlay::Node(*s, root, "GamesLeaderboardPanel", {0, 0}, {500, 820});
    panel.AddComponent<Image>().sprite = Sprites::Get("panel");
    overlay::Node(*s, panel, "GamesLeaderboardIcon", {0, 335}, {80, 80}).AddComponent<Image>().sprite =
        Sprites::Get("icon_trophy");
    overlay::Label(overlay::Node(*s, panel, "GamesLeaderboardTitle", {0, 265}, {460, 60}), "LEADERBOARD", 44,
                   overlay::kGold);

    // y is the running height for the next line: a board title takes 44, a row 38, and drawing
    // stops below -170 to leave room for the buttons. A single board has its title at 205 and rows
    // from 161 down to -143, nine at most.
    float y = 205;
    if (!core->authenticated) {
        overlay::Label(overlay::Node(*s, panel, "GamesLeaderboardMessage", {0, 60}, {440, 160}),
                       "You are not signed in.\nScores are kept only\nfor a signed-in player.", 24, overlay::kInk)
            .outlineWidth = 0;
    } else {
        // The boards the game named first, in its order, then any others kept.
        std::vector<std::pair<std::string, std::string>> shown;
        for (const auto& e : core->catalogue.leaderboards) shown.emplace_back(e.id, e.name);
        for (const auto& board : core->boards) {
            const std::string& id = board.first;  // clang 14 lambdas cannot capture structured bindings
            if (std::none_of(shown.begin(), shown.end(), [&](const auto& p) { return p.first == id; }))
                shown.emplace_back(id, id);
        }
        int rows = 0;
        for (size_t b = 0; b < shown.size() && y > -170; ++b) {
            overlay::Label(overlay::Node(*s, panel, "GamesBoard" + std::to_string(b), {0, y}, {440, 40}),
                           shown[b].second, 28, overlay::kInk)
                .outlineWidth = 0;
            y -= 44;
            for (const LeaderboardScore& e : core->Ranked(shown[b].first)) {
                if (y < -170) break;
                // Ranked took its ids from this same board, so both lookups find existing entries
                // and [] adds nothing.
                const auto& entry = core->boards[shown[b].first][e.userID];
                const bool me = e.userID == core->profile.id;
                Row(*s, panel, "GamesRow" + std::to_string(rows++), y, 34, std::to_string(e.rank) + ".  " + entry.name,
                    Thousands(e.value), 24, me ? Color::Hex(0xC2410C) : overlay::kInk);
                y -= 38;
            }
        }
        // rows counts across all boards, so this appears only when no board had a score; titles
        // already drawn push it down, to 121 after one empty board.
        if (rows == 0)
            overlay::Label(overlay::Node(*s, panel, "GamesLeaderboardMessage", {0, y - 40}, {440, 100}),
                           "No scores yet.\nComplete a level to post yours!", 24, overlay::kInk)
                .outlineWidth = 0;
    }
    // The overlay is opened in the scene and may outlast the client; a strong pointer would keep
    // the client's state alive after its destructor.
    Weak weak = core;
    screen.actions["ShowAchievements"] = [weak] {
        auto c = weak.lock();
        if (!c) return;
        // The function is copied first, so a route that sets a new catalogue does not destroy the
        // function being run. It is read at the press, not when the screen was built.
        if (auto route = c->catalogue.showAchievements)
            route();
        else
            OpenAchievements(c);
    };
    screen.actions["Close"] = [&screen] { screen.Close(); };
    screen.onBack = screen.actions["Close"];
    overlay::ActionButton(screen, panel, "GamesAchievementsButton", "ACHIEVEMENTS", {0, -232}, {340, 84},
                          "ShowAchievements");
    overlay::ActionButton(screen, panel, "GamesLeaderboardClose", "CLOSE", {0, -322}, {240, 70}, "Close",
                          "button_pink");
    core->leaderboardScreen = Ref<GameObject>(&root);
}

static void OpenAchievements(const std::shared_ptr<DesktopGames::Core>& core) {
    if (core->achievementsScreen) return;
    Scene* s = Scene::Active();
    if (!s) return;
    ServiceScreen& screen = overlay::Open(*s, "GamesAchievements");
    GameObject& root = screen.gameObject();
    GameObject& panel = overlay::Node(*s, root, "GamesAchievementsPanel", {0, 0}, {510, 910});
    panel.AddComponent<Image>().sprite = Sprites::Get("panel");
    overlay::Label(overlay::Node(*s, panel, "GamesAchievementsTitle", {0, 376}, {470, 56}), "ACHIEVEMENTS", 40,
                   overlay::kGold);

    std::vector<GamesCatalogue::Entry> list = core->catalogue.achievements;
    if (list.empty())  // the game named none: what is kept, by identifier
        for (const auto& [id, p] : core->achievements) list.push_back({id, id});
    int unlocked = 0;
    float y = 302;
    // The loop runs over the full list even when rows no longer fit, because unlocked counts them
    // all. From 302 in steps of 26, entries 0 to 23 are drawn; the next would be at -322 and is
    // only counted.
    for (size_t i = 0; i < list.size(); ++i) {
        auto it = core->achievements.find(list[i].id);
        const double p = it == core->achievements.end() ? 0 : it->second;
        const bool done = p >= 100;
        unlocked += done ? 1 : 0;
        // Rounded down, so 99.9 reads 99% and not 100% while still locked; progress above 0 shows
        // a percentage even when that is 0%.
        std::string state = done ? "UNLOCKED" : p > 0 ? std::to_string(int(std::floor(p))) + "%" : "locked";
        if (y > -320)
            Row(*s, panel, "GamesAchievement" + std::to_string(i), y, 26, list[i].name, state, 18,
                done ? Color::Hex(0xC2410C) : Color(0.35f, 0.33f, 0.42f, 1));
        y -= 26;
    }
    overlay::Label(overlay::Node(*s, panel, "GamesAchievementsCount", {0, 336}, {470, 34}),
                   core->authenticated ? std::to_string(unlocked) + " of " + std::to_string(list.size()) + " unlocked"
                                       : std::string("Not signed in: nothing is unlocked"),
                   22, overlay::kInk)
        .outlineWidth = 0;
    screen.actions["Close"] = [&screen] { screen.Close(); };
    screen.onBack = screen.actions["Close"];
    overlay::ActionButton(screen, panel, "GamesAchievementsClose", "CLOSE", {0, -368}, {240, 66}, "Close",
                          "button_pink");
    core->achievementsScreen = Ref<GameObject>(&root);
}

// ------------------------------------------------------------------ DesktopGames

DesktopGames::Options& DesktopGamesDefaults() {
    // Made on first use and shared by reference. The client copies it when constructed, so changes
    // reach only clients made afterwards.
    static DesktopGames::Options options;
    return options;
}

DesktopGames::DesktopGames() : DesktopGames(DesktopGamesDefaults()) {}

DesktopGames::DesktopGames(Options options) : core_(std::make_shared<Core>()) {
    core_->options = std::move(options);
    // The user record is read if either text is missing, and each text falls back on its own: a
    // given userName with an empty userId keeps the name and takes the id from the system.
    Profile os = (core_->options.userName.empty() || core_->options.userId.empty()) ? OperatingSystemUser() : Profile{};
    core_->profile.name = core_->options.userName.empty() ? os.name : core_->options.userName;
    core_->profile.id = core_->options.userId.empty() ? os.id : core_->options.userId;
    const std::string dir = core_->options.dataDir.empty() ? Application::dataDir() : core_->options.dataDir;
    if (!dir.empty()) core_->file = (std::filesystem::path(dir) / kFileName).string();
    core_->Load();
}

DesktopGames::~DesktopGames() {
    // The last chance to keep what changed, or what a failed save left unwritten: on disk before
    // this returns (the workers may already be gone at exit).
    core_->writer.Finish();
    // Finish has run first so that the result of a write under way is in unsaved before it is
    // tested here.
    if (core_->dirty || core_->unsaved) core_->Save(/*now=*/true);
}

void DesktopGames::SetDebugLogging(bool on) { core_->debug = on; }

void DesktopGames::Activate() {
    core_->activated = true;
    core_->Debug("activated as the social platform");
}

// The answer comes from Pump once signInSeconds have passed; until then IsAuthenticated stays as
// it was. The task holds the core weakly, since the core owns the queue and a strong pointer would
// form a cycle.
void DesktopGames::Authenticate(SignInCompletion onResult) {
    Weak weak = core_;
    core_->Debug("signing in " + core_->profile.name);
    core_->queue.Post(
        [weak, onResult = std::move(onResult)] {
            auto c = weak.lock();
            if (!c) return;
            c->authenticated = !c->options.signedOut;
            c->Debug(c->authenticated ? "signed in" : "the player stayed signed out");
            if (onResult) onResult(c->authenticated ? SignInStatus::Success : SignInStatus::Canceled);
        },
        core_->options.signInSeconds);
}

bool DesktopGames::IsAuthenticated() const { return core_->authenticated; }
std::string DesktopGames::UserName() const { return core_->authenticated ? core_->profile.name : std::string(); }
std::string DesktopGames::UserId() const { return core_->authenticated ? core_->profile.id : std::string(); }

void DesktopGames::ReportScore(int64_t score, const std::string& leaderboardId, ReportCompletion onDone) {
    Weak weak = core_;
    core_->queue.Post(
        [weak, score, leaderboardId, onDone = std::move(onDone)] {
            auto c = weak.lock();
            if (!c) return;
            // The signed-in state is checked at delivery, not at the request. With the default
            // delays, a score sent together with Authenticate falls due at 0.15 s, before sign-in
            // at 0.4 s, and is refused; sent 0.3 s later it falls due at 0.45 s and is kept.
            bool ok = c->authenticated && !leaderboardId.empty();
            if (ok) {
                auto& players = c->boards[leaderboardId];
                auto it = players.find(c->profile.id);
                // An entry is written for a first score, a better one or a changed profile name. A
                // lower score under the same name changes nothing, yet still reports success.
                if (it == players.end() || score > it->second.value || it->second.name != c->profile.name) {
                    Core::Entry& e = players[c->profile.id];
                    e.name = c->profile.name;
                    // Inserting into a std::map leaves iterators valid, so it still tells a new
                    // entry from an old one. If 500 is kept and 300 arrives under a new name, the
                    // name changes and 500 stays.
                    e.value = it == players.end() ? score : std::max(score, e.value);
                    c->dirty = true;
                }
            }
            c->Debug("score " + std::to_string(score) + " to " + leaderboardId + (ok ? ": kept" : ": refused"));
            if (onDone) onDone(ok);
        },
        core_->options.reportSeconds);
}

void DesktopGames::ReportProgress(const std::string& achievementId, double percent, ReportCompletion onDone) {
    Weak weak = core_;
    core_->queue.Post(
        [weak, achievementId, percent, onDone = std::move(onDone)] {
            auto c = weak.lock();
            if (!c) return;
            const bool ok = c->authenticated && !achievementId.empty() && std::isfinite(percent);
            if (ok) {
                // A report of 150 is kept as 100 and -5 counts as 0, so stored values stay in the
                // range Load accepts. NaN and infinity were refused above; clamp would pass NaN
                // through.
                const double p = std::clamp(percent, 0.0, 100.0);
                // A first report creates the entry at 0, so a report of 0 leaves it in memory
                // without marking anything to save.
                double& kept = c->achievements[achievementId];
                if (p > kept) {
                    kept = p;
                    c->dirty = true;
                }
            }
            c->Debug("progress of " + achievementId + (ok ? ": kept" : ": refused"));
            if (onDone) onDone(ok);
        },
        core_->options.reportSeconds);
}

void DesktopGames::LoadScores(const std::string& leaderboardId, ScoresCompletion onLoaded) {
    Weak weak = core_;
    core_->queue.Post(
        [weak, leaderboardId, onLoaded = std::move(onLoaded)] {
            auto c = weak.lock();
            if (!c) return;
            std::vector<LeaderboardScore> scores;
            if (c->authenticated) scores = c->Ranked(leaderboardId);
            if (onLoaded) onLoaded(scores);
        },
        core_->options.reportSeconds);
}

void DesktopGames::ShowLeaderboardUI() { OpenLeaderboard(core_); }
void DesktopGames::ShowAchievementsUI() { OpenAchievements(core_); }
// An open overlay keeps the lists it was built with, but its achievements button reads the new
// showAchievements.
void DesktopGames::SetCatalogue(GamesCatalogue catalogue) { core_->catalogue = std::move(catalogue); }

// Finished writes are polled first, then due tasks run, and only then is dirty tested, so what
// those tasks changed is handed to the writer in this same frame.
void DesktopGames::Pump(float dt) {
    core_->writer.Poll();
    core_->queue.Advance(dt);
    // Everything a level completion reported arrives in one frame: one write for all of it.
    if (core_->dirty) core_->Save();
}

const std::string& DesktopGames::dataFile() const { return core_->file; }
double DesktopGames::progress(const std::string& achievementId) const {
    auto it = core_->achievements.find(achievementId);
    return it == core_->achievements.end() ? 0 : it->second;
}
bool DesktopGames::debugLogging() const { return core_->debug; }
bool DesktopGames::activated() const { return core_->activated; }

GamesClient& CurrentGames() { return ServiceSlot<GamesClient, DesktopGames>::Current(); }
void SetGames(std::unique_ptr<GamesClient> games) { ServiceSlot<GamesClient, DesktopGames>::Set(std::move(games)); }

}  // namespace zest::platform
