#include "app/game.h"

#include <SDL.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <future>
#include <iterator>
#include <string>

#include "engine/audio/audio.h"
#include "engine/core/application.h"
#include "engine/core/background.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/input/input.h"
#include "engine/prefs/prefs.h"
#include "engine/prefs/write_behind.h"
#include "engine/render/graphic.h"
#include "engine/render/particles.h"
#include "engine/render/sprite.h"
#include "engine/ui/ui.h"
#include "engine/web/web_dispatch.h"
#include "platform/ads.h"
#include "platform/main_queue.h"
#include "platform/picker.h"
#include "play/game_manager.h"
#include "scene/sounds.h"
#include "state/encrypted_prefs.h"
#include "state/modules.h"

namespace zest::app {

Game::Game() = default;

Game::~Game() {
    Shutdown();
    scene_.reset();
    if (!sdlStarted_) return;
    if (AudioSystem::leavingDeviceToProcessExit())
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);  // audio: to the exit
    else
        SDL_Quit();
}

namespace {
// Pictures are large blocks made and freed on the worker threads while the game loads. Left to
// its own devices the allocator raises its threshold for mapping blocks of their own as soon as
// one such block is freed, and from then on serves them from heaps that keep freed pages
// resident; a fixed threshold gives every picture its own mapping, returned when it is freed.
// And it gives each of a dozen threads (workers, drawing helpers, sound, network) a heap of its
// own, each holding its own freed pieces between pages still in use: four heaps shared among
// them hold 0.5-0.8 MB less through an hour of play, with no frame or start-up slower that
// could be measured.
void KeepHeapsCompact() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_ARENA_MAX, 4);
#endif
}

// Hands the pages of freed blocks back to the system: after loading (a rasterizer's working
// buffers), and now and then in play. A fraction of a millisecond on a worker.
void ReturnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Lets go of these pictures' pixels and leaves them out of the background sweep from now on;
// false while a worker is making one of them at this moment (ask again on a later frame).
bool LetGo(const std::vector<SpriteRef>& sprites) {
    bool all = true;
    for (const SpriteRef& sprite : sprites) {
        Sprites::OnDemand(sprite);
        all = Sprites::Release(sprite) && all;
    }
    return all;
}

// An audio driver named in the environment, other than SDL's silent one.
bool HeadlessOutputAsked() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver && *driver && std::string(driver) != "dummy";
}
}  // namespace

bool Game::InitSdl(bool headless) {
    if (headless) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    }
    // A window's video starts later (StartVideo), while the scene is built on another thread and
    // its pictures are made on the workers.
    const Uint32 video = headless ? SDL_INIT_VIDEO : 0;
    // Headless runs open no audio device at all (the sound bookkeeping needs none) unless an
    // audio driver is asked for by name (SDL_AUDIODRIVER=disk records the mix to a file).
    // A window starts its sound and looks for controllers once its first frame is shown (see
    // Frame): opening the device and reading SDL's mapping table need not hold the window up.
    const Uint32 audio = headless && HeadlessOutputAsked() ? SDL_INIT_AUDIO : 0;
    const Uint32 pads = headless ? SDL_INIT_GAMECONTROLLER : 0;
    lateStartsDue_ = !headless;
    if (SDL_Init(video | audio | SDL_INIT_EVENTS | pads) != 0) {
        // Sound is optional: try once more without it.
        Log::Warning(std::string("SDL could not start everything (") + SDL_GetError() + "); trying without audio");
        if (SDL_Init(video | SDL_INIT_EVENTS) != 0) {
            Log::Error(std::string("SDL could not start: ") + SDL_GetError());
            return false;
        }
    }
    sdlStarted_ = true;
    return true;
}

bool Game::StartVideo(const Renderer::Options& ro) {
    if (!ro.headless) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            Log::Error(std::string("SDL could not start video: ") + SDL_GetError());
            return false;
        }
        // Without a display SDL falls back to drivers that draw nowhere: the game would run unseen,
        // spinning a core. Unless someone asked for such a driver by name, say so and stop.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        const bool invisible = !driver || std::string(driver) == "offscreen" || std::string(driver) == "dummy";
        if (invisible && !(asked && driver && std::string(asked) == driver)) {
            Log::Error(
                "No display was found (no X11 or Wayland session to open a window in); run with "
                "--headless to play without a window");
            return false;
        }
    }
    return renderer_.Init(ro);
}

bool Game::Init(const Config& config) {
    KeepHeapsCompact();
    // The first guarded value the scene reads would start the crypto library (its configuration
    // and providers, over a millisecond); a worker does that meanwhile.
    background::Post(game::EncryptedPlayerPrefs::StartDigests);
    config_ = config;
    if (config.seeded) Random::Seed(config.seed);
    game::Settings::Current() = config.settings;
    if (config.dataDir.empty()) {
        Prefs::OpenInMemory();
    } else {
        Application::SetDataDir(config.dataDir);
        Prefs::Open(config.dataDir);
    }
    // Frames drawn for someone to watch never wait for the disk: the saves of the preferences
    // and of the services' files go to a worker.
    Prefs::WriteInBackground(config.renderEveryFrame);
    // A later launch reads the large pictures back rather than rasterizing them again.
    Sprites::KeepPicturesIn(config.dataDir);
    game::Modules::Initialize(game::Settings::Current());
    // The sounds are read (the set made at build time, else the data folder's cache) or made on
    // the workers while SDL starts and the scene is built; loading waits for what is left before
    // the first frame. ZEST_SOUND_DIR names another folder of ready-made sounds.
    if (const char* dir = std::getenv("ZEST_SOUND_DIR"); dir && *dir) Clips::SetBakedDir(dir);
    game::RegisterSounds();
    Clips::PrepareInBackground();
    if (config.beforeScene) config.beforeScene();
    if (!InitSdl(config.headless)) return false;
    Renderer::Options ro;
    ro.headless = config.headless;
    Application::ResetQuit();
    scene_ = std::make_unique<Scene>();
    scene_->System<InputSystem>();
    {
        const bool wanted = AudioSystem::outputWanted();
        AudioSystem::SetOutputWanted(!config.headless || HeadlessOutputAsked());
        AudioSystem::SetOutputLater(!config.headless);
        scene_->System<AudioSystem>();
        AudioSystem::SetOutputWanted(wanted);
        AudioSystem::SetOutputLater(false);
    }
    platform::InstallAds(*scene_);
    platform::InstallServices(*scene_);
    InstallWeb(*scene_);
    platform::InstallPicker(*scene_);
    // SDL starts its video here (and pumps its events here later): connecting to the display and
    // opening the window take tens of milliseconds on X11, most of them spent reading the
    // keyboard's compose table. The scene is built meanwhile on a thread of its own, which then
    // hands the first frame's pictures to the workers. It calls none of SDL's video, and this
    // thread touches nothing of the scene's until it is done.
    std::vector<SpriteRef> shown, hidden;
    auto build = std::async(std::launch::async, [&] {
        play_ = game::BuildPlayScene(*scene_, config.parts);
        if (config.renderEveryFrame) HandOutFirstPictures(shown, hidden);
        SDL_TLSCleanup();  // SDL keeps its error text per thread, and this one is not SDL's own
    });
    const bool video = StartVideo(ro);
    build.get();
    if (!video) return false;
    if (config.renderEveryFrame) {
        std::vector<SpriteRef> order = shown;
        order.insert(order.end(), hidden.begin(), hidden.end());
        // Texts likewise: the first frame's ahead of every other picture, the hidden ones after
        // those the scene uses. The first frame's pictures are also made ready to draw there.
        renderer_.PrepareTexts(*scene_, Renderer::Showing::Shown);
        renderer_.PreparePictures(shown);
        Sprites::RasterizeInBackground(order);
        renderer_.PrepareTexts(*scene_, Renderer::Showing::Hidden);
        background::Post(ReturnFreedMemory);  // once the workers have made the pictures
    }
    Clips::WaitUntilReady();
    for (const SpriteRef& sprite : shown)
        if (sprite) sprite->Rasterize();
    return true;
}

// Pictures are made on the workers too when frames are drawn, what the first frame shows ahead
// of the rest (queued behind the sounds, so a worker done with those goes on to them). Loading
// waits for the sounds, then for those pictures (helping with the ones no worker has reached),
// so the first frame draws without making any; a later frame that draws one still being made
// waits for that one only. Headless runs that draw nothing make a picture when a screenshot
// first shows it.
// What the scene holds hidden (its panels and screens) comes next, ahead of the pictures nothing
// uses yet, the ones most of them share first (the dim, the card every panel and form stands
// on): a panel shown in the first moments finds its pictures made.
void Game::HandOutFirstPictures(std::vector<SpriteRef>& shown, std::vector<SpriteRef>& hiddenFirst) {
    HoldBackBackdrops();
    std::vector<std::pair<SpriteRef, int>> hidden;  // with how many hidden objects use each
    auto hide = [&](const SpriteRef& sprite) {
        if (!sprite || Sprites::IsOnDemand(sprite)) return;  // made when asked for
        auto same = std::find_if(hidden.begin(), hidden.end(), [&](const auto& h) { return h.first == sprite; });
        if (same == hidden.end()) return hidden.emplace_back(sprite, 1), void();
        ++same->second;
    };
    auto sort = [&](const Component& c, const SpriteRef& sprite) {
        if (c.IsActiveAndEnabled()) return shown.push_back(sprite);
        hide(sprite);
    };
    for (SpriteRenderer* r : scene_->FindObjectsOfType<SpriteRenderer>(true)) sort(*r, r->sprite);
    for (Image* i : scene_->FindObjectsOfType<Image>(true)) sort(*i, i->sprite);
    for (ParticleBurst* b : scene_->FindObjectsOfType<ParticleBurst>(true))
        if (b->sprite) sort(*b, b->sprite);
    for (const SpriteRef& sprite : play_.playArt) hide(sprite);
    for (const SpriteRef& sprite : play_.startArt)
        if (sprite && std::find(shown.begin(), shown.end(), sprite) == shown.end()) shown.push_back(sprite);
    std::stable_sort(hidden.begin(), hidden.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (auto& [sprite, uses] : hidden) hiddenFirst.push_back(sprite);
    // The biggest first (a backdrop takes as long as dozens of small pieces), so the workers
    // finish the first frame's pictures together rather than one of them ending alone on it.
    std::stable_sort(shown.begin(), shown.end(), [](const SpriteRef& a, const SpriteRef& b) {
        auto area = [](const SpriteRef& s) { return s ? (long long)s->pixelWidth() * s->pixelHeight() : 0; };
        return area(a) > area(b);
    });
    // The first frame's pictures go to the workers at once, while the window is being opened.
    Sprites::RasterizeInBackground(shown, Sprites::Sweep::No);
}

void Game::Frame(float dt) {
    if (!focused_) return;  // a backgrounded game does not advance
    if (lateStartsDue_) {
        // From the second frame: the sound device opens on a thread of its own, and the
        // sources playing since the first frame (the music) are heard from where their clocks
        // have got to; once it is done with SDL (no two threads start parts of SDL at once),
        // controllers are looked for, pads plugged in already announced as one plugged in
        // later is.
        AudioSystem& audio = scene_->System<AudioSystem>();
        if (++lateStartFrames_ == 2) audio.OpenOutputSoon();
        if (lateStartFrames_ > 2 && !audio.outputOnItsWay()) {
            lateStartsDue_ = false;
            if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
                Log::Warning(std::string("game controllers unavailable: ") + SDL_GetError());
        }
    }
    scene_->Frame(dt);
    // Progress reaches the disk while playing, not only at a quit, so a crash costs a moment.
    Prefs::Tick(dt);
    // Pictures loaded since the last frame go to the workers as well.
    if (config_.renderEveryFrame) {
        KeepBackdrops();
        KeepTitleScreens();
        Sprites::RasterizeInBackground();
        // Pictures, copies and texts come and go on several threads, and the pages their freed
        // blocks leave inside the allocator's arenas stay ours (3-4 MB after ten minutes of
        // play) until they are handed back. A worker does that every ten seconds of play.
        constexpr int kTrimEveryFrames = 600;
        if (++framesSinceTrim_ >= kTrimEveryFrames) {
            framesSinceTrim_ = 0;
            background::Post(ReturnFreedMemory);
        }
    }
}

// The art of the screens opened from the title alone: drawn by their objects or named by the
// scene as theirs, and used by nothing else in the scene, shown or hidden, nor by play.
std::vector<SpriteRef> Game::TitleScreensOnlyArt() {
    auto underScreens = [&](const GameObject* g) {
        for (; g; g = g->parent())
            if (std::find(play_.titleScreens.begin(), play_.titleScreens.end(), g) != play_.titleScreens.end())
                return true;
        return false;
    };
    std::vector<SpriteRef> theirs = play_.titleScreenArt, elsewhere = play_.alsoInPlay;
    auto sort = [&](const Component& c, const SpriteRef& sprite) {
        if (sprite) (underScreens(&c.gameObject()) ? theirs : elsewhere).push_back(sprite);
    };
    for (SpriteRenderer* r : scene_->FindObjectsOfType<SpriteRenderer>(true)) sort(*r, r->sprite);
    for (Image* i : scene_->FindObjectsOfType<Image>(true)) sort(*i, i->sprite);
    if (const game::GameManager* gm = play_.gameManager)
        for (const auto* list : {&gm->listBackground, &gm->listBackgroundChristmas})
            elsewhere.insert(elsewhere.end(), list->begin(), list->end());
    auto order = [](const SpriteRef& a, const SpriteRef& b) { return a.get() < b.get(); };
    for (auto* list : {&theirs, &elsewhere}) {
        std::sort(list->begin(), list->end(), order);
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    std::vector<SpriteRef> only;
    std::set_difference(theirs.begin(), theirs.end(), elsewhere.begin(), elsewhere.end(), std::back_inserter(only),
                        order);
    std::erase(only, nullptr);
    return only;
}

// The knife shop, the settings and the world ranking open only from the title, so their art is
// needed only while it is up: it is let go of once play has taken the screen, and handed to the
// workers again as the title comes back (it fades in), ahead of any press on its buttons.
void Game::KeepTitleScreens() {
    if (!play_.title) return;
    bool wanted = play_.title->activeInHierarchy();
    for (const GameObject* screen : play_.titleScreens) wanted = wanted || screen->activeInHierarchy();
    if (wanted == titleScreensHeld_ && !titleReleaseDue_) return;
    const std::vector<SpriteRef> art = TitleScreensOnlyArt();
    titleScreensHeld_ = wanted;
    titleReleaseDue_ = false;
    if (wanted) {
        // What the data folder keeps (the ranking's rows) is read back by the frame that shows
        // it.
        Sprites::MakeUnlessKept(art);
        return;
    }
    titleReleaseDue_ = !LetGo(art);
}

// One backdrop is on screen at a time (2 MB of pixels each), and another is drawn, from the
// ones in force that day, only by the button that leaves a completed level. So only the one on
// screen keeps its pixels; the others are made on the workers while the level-complete panel
// is up, ahead of that press, and let go of again once it is down.
void Game::HoldBackBackdrops() {
    const game::GameManager* gm = play_.gameManager;
    if (!gm) return;
    for (const auto* list : {&gm->listBackground, &gm->listBackgroundChristmas})
        for (const SpriteRef& backdrop : *list) Sprites::OnDemand(backdrop);
}

void Game::KeepBackdrops() {
    const game::GameManager* gm = play_.gameManager;
    if (!gm || !gm->background) return;
    const SpriteRef& onScreen = gm->background->sprite;
    const bool choosing = gm->LevComp && gm->LevComp->activeInHierarchy();
    if (choosing == backdropsMade_ && onScreen == lastBackdrop_ && !releaseDue_) return;
    lastBackdrop_ = onScreen;
    if (choosing && !backdropsMade_) {
        // The one on screen is drawn already (from a texture alone, on a GPU): not made again.
        std::vector<SpriteRef> next;
        for (const SpriteRef& backdrop :
             game::Modules::CheckChristmas() ? gm->listBackgroundChristmas : gm->listBackground)
            if (backdrop != onScreen) next.push_back(backdrop);
        // Those the data folder keeps are read back by the frame that shows one: 2 MB each
        // not held while the panel is up.
        Sprites::MakeUnlessKept(next);
        backdropsMade_ = true;
        return;
    }
    backdropsMade_ = choosing;
    if (choosing) return;
    // A backdrop still being made is let go of on a later frame rather than waited for.
    std::vector<SpriteRef> others;
    for (const auto* list : {&gm->listBackground, &gm->listBackgroundChristmas})
        for (const SpriteRef& backdrop : *list)
            if (backdrop != onScreen) others.push_back(backdrop);
    releaseDue_ = !LetGo(others);
}

void Game::Tap() { scene_->System<InputSystem>().PressGame(); }

void Game::TapAt(double at) { scene_->System<InputSystem>().PressGame(at); }

void Game::PressAtCanvas(Vec2 point) { scene_->System<InputSystem>().PressAt(point); }

bool Game::Click(const std::string& path) {
    GameObject* g = scene_->FindPath(path);
    if (!g) g = scene_->Find(path);
    if (!g || !g->activeInHierarchy()) {
        Log::Warning("click: no active object " + path);
        return false;
    }
    auto* rt = g->GetComponent<RectTransform>();
    if (!rt) {
        Log::Warning("click: " + path + " is not a UI element");
        return false;
    }
    PressAtCanvas(rt->CanvasRect().Center());
    return true;
}

void Game::Key(const std::string& name) {
    // As on the keyboard: F11 is the window's own, the rest reach the game.
    if (name == "f11" || name == "F11")
        renderer_.ToggleFullscreen();
    else
        scene_->System<InputSystem>().KeyDown(name);
}

void Game::TypeText(const std::string& utf8) { scene_->System<InputSystem>().TextInput(utf8); }

void Game::DropFile(const std::string& path) { platform::CurrentPicker().FileDropped(path); }

bool Game::Screenshot(const std::string& path) {
    renderer_.Render(*scene_);
    if (!renderer_.SavePNG(path)) {
        Log::Error("Could not save a screenshot to " + path);
        return false;
    }
    return true;
}

void Game::SetFocused(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    auto& audio = scene_->System<AudioSystem>();
    if (!focused) {
        audio.PauseAll();
        // A backgrounded game may be ended without a word: everything on disk now.
        Prefs::Flush();
        datafile::FileWriter::FinishAll();
    } else {
        audio.ResumeAll();
    }
}

void Game::Shutdown() {
    if (shutDown_ || !scene_) return;
    shutDown_ = true;
    Prefs::Flush();
    datafile::FileWriter::FinishAll();
}

}  // namespace zest::app
