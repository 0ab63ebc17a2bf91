// The desktop stand-in for the social network: a share is an in-game dialog with a card of what
// is shared. The card can be saved as a picture into the player's pictures folder or its link
// opened in the browser; both count as a share (one the network made no post identifier for).
#include <SDL2/SDL_image.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite.h"
#include "platform/os.h"
#include "platform/overlay.h"
#include "platform/service_slot.h"
#include "platform/social.h"

extern char** environ;

namespace zest::platform {

namespace {

constexpr Vec2 kCardSize{440, 540};

struct Card {
    std::string link, title, description, photoUrl;
};

std::string Shorten(const std::string& s, size_t max);

// Line breaks at word boundaries so that no line is longer than `width` characters (the
// renderer breaks text only at newlines); a longer word is cut short in the middle.
std::string Wrap(const std::string& text, size_t width) {
    std::string out, line, word;
    auto flushWord = [&] {
        if (word.empty()) return;
        word = Shorten(word, width);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    };
    for (char c : text) {
        if (c == ' ' || c == '\n') {
            flushWord();
            if (c == '\n') {
                out += line + "\n";
                line.clear();
            }
        } else {
            word += c;
        }
    }
    flushWord();
    return out + line;
}

// Long addresses are cut in the middle so both ends stay readable.
std::string Shorten(const std::string& s, size_t max) {
    if (s.size() <= max) return s;
    return s.substr(0, max / 2 - 1) + "..." + s.substr(s.size() - (max - max / 2 - 2));
}

// An address in lines of `width` characters (it has no spaces to break at).
std::string Lines(const std::string& s, size_t width) {
    std::string out;
    for (size_t at = 0; at < s.size(); at += width) out += (at ? "\n" : "") + s.substr(at, width);
    return out;
}

// The card, centred on `parent`: the same builder draws it in the dialog and in the saved picture.
GameObject& BuildCard(Scene& s, GameObject& parent, const Card& card, Vec2 at) {
    GameObject& root = overlay::Node(s, parent, "ShareCard", at, kCardSize);
    root.AddComponent<Image>().color = Color::Hex(0xFFF8EC);
    GameObject& band = overlay::Node(s, root, "ShareCardBand", {0, 165}, {kCardSize.x, 210});
    band.AddComponent<Image>().color = Color::Hex(0x3B1C5A);
    // The picture link points at the game's own picture; the desktop draws it from the game's
    // files instead of fetching it, and prints the link under it.
    auto& picture = overlay::Node(s, band, "ShareCardPicture", {0, 8}, {400, 167}).AddComponent<Image>();
    picture.sprite = Sprites::Get("logo_splash");
    picture.preserveAspect = true;
    Text& photo = overlay::Label(overlay::Node(s, band, "ShareCardPhotoUrl", {0, -90}, {420, 22}),
                                 Shorten(card.photoUrl, 56), 13, Color(0.85f, 0.8f, 0.95f, 1));
    photo.outlineWidth = 0;
    photo.bold = false;
    Text& title =
        overlay::Label(overlay::Node(s, root, "ShareCardTitle", {0, 20}, {410, 56}), card.title, 40, overlay::kInk);
    title.outlineWidth = 0;
    Text& text = overlay::Label(overlay::Node(s, root, "ShareCardDescription", {0, -80}, {410, 130}),
                                Wrap(card.description, 34), 20, Color::Hex(0x4A3A5C));
    text.outlineWidth = 0;
    text.bold = false;
    GameObject& linkBox = overlay::Node(s, root, "ShareCardLinkBox", {0, -215}, {410, 62});
    linkBox.AddComponent<Image>().color = Color::Hex(0xFFE2B0);
    Text& link = overlay::Label(overlay::Node(s, linkBox, "ShareCardLink", {0, 0}, {400, 56}),
                                Lines(Shorten(card.link, 88), 44), 15, Color::Hex(0x7A3E12));
    link.outlineWidth = 0;
    return root;
}

// Where pictures go on this desktop: the XDG pictures folder as xdg-user-dir reports it (it
// answers the home folder when none is set up, which is not a pictures folder), then
// $XDG_PICTURES_DIR, then ~/Pictures when it exists; empty when there is none.
std::string XdgPicturesDir() {
    namespace fs = std::filesystem;
    const char* homeEnv = std::getenv("HOME");
    const std::string home = homeEnv ? homeEnv : "";
    std::error_code ec;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"xdg-user-dir", "PICTURES", nullptr};
        pid_t pid = 0;
        const bool started =
            posix_spawnp(&pid, "xdg-user-dir", &actions, nullptr, const_cast<char* const*>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string answer;
        if (started) {
            char buf[512];
            for (;;) {
                ssize_t n = ::read(out[0], buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0 || answer.size() > 4096) break;
                answer.append(buf, size_t(n));
            }
            ::waitpid(pid, nullptr, 0);
        }
        ::close(out[0]);
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
        if (!answer.empty() && answer != home && fs::is_directory(answer, ec)) return answer;
    }
    if (const char* env = std::getenv("XDG_PICTURES_DIR"); env && *env && fs::is_directory(env, ec)) return env;
    if (!home.empty() && fs::is_directory(fs::path(home) / "Pictures", ec))
        return (fs::path(home) / "Pictures").string();
    return {};
}

std::string Stamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Draws the card alone, offscreen, and writes it as a PNG (a temporary file renamed into place,
// so a half-written card never shows in the folder). The error text when it could not.
std::optional<std::string> SaveCardPng(const Card& card, const std::string& path) {
    std::optional<std::string> error;
    {
        Scene scene;  // the card's own scene, active only while it is drawn
        GameObject& root = scene.CreateObject("ShareCardCanvas");
        auto& canvas = root.AddComponent<Canvas>();
        root.AddComponent<RectTransform>().sizeDelta = canvas.referenceSize;
        BuildCard(scene, root, card, {0, 0});
        Renderer renderer;
        Renderer::Options o;
        o.headless = true;
        o.width = int(Renderer::kReferenceWidth);
        o.height = int(Renderer::kReferenceHeight);
        if (!renderer.Init(o)) return std::string("the card could not be drawn");
        renderer.Render(scene);
        SDL_Surface* frame = renderer.CaptureFrame();
        if (!frame) return std::string("the card could not be drawn");
        SDL_Rect from{int((o.width - kCardSize.x) / 2), int((o.height - kCardSize.y) / 2), int(kCardSize.x),
                      int(kCardSize.y)};
        SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, from.w, from.h, 32, SDL_PIXELFORMAT_RGBA32);
        if (!out) return std::string("the card could not be drawn");
        SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
        SDL_BlitSurface(frame, &from, out, nullptr);
        const std::string tmp = path + ".tmp";
        errno = 0;
        if (IMG_SavePNG(out, tmp.c_str()) != 0) {
            error = errno ? std::string(std::strerror(errno)) : std::string(SDL_GetError());
            ::unlink(tmp.c_str());
        } else if (::rename(tmp.c_str(), path.c_str()) != 0) {
            error = std::strerror(errno);
            ::unlink(tmp.c_str());
        }
        SDL_FreeSurface(out);
    }
    return error;
}

}  // namespace

struct DesktopSocial::Core {
    Options options;
    MainThreadQueue queue;
    bool initialized = false;
    std::optional<std::string> resolvedDir;
    std::string lastSaved;
    Ref<GameObject> dialog;

    std::string Dir() {
        if (!resolvedDir) {
            std::string dir = options.picturesDir;
            if (dir.empty()) dir = XdgPicturesDir();
            if (dir.empty()) dir = Application::dataDir();
            resolvedDir = dir;
        }
        return *resolvedDir;
    }
    // The card saved into the pictures folder, or the error text for the player.
    std::optional<std::string> Save(const Card& card, std::string& savedTo);
};

std::optional<std::string> DesktopSocial::Core::Save(const Card& card, std::string& savedTo) {
    namespace fs = std::filesystem;
    const std::string dir = Dir();
    if (dir.empty()) return std::string("there is no pictures folder");
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return "the folder " + dir + " does not exist";
    if (::access(dir.c_str(), W_OK) != 0) return "the folder " + dir + " cannot be written to";
    const std::string base = "zestorama-card-" + Stamp();
    fs::path path = fs::path(dir) / (base + ".png");
    for (int n = 2; fs::exists(path, ec) && n < 100; ++n)
        path = fs::path(dir) / (base + "-" + std::to_string(n) + ".png");
    if (std::optional<std::string> error = SaveCardPng(card, path.string()))
        return "the card was not saved (" + *error + ")";
    savedTo = path.string();
    lastSaved = savedTo;
    return std::nullopt;
}

namespace {

// The dialog: choose, then (after a save) see where the card went or why it did not.
void OpenShareDialog(const std::shared_ptr<DesktopSocial::Core>& core, const Card& card,
                     SocialSdk::ShareCompletion onDone) {
    Scene& s = *Scene::Active();
    ServiceScreen& screen = overlay::Open(s, "ShareDialog");
    GameObject& root = screen.gameObject();
    overlay::Label(overlay::Node(s, root, "ShareDialogTitle", {0, 420}, {500, 60}), "SHARE", 48, overlay::kGold);
    BuildCard(s, root, card, {0, 105});
    GameObject& status = overlay::Node(s, root, "ShareDialogStatus", {0, -222}, {500, 90});
    overlay::Label(status, "Save the card as a picture or open the link.", 20);
    GameObject& choices = overlay::Node(s, root, "ShareDialogChoices", {0, -330}, {520, 200});
    overlay::ActionButton(screen, choices, "ShareSaveButton", "SAVE CARD", {-125, 45}, {230, 80}, "SaveCard");
    overlay::ActionButton(screen, choices, "ShareOpenButton", "OPEN LINK", {125, 45}, {230, 80}, "OpenLink",
                          "button_blue");
    overlay::ActionButton(screen, choices, "ShareCancelButton", "CANCEL", {0, -55}, {220, 68}, "Cancel", "button_pink");
    GameObject& done = overlay::ActionButton(screen, root, "ShareDoneButton", "DONE", {0, -345}, {240, 80}, "Close");
    done.SetActive(false);

    // The one completion of this share; later choices in the same dialog only close it.
    auto finish = std::make_shared<SocialSdk::ShareCompletion>(std::move(onDone));
    std::weak_ptr<DesktopSocial::Core> weak = core;
    auto complete = [finish, weak](ShareResult r) {
        SocialSdk::ShareCompletion cb = std::move(*finish);
        *finish = nullptr;
        auto c = weak.lock();
        if (!cb || !c) return;
        c->queue.Post([cb, r] { cb(r); });
    };
    Ref<GameObject> statusRef(&status), choicesRef(&choices), doneRef(&done);
    auto settle = [statusRef, choicesRef, doneRef](const std::string& message, const std::string& button, bool failed) {
        overlay::SetText(statusRef.get(), message);
        if (GameObject* g = statusRef.get())
            if (auto* t = g->GetComponent<Text>()) {
                t->fontSize = 18;
                if (failed) t->color = Color::Hex(0xFF9E8C);
            }
        if (GameObject* g = choicesRef.get()) g->SetActive(false);
        if (GameObject* g = doneRef.get()) {
            g->SetActive(true);
            if (!g->children().empty()) overlay::SetText(g->GetChild(0), button);
        }
    };
    screen.actions["SaveCard"] = [weak, card, complete, settle] {
        auto c = weak.lock();
        if (!c) return;
        std::string savedTo;
        if (std::optional<std::string> error = c->Save(card, savedTo)) {
            Log::Warning("Share card: " + *error);
            complete({false, "Could not save the card: " + *error, {}, "{\"saved\":false}"});
            settle("Could not save the card:\n" + Wrap(*error, 44), "CLOSE", true);
            return;
        }
        Log::Info("Share card saved to " + savedTo);
        complete({false, {}, {}, "{\"saved\":true}"});
        const std::filesystem::path saved(savedTo);
        settle("Card saved in " + Shorten(saved.parent_path().string(), 34) + "\nas " + saved.filename().string(),
               "DONE", false);
    };
    screen.actions["OpenLink"] = [card, complete, &screen] {
        if (card.link.rfind("https://", 0) != 0 && card.link.rfind("http://", 0) != 0) {
            complete({false, "The link is not a web address.", {}, "{\"opened\":false}"});
        } else {
            CurrentOs().OpenUrl(card.link);
            complete({false, {}, {}, "{\"opened\":true}"});
        }
        screen.Close();
    };
    screen.actions["Cancel"] = [complete, &screen] {
        complete({true, {}, {}, "{\"cancelled\":true}"});
        screen.Close();
    };
    // After the choice (or before one, as a cancel) the dialog only closes; the first
    // completion stands.
    screen.actions["Close"] = [complete, &screen] {
        complete({true, {}, {}, "{\"cancelled\":true}"});
        screen.Close();
    };
    screen.onBack = screen.actions["Close"];
    core->dialog = Ref<GameObject>(&root);
}

}  // namespace

DesktopSocial::DesktopSocial() : DesktopSocial(Options{}) {}
DesktopSocial::DesktopSocial(Options options) : core_(std::make_shared<Core>()) { core_->options = std::move(options); }
DesktopSocial::~DesktopSocial() = default;

bool DesktopSocial::IsInitialized() const { return core_->initialized; }

void DesktopSocial::Init(InitCompletion onDone) {
    std::weak_ptr<Core> weak = core_;
    core_->queue.Post(
        [weak, onDone = std::move(onDone)] {
            if (auto c = weak.lock()) c->initialized = true;
            if (onDone) onDone();
        },
        core_->options.initSeconds);
}

void DesktopSocial::ShareLink(const std::string& link, const std::string& title, const std::string& description,
                              const std::string& photoUrl, ShareCompletion onDone) {
    auto refuse = [&](const char* why) {
        core_->queue.Post([onDone = std::move(onDone), why] {
            if (onDone) onDone({false, why, {}, std::string("{\"error\":\"") + why + "\"}"});
        });
    };
    if (core_->dialog) return refuse("A share is already in progress.");
    if (!Scene::Active()) return refuse("There is no screen to share from.");
    OpenShareDialog(core_, Card{link, title, description, photoUrl}, std::move(onDone));
}

void DesktopSocial::Pump(float dt) { core_->queue.Advance(dt); }

std::string DesktopSocial::PicturesDir() const { return core_->Dir(); }
const std::string& DesktopSocial::lastSavedCard() const { return core_->lastSaved; }

SocialSdk& CurrentSocial() { return ServiceSlot<SocialSdk, DesktopSocial>::Current(); }
void SetSocial(std::unique_ptr<SocialSdk> social) { ServiceSlot<SocialSdk, DesktopSocial>::Set(std::move(social)); }

}  // namespace zest::platform
