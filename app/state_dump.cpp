/*
 * Builds one JSON document from a scene and the game's global state, and writes it to a file.
 * DumpState gathers the scene's clock, the play counters, the static fields of Modules, the
 * preferences, the game manager's fields and an entry per object, while small helpers turn
 * references into plain values: an object into its path, a sprite into its name. Everything is
 * taken as it stands at the call, so the caller picks the moment: a script's dump step during
 * play, or RunGame after its last frame.
 */
#include "app/state_dump.h"

#include <fstream>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/prefs/prefs.h"
#include "engine/render/graphic.h"
#include "engine/ui/ui.h"
#include "play/game_manager.h"
#include "play/stats.h"
#include "state/modules.h"

namespace zest::app {

using game::Modules;
using nlohmann::json;

namespace {

// An empty reference becomes JSON null, so the key is still there for a reader to find. Both arms
// are wrapped in json because ?: needs one common type.
json PathOf(const GameObject* g) { return g ? json(g->Path()) : json(nullptr); }
json PathOf(const Ref<GameObject>& r) { return PathOf(r.get()); }
template <class T>
json PathOfComponent(const Ref<T>& r) {
    // A component is known by the path of the object it sits on, so two components on one object
    // read the same.
    return r ? json(r->gameObject().Path()) : json(nullptr);
}
json SpriteName(const SpriteRef& s) { return s ? json(s->name()) : json(nullptr); }

json Paths(const std::vector<Ref<GameObject>>& v) {
    // Starting from json::array() makes an empty list print as [], where a default json would
    // print null. Empty references keep their place as null, so positions match the source list.
    json a = json::array();
    for (auto& r : v) a.push_back(PathOf(r));
    return a;
}
json SpriteNames(const std::vector<SpriteRef>& v) {
    json a = json::array();
    for (auto& s : v) a.push_back(SpriteName(s));
    return a;
}
json Ladder(const std::vector<game::IndexLevelFruits>& v) {
    json a = json::array();
    for (auto& e : v) a.push_back({{"index", e.index}, {"level", e.level}, {"boxShow", PathOf(e.boxShow)}});
    return a;
}

// Keys repeat the member names letter for letter, so a reader must look up listFriuts and
// effectExlosion with these spellings. The fields are static in Modules, which is why no scene is
// passed.
json ModulesJson() {
    json m;
    m["listFriuts"] = Paths(Modules::listFriuts);
    m["listBooms"] = Paths(Modules::listBooms);
    m["listIndexFruits"] = Ladder(Modules::listIndexFruits);
    m["listIndexBooms"] = Ladder(Modules::listIndexBooms);
    json cocktails = json::array();
    for (auto& c : Modules::listLevelCocktail)
        cocktails.push_back({{"level", c.level}, {"listCocktail", SpriteNames(c.listCocktail)}});
    m["listLevelCocktail"] = cocktails;
    json badges = json::array();
    for (auto& b : Modules::listLevelBadge) badges.push_back({{"level", b.level}, {"badge", SpriteName(b.badge)}});
    m["listLevelBadge"] = badges;
    m["barCocktail"] = PathOf(Modules::barCocktail);
    m["boxCocktail"] = PathOf(Modules::boxCocktail);
    m["barXSpeed"] = PathOf(Modules::barXSpeed);
    m["boxFailed"] = PathOf(Modules::boxFailed);
    m["myBadge"] = PathOf(Modules::myBadge);
    m["boxShowVideo"] = PathOf(Modules::boxShowVideo);
    m["fbShareReward"] = PathOf(Modules::fbShareReward);
    m["playWow"] = PathOf(Modules::playWow);
    m["effectExlosion"] = PathOf(Modules::effectExlosion);

    m["TotalFruit"] = Modules::TotalFruit;
    m["xSpeed"] = Modules::xSpeed;
    m["timeChangeBG"] = Modules::timeChangeBG;
    m["countTimeChangeBG"] = Modules::countTimeChangeBG;
    m["timePlayWow"] = Modules::timePlayWow;
    m["countPlayWow"] = Modules::countPlayWow;
    m["typeReward"] = Modules::typeReward;
    m["timeWatchAdAllow"] = Modules::timeWatchAdAllow;
    m["countTimeAdAllow"] = Modules::countTimeAdAllow;
    m["countTimeRebornCoin"] = Modules::countTimeRebornCoin;
    m["knifeName"] = Modules::knifeName;
    m["knifeCost"] = Modules::knifeCost;
    m["listCocktailNow"] = SpriteNames(Modules::listCocktailNow);
    m["cocktailNext"] = SpriteName(Modules::cocktailNext);
    m["processCocktail"] = Modules::processCocktail;
    m["endProcess"] = Modules::endProcess;
    m["oldIndexFinal"] = Modules::oldIndexFinal;
    m["firstTime"] = Modules::firstTime;
    m["oldIndexBadge"] = Modules::oldIndexBadge;
    m["firstTimeBadge"] = Modules::firstTimeBadge;

    m["indexAvatar"] = Modules::indexAvatar;
    m["useMyAvatar"] = Modules::useMyAvatar;
    m["imageAvatar"] = SpriteName(Modules::imageAvatar);

    m["requestTime"] = Modules::requestTime;
    m["maxTime"] = Modules::maxTime;
    m["maxScoreGet"] = Modules::maxScoreGet;
    m["linkGetMyScore"] = Modules::linkGetMyScore;
    m["linkGetScores"] = Modules::linkGetScores;
    m["linkPostScore"] = Modules::linkPostScore;
    m["linkPostAvatar"] = Modules::linkPostAvatar;
    m["linkGetAvatar"] = Modules::linkGetAvatar;
    m["linkIconGame"] = Modules::linkIconGame;
    m["linkStoreNow"] = Modules::linkStoreNow;
    return m;
}

json GameManagerJson(const game::GameManager& gm) {
    json g;
    g["ScoreCount"] = gm.ScoreCount;
    g["SliderValue"] = gm.SliderValue();
    // A missing slider is written as 0, which reads the same as a slider standing at 0.
    g["displayedLevelBar"] = gm.LevelSlider ? gm.LevelSlider->value() : 0.f;
    g["indexBGNow"] = gm.indexBGNow();
    // Null has two causes here: no background, or a background without a sprite.
    g["background"] = gm.background ? SpriteName(gm.background->sprite) : json(nullptr);
    g["activeFruitCont"] = PathOf(gm.activeFruitCont);
    // A missing panel reads false, just like an inactive one; the && also keeps an empty reference
    // from being followed.
    g["panels"] = {{"LevComp", gm.LevComp && gm.LevComp->activeInHierarchy()},
                   {"GameOver", gm.GameOver && gm.GameOver->activeInHierarchy()},
                   {"ExitMen", gm.ExitMen && gm.ExitMen->activeInHierarchy()},
                   {"QuitGame", gm.QuitGame && gm.QuitGame->activeInHierarchy()}};
    return g;
}

}  // namespace

json DumpState(const Scene& scene) {
    // This json type keeps object keys sorted, so the file lists them alphabetically and not in
    // the order they are set below.
    json out;
    out["time"] = scene.time.timeSinceLevelLoad;
    // The clock that script times and --stats-every intervals are measured against, so this is the
    // value to compare with a script's 'at'.
    out["unscaledTime"] = scene.time.unscaledTimeSinceLevelLoad;
    out["clockHeld"] = scene.time.held();
    out["frame"] = scene.time.frameCount;
    const game::PlayStats& st = game::PlayStats::Get();
    out["stats"] = {{"throws", st.throws},           {"cuts", st.cuts},
                    {"misses", st.misses},           {"bombs", st.bombs},
                    {"drinks", st.drinks},           {"levelsCompleted", st.levelsCompleted},
                    {"coinsBanked", st.coinsBanked}, {"attemptsFailed", st.attemptsFailed},
                    {"timeOuts", st.timeOuts}};
    out["modules"] = ModulesJson();
    out["prefs"] = Prefs::ToJson();
    // With no manager in the scene the key is left out altogether, not set to null, so a reader
    // must test for it.
    if (auto* gm = scene.FindObjectOfType<game::GameManager>(true)) out["gameManager"] = GameManagerJson(*gm);
    json objects = json::array();
    for (GameObject* g : scene.AllObjects()) {
        // Objects already marked destroyed stay out of the list.
        if (g->destroyed()) continue;
        json o{{"path", g->Path()}, {"active", g->activeInHierarchy()}, {"tag", g->tag}};
        if (auto* t = g->GetComponent<Text>()) o["text"] = t->text;
        // An Image wins over a SpriteRenderer: the second is looked at only when the object has no
        // Image, so 'sprite' has a single source. The keys text, sprite, fill and value appear
        // only where they apply.
        if (auto* img = g->GetComponent<Image>()) {
            if (img->sprite) o["sprite"] = img->sprite->name();
            if (img->fillMethod != Image::Fill::None) o["fill"] = img->fillAmount;
        } else if (auto* sr = g->GetComponent<SpriteRenderer>()) {
            if (sr->sprite) o["sprite"] = sr->sprite->name();
        }
        if (auto* s = g->GetComponent<Slider>()) o["value"] = s->value();
        objects.push_back(std::move(o));
    }
    out["objects"] = std::move(objects);
    return out;
}

bool WriteStateDump(const Scene& scene, const std::string& path) {
    // Opening the stream empties an existing file, so a dump to the same path replaces the earlier
    // one.
    std::ofstream f(path);
    if (!f) {
        Log::Error("Could not write the state dump to " + path);
        return false;
    }
    // The replace handler puts U+FFFD where a string is not valid UTF-8. The default handler
    // throws instead, and one bad name or text would then cost the whole dump.
    f << DumpState(scene).dump(2, ' ', false, json::error_handler_t::replace) << '\n';
    return bool(f);
}

}  // namespace zest::app
