/*
 * Builds test pictures, starts the game against a scripted score service, and turns the scene into
 * plain values that tests can compare. SetUp prepares the service first, and Launch then points
 * the game at it before the scene loads; the other helpers need the harness that Launch makes.
 * Waiting steps frames while watching the wall clock, because replies come over a real socket and
 * not in scene time.
 */
#include "tests/online/online_fixture.h"

#include <SDL.h>

#include "engine/web/web.h"

namespace zest::test {

namespace {

// Takes over the surface and frees it, so callers must not use it afterwards.
std::string Encode(SDL_Surface* s) {
    auto bytes = EncodeJpeg(s, 90);
    SDL_FreeSurface(s);
    return std::string(bytes.begin(), bytes.end());
}

std::string SpriteName(const Image* img) { return img && img->sprite ? img->sprite->name() : ""; }

}  // namespace

std::string SolidJpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, r, g, b, 255));
    return Encode(s);
}

std::string CornerJpeg(int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 0, 0, 255, 255));
    // Surface rows count from the top, so the lower-left corner starts at h - 128: for 200 by 300
    // that is y = 172. Both sides need to be at least 128 for a full corner.
    SDL_Rect corner{0, h - 128, 128, 128};
    SDL_FillRect(s, &corner, SDL_MapRGBA(s->format, 255, 0, 0, 255));
    return Encode(s);
}

// "Done" lets a refresh go on to its reads and "null" means no data, so a test sets just the
// replies it cares about.
void OnlineTest::SetUp() {
    svc_ = std::make_unique<FakeScoreService>();
    svc().Reply("PostScore.php", "Done");
    svc().Reply("GetMyScore.php", "null");
    svc().Reply("GetScore.php", "null");
}

void OnlineTest::Launch(std::function<void()> prepare, std::string root) {
    if (!svc_) svc_ = std::make_unique<FakeScoreService>();
    if (root.empty()) root = svc_->root();
    Harness::Setup setup;
    // The captures are copies because the harness runs this later. The root is set before the
    // modules start from the settings, and prepare comes last so that it can use the modules.
    setup.beforeScene = [root, prepare] {
        game::Settings::Current().scoreRootUrl = root;
        game::Modules::Initialize(game::Settings::Current());
        if (prepare) prepare();
    };
    harness_ = std::make_unique<Harness>(setup);
}

game::LeadBoard& OnlineTest::board() { return *Find(kBoard)->GetComponent<game::LeadBoard>(); }

// The condition is tested before the clock and before any frame, so one that already holds returns
// true without moving the scene.
bool OnlineTest::RunUntil(const std::function<bool()>& done, double realSeconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        h().Frames(1);
    }
    return true;
}

bool OnlineTest::SawRequests(const std::string& path, size_t n, double realSeconds) {
    return RunUntil([&] { return svc().received(path).size() >= n; }, realSeconds);
}

void OnlineTest::OpenBoard() {
    // Open already: closed first, as the player would before opening it again.
    if (Shown(kBoard)) {
        board().ButtonCloseClick();
        h().Frames(1);
    }
    h().Frames(2);
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_TRUE(h().Click(kOpenButton));
    h().Frames(1);
    ASSERT_TRUE(Shown(kBoard));
}

void OnlineTest::SettleBoard() {
    auto landed = [&] {
        size_t pages = 0;
        // The bool adds 0 or 1, so the top card's read without minScore is not counted.
        for (auto& r : svc().received("GetScore.php")) pages += r.Has("minScore");
        return pages >= 4 && !svc().received("GetMyScore.php").empty() && Web::inFlight() == 0;
    };
    ASSERT_TRUE(RunUntil(landed));
    h().Frames(3);  // a chained request starts at the frame after its reply
    // Nothing in flight can also be the gap between a reply and the request it leads to, hence the
    // second wait after three frames.
    ASSERT_TRUE(RunUntil(landed));
}

std::string OnlineTest::TextAt(const std::string& path) {
    GameObject* g = Find(path);
    auto* t = g ? g->GetComponent<Text>() : nullptr;
    return t ? t->text : "<none>";
}

bool OnlineTest::Shown(const std::string& path) {
    GameObject* g = Find(path);
    return g && g->activeInHierarchy();
}

std::vector<OnlineTest::Row> OnlineTest::Rows(char page) {
    std::vector<Row> out;
    GameObject* list = Find(PagePath(page));
    if (!list) return out;
    // Child 0 is the page's heading; rows start at 1 with the template.
    for (int i = 1; i < list->childCount(); ++i) {
        GameObject* row = list->GetChild(i);
        // Looks at the row's own active flag, so rows are listed even while the lists around them
        // are hidden by the loading state.
        if (!row || !row->activeSelf() || row->destroyed()) continue;
        Row r;
        GameObject* avatar = row->GetChild(0);
        r.background = SpriteName(avatar->GetComponent<Image>());
        r.crown = avatar->GetChild(1)->activeSelf();
        r.disc = avatar->GetChild(2)->activeSelf();
        r.picture = SpriteName(avatar->GetChild(0)->GetChild(0)->GetComponent<Image>());
        for (auto& c : avatar->children())
            if (c->name == "BGIndex") r.number = c->GetChild(0)->GetComponent<Text>()->text;
        for (auto& c : row->children()) {
            if (c->name == "Name") r.name = c->GetComponent<Text>()->text;
            if (c->name == "Score") r.score = c->GetComponent<Text>()->text;
            if (c->name == "Weapon") r.weapon = SpriteName(c->GetComponent<Image>());
            if (c->name == "Badge") r.badge = SpriteName(c->GetComponent<Image>());
        }
        out.push_back(r);
    }
    return out;
}

}  // namespace zest::test
