// The desktop stand-in for the advertising and consent services. There is no ad network on
// the desktop: the "network" is the game's own juice-bar sponsor, shown as an in-game screen,
// and the consent form is ours too. Both are built from engine UI on top-most canvases of the
// scene that is active when they are asked for.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/prefs/data_file.h"
#include "engine/prefs/write_behind.h"
#include "engine/render/sprite.h"
#include "engine/ui/ui.h"
#include "platform/ads.h"
#include "platform/overlay.h"

namespace zest::platform {

namespace {

constexpr const char* kDomain = "com.zestorama.sponsor";
constexpr const char* kAdapterName = "zestorama.HouseSponsor";
constexpr const char* kConsentFileName = "consent.json";
constexpr size_t kConsentMaxBytes = 64 * 1024;
// Above every canvas of the play scene (which uses small orders), the form above the sponsor.
constexpr int kSponsorOrder = 1000;
constexpr int kConsentOrder = 1001;

using overlay::kGold;
using overlay::kInk;

// ------------------------------------------------------------------ small UI builders

using overlay::Label;
using overlay::Node;

GameObject& ScreenCanvas(Scene& s, const std::string& name, int order) {
    GameObject& root = s.CreateObject(name);
    auto& canvas = root.AddComponent<Canvas>();
    canvas.sortingOrder = order;
    root.AddComponent<RectTransform>().sizeDelta = canvas.referenceSize;
    overlay::Backdrop(root, name + "Dim");
    return root;
}

GameObject& PictureButton(Scene& s, GameObject& parent, const std::string& name, const std::string& label,
                          Vec2 position, Vec2 size, Component& target, const std::string& op, Color tint) {
    GameObject& b = Node(s, parent, name, position, size);
    auto& face = b.AddComponent<Image>();
    face.sprite = Sprites::Get("button_green");
    face.color = tint;
    b.AddComponent<Button>().AddCall(target, op);
    GameObject& l = s.CreateObject("Label", &b);
    l.AddComponent<RectTransform>().Stretch(8, 8, 8, 8);
    Label(l, label, int(size.y * 0.36f));
    return b;
}

// ------------------------------------------------------------------ the sponsor screen

// Counts the sponsor time down; the reward is earned when it reaches zero. Closing before
// that earns nothing. While it is up the game behind it stands still, as a phone pauses a game
// under a full-screen ad: the screen holds the scene's clock and counts on the unscaled one.
// It also holds its ad, as an SDK keeps a shown ad alive whatever the game does meanwhile.
class SponsorScreen : public ComponentOf<SponsorScreen> {
public:
    float remaining = 5;
    bool earned = false;
    Ref<GameObject> countdown;
    Ref<GameObject> buttonLabel;
    std::shared_ptr<FullScreenAd> ad;
    std::function<void()> onEarned;
    std::function<void(bool earned)> onClosed;

    static std::string CountdownText(float seconds) {
        return "Reward in " + std::to_string(std::max(0, int(std::ceil(seconds - 1e-4f))));
    }

    void HoldClock() {
        if (holding_) return;
        holding_ = true;
        scene().time.Hold();
    }

    void Close() {
        if (closed_) return;
        closed_ = true;
        ReleaseClock();
        scene().Destroy(gameObject());
        if (auto done = onClosed) done(earned);
    }

    // Taken down without a close (the ad was destroyed while on screen).
    void Dismiss() {
        onEarned = nullptr;
        onClosed = nullptr;
        closed_ = true;
        ReleaseClock();
        scene().Destroy(gameObject());
    }

    bool CallOperation(std::string_view op, GameObject* arg) override {
        if (op == "CloseSponsor") {
            Close();
            return true;
        }
        return Component::CallOperation(op, arg);
    }

protected:
    void Update() override {
        if (earned || closed_) return;
        remaining -= scene().time.unscaledDeltaTime;
        if (remaining > 0) {
            SetText(countdown, CountdownText(remaining));
            return;
        }
        earned = true;
        SetText(countdown, "Reward earned!");
        SetText(buttonLabel, "CLOSE");
        if (auto earn = onEarned) earn();
    }
    void OnDestroy() override { ReleaseClock(); }

private:
    void ReleaseClock() {
        if (!holding_) return;
        holding_ = false;
        scene().time.Release();
    }
    static void SetText(const Ref<GameObject>& g, const std::string& text) {
        if (g)
            if (auto* t = g->GetComponent<Text>()) t->text = text;
    }
    bool closed_ = false;
    bool holding_ = false;
};

// The consent form: two answers, both final for this launch.
class ConsentFormScreen : public ComponentOf<ConsentFormScreen> {
public:
    std::function<void(bool accepted)> onAnswer;

    bool CallOperation(std::string_view op, GameObject* arg) override {
        if (op == "AcceptConsent" || op == "DeclineConsent") {
            if (answered_) return true;
            answered_ = true;
            scene().Destroy(gameObject());
            if (auto answer = onAnswer) answer(op == "AcceptConsent");
            return true;
        }
        return Component::CallOperation(op, arg);
    }

private:
    bool answered_ = false;
};

}  // namespace

// ------------------------------------------------------------------ shared state

struct DesktopAds::Core {
    Options options;
    MainThreadQueue queue;
    std::mt19937 rng;
    RequestConfiguration requestConfiguration;
    ConsentStatus status = ConsentStatus::Required;
    bool personalized = false;
    std::string consentFile;
    Ref<GameObject> form;
    int spotsServed = 0;
    int loadsRunning = 0;
    Ref<GameObject> loadingNote;
    datafile::FileWriter consentWriter;  // the answer is kept behind the frames

    void LoadStarted();
    void LoadEnded();

    void LoadConsent();
    void SaveConsent();
    void Answer(bool accepted);
    std::optional<FormError> ShowForm(ConsentSdk::FormCompletion onComplete);
};

void DesktopAds::Core::LoadConsent() {
    status = ConsentStatus::Required;
    personalized = false;
    if (consentFile.empty()) return;
    // The answer is two booleans; anything much larger or deeper is not ours.
    const datafile::JsonFile file = datafile::LoadJson(consentFile, kConsentMaxBytes, 4, "Consent");
    if (file.status != datafile::Status::Ok) return;  // never answered, or set aside: ask again
    const nlohmann::json& j = file.doc;
    std::string why;
    if (!j.is_object()) {
        why = "the top level is not an object";
    } else if (!j.contains("answered") || !j["answered"].is_boolean()) {
        why = "\"answered\" is not true or false";
    } else if (!j["answered"].get<bool>()) {
        return;  // kept as not answered yet
    } else if (!j.contains("personalizedAds") || !j["personalizedAds"].is_boolean()) {
        why = "\"personalizedAds\" is not true or false";
    } else {
        status = ConsentStatus::Obtained;
        personalized = j["personalizedAds"].get<bool>();
        return;
    }
    datafile::SetAside(consentFile, why, "Consent");
}

// A crash leaves the old answer or the new one, never a torn file.
void DesktopAds::Core::SaveConsent() {
    if (consentFile.empty()) return;
    const nlohmann::json j = {{"answered", true}, {"personalizedAds", personalized}};
    consentWriter.Write(consentFile, j.dump(2) + "\n", [](const datafile::WriteResult& w) {
        if (!w.ok)
            Log::Warning("The consent answer could not be kept (" + w.Describe() + "); it holds for this launch only");
    });
}

void DesktopAds::Core::Answer(bool accepted) {
    status = ConsentStatus::Obtained;
    personalized = accepted;
    SaveConsent();
}

std::optional<FormError> DesktopAds::Core::ShowForm(ConsentSdk::FormCompletion onComplete) {
    if (form) return FormError{1, "A consent form is already on screen."};
    Scene* s = Scene::Active();
    if (!s) return FormError{2, "There is no screen to show the consent form on."};
    GameObject& root = ScreenCanvas(*s, kConsentFormName, kConsentOrder);
    auto& screen = root.AddComponent<ConsentFormScreen>();
    GameObject& panel = Node(*s, root, "ConsentPanel", {0, -10}, {500, 600});
    panel.AddComponent<Image>().sprite = Sprites::Get("panel");
    Label(Node(*s, panel, "ConsentTitle", {0, 210}, {420, 70}), "YOUR PRIVACY", 44, kGold);
    Label(Node(*s, panel, "ConsentMessage", {0, 50}, {420, 220}),
          "Zestorama shows short sponsor\nbreaks when you ask for a reward.\n\nMay we pick sponsors that suit\n"
          "you? If you decline, rewards\nstill work, with the same break\nfor everyone.",
          20, kInk)
        .outlineWidth = 0;
    PictureButton(*s, panel, "ConsentAcceptButton", "ACCEPT", {0, -105}, {300, 86}, screen, "AcceptConsent",
                  Color::White());
    PictureButton(*s, panel, "ConsentDeclineButton", "DECLINE", {0, -200}, {300, 76}, screen, "DeclineConsent",
                  Color(0.72f, 0.72f, 0.78f, 1));
    form = Ref<GameObject>(&root);
    // `this` is safe here: DesktopAds clears the answer hook of a form still up when it goes.
    screen.onAnswer = [this, onComplete = std::move(onComplete)](bool accepted) {
        Answer(accepted);
        form = {};
        queue.Post([onComplete] {
            if (onComplete) onComplete(std::nullopt);
        });
    };
    return std::nullopt;
}

// A small note of the house network while a sponsor break is on its way. It never takes a
// press and never opens the break by itself: the player asks again once it has arrived.
void DesktopAds::Core::LoadStarted() {
    ++loadsRunning;
    if (loadingNote) return;
    Scene* s = Scene::Active();
    if (!s) return;
    GameObject& root = s->CreateObject("AdsLoadingNote");
    auto& canvas = root.AddComponent<Canvas>();
    canvas.sortingOrder = kSponsorOrder - 1;
    root.AddComponent<RectTransform>().sizeDelta = canvas.referenceSize;
    GameObject& pill = Node(*s, root, "LoadingPill", {0, -430}, {380, 54});
    auto& back = pill.AddComponent<Image>();
    back.sprite = Sprites::Get("dim");
    back.color = overlay::kNight;
    back.raycastTarget = false;
    GameObject& text = s->CreateObject("LoadingText", &pill);
    text.AddComponent<RectTransform>().Stretch();
    Label(text, "Loading a sponsor break...", 24, kGold);
    loadingNote = Ref<GameObject>(&root);
}

void DesktopAds::Core::LoadEnded() {
    if (loadsRunning > 0) --loadsRunning;
    if (loadsRunning > 0) return;
    if (GameObject* g = loadingNote.get()) g->scene().Destroy(*g);
    loadingNote = {};
}

// ------------------------------------------------------------------ ads handed out

namespace {

using CorePtr = std::weak_ptr<DesktopAds::Core>;

// What both desktop formats share: one sponsor break, shown at most once.
class SponsorSpot {
public:
    enum class State { Ready, Showing, Done };
    SponsorSpot(CorePtr core, std::string response) : core_(std::move(core)), response_(std::move(response)) {}

    bool CanShow() const { return state_ == State::Ready && Scene::Active() && !core_.expired(); }
    const std::string& response() const { return response_; }

    void Show(const std::shared_ptr<FullScreenAd>& self, std::function<void(const Reward&)> onReward) {
        std::shared_ptr<DesktopAds::Core> core = core_.lock();
        if (!core || self->destroyed()) return;
        MainThreadQueue& q = core->queue;
        auto fail = [&](int code, const char* message) {
            AdError e{code, kDomain, message};
            QueueAdEvent(q, self, [e](FullScreenAd& ad) {
                if (auto h = ad.OnAdFullScreenContentFailed) h(e);
            });
        };
        if (state_ != State::Ready) return fail(1, "This sponsor break has already been shown.");
        Scene* s = Scene::Active();
        if (!s) return fail(2, "There is no screen to show the sponsor break on.");
        state_ = State::Showing;
        GameObject& root = ScreenCanvas(*s, kSponsorScreenName, kSponsorOrder);
        auto& screen = root.AddComponent<SponsorScreen>();
        screen.remaining = float(std::max(1, core->options.countdownSeconds));
        GameObject& panel = Node(*s, root, "SponsorPanel", {0, 0}, {470, 600});
        panel.AddComponent<Image>().sprite = Sprites::Get("panel");
        Node(*s, panel, "SponsorIcon", {0, 200}, {120, 120}).AddComponent<Image>().sprite = Sprites::Get("icon_video");
        Label(Node(*s, panel, "SponsorTitle", {0, 100}, {430, 70}), "SPONSOR", 52, kGold);
        Label(Node(*s, panel, "SponsorMessage", {0, 0}, {430, 120}),
              "This break is brought to you by\nthe Zestorama Juice Bar:\nfresh fruit, sharp knives,\n"
              "a drink on the house.",
              22, kInk)
            .outlineWidth = 0;
        GameObject& count = Node(*s, panel, "SponsorCountdown", {0, -100}, {430, 50});
        Label(count, SponsorScreen::CountdownText(screen.remaining), 32, kInk).outlineWidth = 0;
        GameObject& button = PictureButton(*s, panel, "SponsorCloseButton", "SKIP", {0, -200}, {280, 90}, screen,
                                           "CloseSponsor", Color::White());
        GameObject& icon = Node(*s, button, "Icon", {-100, 0}, {48, 48});
        icon.AddComponent<Image>().sprite = Sprites::Get("icon_close");
        screen.countdown = Ref<GameObject>(&count);
        screen.buttonLabel = Ref<GameObject>(button.GetChild(0));
        screen_ = Ref<GameObject>(&root);

        screen.ad = self;
        screen.HoldClock();

        // The screen holds the ad, so these run on a live ad; their events hold it until told.
        CorePtr weakCore = core_;
        const Reward reward{"reward", 1};
        std::weak_ptr<FullScreenAd> weakAd = self;
        screen.onEarned = [weakAd, weakCore, onReward = std::move(onReward), reward] {
            auto ad = weakAd.lock();
            auto c = weakCore.lock();
            if (!ad || !c) return;
            QueueShownAdEvent(c->queue, ad, [onReward, reward](FullScreenAd&) {
                if (onReward) onReward(reward);
            });
        };
        screen.onClosed = [weakAd, weakCore, this](bool) {
            auto ad = weakAd.lock();
            if (!ad) return;  // `this` lives inside the ad
            state_ = State::Done;
            screen_ = {};
            auto c = weakCore.lock();
            if (!c) return;
            QueueShownAdEvent(c->queue, ad, [](FullScreenAd& a) {
                if (auto h = a.OnAdFullScreenContentClosed) h();
            });
        };
        // The house sponsor pays nothing, so there is no paid event; the break counts as seen.
        QueueAdEvent(q, self, [](FullScreenAd& a) {
            if (auto h = a.OnAdFullScreenContentOpened) h();
        });
        QueueAdEvent(q, self, [](FullScreenAd& a) {
            if (auto h = a.OnAdImpressionRecorded) h();
        });
    }

    void TakeDown() {
        if (GameObject* g = screen_.get())
            if (auto* screen = g->GetComponent<SponsorScreen>()) screen->Dismiss();
        screen_ = {};
        state_ = State::Done;
    }

private:
    CorePtr core_;
    std::string response_;
    State state_ = State::Ready;
    Ref<GameObject> screen_;
};

class DesktopRewardedAd final : public RewardedAd, public std::enable_shared_from_this<DesktopRewardedAd> {
public:
    DesktopRewardedAd(CorePtr core, std::string response) : spot_(std::move(core), std::move(response)) {}
    bool CanShowAd() const override { return !destroyed() && spot_.CanShow(); }
    void Show(std::function<void(const Reward&)> onReward) override {
        spot_.Show(shared_from_this(), std::move(onReward));
    }
    std::optional<std::string> GetResponseInfo() const override { return spot_.response(); }

protected:
    void OnDestroyed() override { spot_.TakeDown(); }

private:
    SponsorSpot spot_;
};

class DesktopRewardedInterstitialAd final : public RewardedInterstitialAd,
                                            public std::enable_shared_from_this<DesktopRewardedInterstitialAd> {
public:
    DesktopRewardedInterstitialAd(CorePtr core, std::string response) : spot_(std::move(core), std::move(response)) {}
    void Show(std::function<void(const Reward&)> onReward) override {
        spot_.Show(shared_from_this(), std::move(onReward));
    }
    std::optional<std::string> GetResponseInfo() const override { return spot_.response(); }

protected:
    void OnDestroyed() override { spot_.TakeDown(); }

private:
    SponsorSpot spot_;
};

// Draws how long a load takes and whether it fills; the answer arrives through the queue.
template <class AdType, class Completion>
void LoadSpot(const std::shared_ptr<DesktopAds::Core>& core, const std::string& unit, Completion onLoaded) {
    if (unit.empty()) {
        LoadAdError e;
        e.code = 1;
        e.domain = kDomain;
        e.message = "The ad unit identifier is empty.";
        core->queue.Post([onLoaded, e] { onLoaded(nullptr, e); });
        return;
    }
    const auto& o = core->options;
    std::uniform_real_distribution<float> wait(std::min(o.minLoadSeconds, o.maxLoadSeconds),
                                               std::max(o.minLoadSeconds, o.maxLoadSeconds));
    std::uniform_real_distribution<float> chance(0, 1);
    const float delay = wait(core->rng);
    const bool fills = chance(core->rng) >= o.failureRate;
    CorePtr weak = core;
    core->LoadStarted();
    if (!fills) {
        LoadAdError e;
        e.code = 3;
        e.domain = kDomain;
        e.message = "No sponsor break is available right now.";
        core->queue.Post(
            [onLoaded, weak, e] {
                if (auto c = weak.lock()) c->LoadEnded();
                onLoaded(nullptr, e);
            },
            delay);
        return;
    }
    const std::string response =
        std::string(kAdapterName) + " break " + std::to_string(++core->spotsServed) + " for " + unit;
    core->queue.Post(
        [onLoaded, weak, response] {
            if (auto c = weak.lock()) c->LoadEnded();
            onLoaded(std::make_shared<AdType>(weak, response), std::nullopt);
        },
        delay);
}

}  // namespace

// ------------------------------------------------------------------ DesktopAds

DesktopAds::DesktopAds() : DesktopAds(Options{}) {}

DesktopAds::DesktopAds(Options options) : core_(std::make_shared<Core>()) {
    core_->options = std::move(options);
    core_->rng.seed(core_->options.seed);
    std::string dir = core_->options.dataDir.empty() ? Application::dataDir() : core_->options.dataDir;
    if (!dir.empty()) core_->consentFile = (std::filesystem::path(dir) / kConsentFileName).string();
    core_->LoadConsent();
}

DesktopAds::~DesktopAds() {
    // A form still on screen must not answer into a core that is gone.
    if (GameObject* g = core_->form.get())
        if (auto* f = g->GetComponent<ConsentFormScreen>()) f->onAnswer = nullptr;
    // The loads in flight end with the core, and so does their note.
    if (GameObject* g = core_->loadingNote.get()) g->scene().Destroy(*g);
    core_->consentWriter.Finish();  // the answer is on disk before the next launch reads it
}

void DesktopAds::Pump(float dt) {
    core_->consentWriter.Poll();
    core_->queue.Advance(dt);
}

void DesktopAds::Initialize(InitCompletion onComplete) {
    InitializationStatus status;
    status.adapterStatusMap.emplace();
    (*status.adapterStatusMap)[kAdapterName] = {AdapterState::Ready, "The game's own sponsor breaks."};
    core_->queue.Post(
        [onComplete = std::move(onComplete), status] {
            if (onComplete) onComplete(status);
        },
        core_->options.initSeconds);
}

void DesktopAds::SetRequestConfiguration(const RequestConfiguration& configuration) {
    core_->requestConfiguration = configuration;
}

void DesktopAds::LoadRewardedAd(const std::string& adUnitId, const AdRequest&, RewardedLoad onLoaded) {
    LoadSpot<DesktopRewardedAd>(core_, adUnitId, std::move(onLoaded));
}

void DesktopAds::LoadRewardedInterstitialAd(const std::string& adUnitId, const AdRequest&,
                                            RewardedInterstitialLoad onLoaded) {
    LoadSpot<DesktopRewardedInterstitialAd>(core_, adUnitId, std::move(onLoaded));
}

void DesktopAds::Update(const ConsentRequestParameters&, FormCompletion onComplete) {
    // The answer lives on this machine, so there is nothing to fetch: the refresh only takes a moment.
    core_->queue.Post(
        [onComplete = std::move(onComplete)] {
            if (onComplete) onComplete(std::nullopt);
        },
        core_->options.consentSeconds);
}

ConsentStatus DesktopAds::GetConsentStatus() const { return core_->status; }

void DesktopAds::LoadAndShowConsentFormIfRequired(FormCompletion onComplete) {
    if (core_->status != ConsentStatus::Required) {
        core_->queue.Post([onComplete = std::move(onComplete)] {
            if (onComplete) onComplete(std::nullopt);
        });
        return;
    }
    ShowPrivacyOptionsForm(std::move(onComplete));
}

void DesktopAds::ShowPrivacyOptionsForm(FormCompletion onComplete) {
    FormCompletion done = onComplete;
    if (std::optional<FormError> error = core_->ShowForm(std::move(onComplete))) {
        core_->queue.Post([done = std::move(done), e = *error] {
            if (done) done(e);
        });
    }
}

void DesktopAds::Reset() {
    core_->status = ConsentStatus::Required;
    core_->personalized = false;
    if (!core_->consentFile.empty()) {
        core_->consentWriter.Finish();  // an answer on its way must not land after the removal
        std::error_code ec;
        std::filesystem::remove(core_->consentFile, ec);
    }
}

bool DesktopAds::personalizedAds() const { return core_->personalized; }
const RequestConfiguration& DesktopAds::requestConfiguration() const { return core_->requestConfiguration; }
const std::string& DesktopAds::consentFile() const { return core_->consentFile; }

}  // namespace zest::platform
