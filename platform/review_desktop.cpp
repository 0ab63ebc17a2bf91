// The desktop stand-in for the in-app review service: a small dialog with five stars and
// "not now". As on the phones, the game only learns that the prompt ran, never the answer.
#include <set>

#include "engine/core/log.h"
#include "engine/render/sprite.h"
#include "platform/overlay.h"
#include "platform/review.h"
#include "platform/service_slot.h"

namespace zest::platform {

namespace {
constexpr int kStars = 5;
constexpr float kThanksSeconds = 0.8f;  // the lit stars stay a moment before the dialog goes
}  // namespace

struct DesktopReview::Core {
    Options options;
    MainThreadQueue queue;
    uint64_t nextFlow = 1;
    std::set<uint64_t> unused;  // handed out by a request, not launched yet
    Ref<GameObject> dialog;
    int stars = 0;

    void Show(LaunchCompletion onDone);
};

void DesktopReview::Core::Show(LaunchCompletion onDone) {
    Scene& s = *Scene::Active();
    ServiceScreen& screen = overlay::Open(s, "ReviewDialog");
    GameObject& root = screen.gameObject();
    GameObject& panel = overlay::Node(s, root, "ReviewPanel", {0, 0}, {460, 470});
    panel.AddComponent<Image>().sprite = Sprites::Get("panel");
    overlay::Label(overlay::Node(s, panel, "ReviewTitle", {0, 160}, {420, 60}), "ENJOYING THE GAME?", 30,
                   overlay::kGold);
    GameObject& message = overlay::Node(s, panel, "ReviewMessage", {0, 85}, {420, 70});
    overlay::Label(message, "Tap a star to rate it.\nIt helps a lot!", 22, overlay::kInk).outlineWidth = 0;
    std::vector<Ref<GameObject>> starRefs;
    for (int i = 1; i <= kStars; ++i) {
        GameObject& star =
            overlay::Node(s, panel, "ReviewStar" + std::to_string(i), {float(i - 3) * 78, -15}, {68, 68});
        auto& img = star.AddComponent<Image>();
        img.sprite = Sprites::Get("icon_star");
        img.color = Color(0.55f, 0.52f, 0.6f, 1);
        star.AddComponent<Button>().AddCall(screen, "Star" + std::to_string(i));
        starRefs.emplace_back(&star);
    }
    GameObject& notNow =
        overlay::ActionButton(screen, panel, "ReviewNotNow", "NOT NOW", {0, -140}, {240, 72}, "NotNow", "button_pink");

    auto finish = std::make_shared<LaunchCompletion>(std::move(onDone));
    auto starred = std::make_shared<bool>(false);  // stars answer once
    auto complete = [this, finish] {
        LaunchCompletion cb = std::move(*finish);
        *finish = nullptr;
        if (cb) queue.Post([cb] { cb(ReviewError::NoError); });
    };
    for (int i = 1; i <= kStars; ++i) {
        Ref<GameObject> messageRef(&message), notNowRef(&notNow);
        screen.actions["Star" + std::to_string(i)] = [this, i, starRefs, messageRef, notNowRef, complete, starred,
                                                      &screen] {
            if (*starred) return;
            *starred = true;
            stars = i;
            for (int k = 0; k < kStars; ++k)
                if (GameObject* g = starRefs[size_t(k)].get())
                    if (auto* img = g->GetComponent<Image>()) img->color = k < i ? overlay::kGold : img->color;
            overlay::SetText(messageRef.get(), "Thank you!");
            if (GameObject* g = notNowRef.get()) g->SetActive(false);
            complete();
            // The dialog leaves on its own a moment later.
            Ref<ServiceScreen> screenRef(&screen);
            queue.Post(
                [screenRef] {
                    if (ServiceScreen* sc = screenRef.get()) sc->Close();
                },
                kThanksSeconds);
        };
    }
    screen.actions["NotNow"] = [this, complete, &screen] {
        stars = 0;
        complete();
        screen.Close();
    };
    // The back key is "not now" before a star is picked and just closes after.
    screen.onBack = [complete, &screen] {
        complete();
        screen.Close();
    };
    dialog = Ref<GameObject>(&root);
}

DesktopReview::DesktopReview() : DesktopReview(Options{}) {}
DesktopReview::DesktopReview(Options options) : core_(std::make_shared<Core>()) { core_->options = std::move(options); }

DesktopReview::~DesktopReview() {
    // A dialog still up must not answer into a core that is gone.
    if (GameObject* g = core_->dialog.get())
        if (auto* screen = g->GetComponent<ServiceScreen>()) screen->Close();
}

void DesktopReview::RequestReviewFlow(RequestCompletion onDone) {
    const ReviewInfo info{core_->nextFlow++};
    core_->unused.insert(info.flow);
    core_->queue.Post(
        [info, onDone = std::move(onDone)] {
            if (onDone) onDone(ReviewError::NoError, info);
        },
        core_->options.requestSeconds);
}

void DesktopReview::LaunchReviewFlow(const ReviewInfo& info, LaunchCompletion onDone) {
    auto answer = [&](ReviewError e) {
        core_->queue.Post([e, onDone = std::move(onDone)] {
            if (onDone) onDone(e);
        });
    };
    if (core_->unused.erase(info.flow) == 0) return answer(ReviewError::InvalidRequest);
    // The phone services show a prompt only now and then and still report the flow as done;
    // a prompt already up, or no screen to show one on, is such a time.
    if (showing() || !Scene::Active()) return answer(ReviewError::NoError);
    core_->Show(std::move(onDone));
}

void DesktopReview::Pump(float dt) { core_->queue.Advance(dt); }

bool DesktopReview::showing() const {
    GameObject* g = core_->dialog.get();
    if (!g) return false;
    auto* screen = g->GetComponent<ServiceScreen>();
    return screen && !screen->closed();
}

int DesktopReview::starsGiven() const { return core_->stars; }

ReviewService& CurrentReview() { return ServiceSlot<ReviewService, DesktopReview>::Current(); }
void SetReview(std::unique_ptr<ReviewService> review) {
    ServiceSlot<ReviewService, DesktopReview>::Set(std::move(review));
}

}  // namespace zest::platform
