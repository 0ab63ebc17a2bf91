/*
 * Carries a picker's outcomes to the registered listeners through a queue that runs when pumped.
 * The Notify methods post a Deliver call; the Deliver methods walk the listeners at once, for code
 * already running from the queue, as the fake's posted outcome does. PickerDispatch pumps the
 * current picker first, then offers the back key to the picker's list if that screen is topmost.
 */
#include "platform/picker.h"

#include <algorithm>

#include "engine/input/input.h"
#include "platform/overlay.h"
#include "platform/service_slot.h"

namespace zest::platform {

ImagePicker::ListenerId ImagePicker::AddListener(PickerListener listener) {
    ListenerId id = nextId_++;
    // Ids count up from 1 and are not reused, so removing the same id twice does nothing the
    // second time.
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void ImagePicker::RemoveListener(ListenerId id) {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void ImagePicker::Pump(float dt) { queue_.Advance(dt); }

namespace {
// Runs `call` for each listener registered now that is still registered when its turn comes
// (a listener may remove itself or another).
template <class Call>
void ForEach(const std::vector<std::pair<ImagePicker::ListenerId, PickerListener>>& live, Call call) {
    // Walking a copy keeps the loop valid when a callback adds or removes listeners; one added
    // during the pass is not called in it.
    auto snapshot = live;
    for (auto& [id, l] : snapshot) {
        bool still = std::any_of(live.begin(), live.end(), [id = id](const auto& x) { return x.first == id; });
        if (still) call(l);
    }
}
}  // namespace

void ImagePicker::DeliverPicked(const std::string& path, ImageOrientation o) {
    ForEach(listeners_, [&](const PickerListener& l) {
        if (l.onImageSelect) l.onImageSelect(path, o);
    });
    // A separate pass, so the select callbacks all run before the first load. It takes a new
    // snapshot: a listener added during the selects gets the load alone, and one removed there
    // gets no load.
    ForEach(listeners_, [&](const PickerListener& l) {
        if (l.onImageLoad) l.onImageLoad(path, nullptr, o);
    });
}

void ImagePicker::DeliverError(const std::string& message) {
    ForEach(listeners_, [&](const PickerListener& l) {
        if (l.onError) l.onError(message);
    });
}

void ImagePicker::DeliverCancel() {
    ForEach(listeners_, [&](const PickerListener& l) {
        if (l.onCancel) l.onCancel();
    });
}

void ImagePicker::NotifyPicked(const std::string& path, ImageOrientation o) {
    // The path is captured by value because the caller's string may be gone when the queue runs
    // this.
    queue_.Post([this, path, o] { DeliverPicked(path, o); });
}
void ImagePicker::NotifyError(const std::string& message) {
    queue_.Post([this, message] { DeliverError(message); });
}
void ImagePicker::NotifyCancel() {
    queue_.Post([this] { DeliverCancel(); });
}

// ------------------------------------------------------------------ the picker in use

ImagePicker& CurrentPicker() { return ServiceSlot<ImagePicker, DesktopPicker>::Current(); }
void SetPicker(std::unique_ptr<ImagePicker> picker) { ServiceSlot<ImagePicker, DesktopPicker>::Set(std::move(picker)); }

void PickerDispatch::BeginFrame(Scene& scene) {
    CurrentPicker().Pump(scene.time.deltaTime);
    // The back key closes the picker's list (a cancel) before the panel under it sees the key.
    if (auto* input = scene.FindSystem<InputSystem>(); input && input->BackKeyDown())
        if (ServiceScreen* top = TopServiceScreen(scene); top && top->gameObject().name == kPickerScreenName) {
            input->TakeKey("escape");
            top->Back();
        }
}

void InstallPicker(Scene& scene) { scene.System<PickerDispatch>(); }

// ------------------------------------------------------------------ the fake

void FakePicker::BrowseImage(bool cropping, float aspectX, float aspectY) {
    // Recorded before the guard, so a browse ignored because one is open still shows up here,
    // though it uses up no scripted outcome.
    browses.push_back({cropping, aspectX, aspectY});
    if (browsing_) return;
    browsing_ = true;
    Outcome next;
    if (!script_.empty()) {
        next = std::move(script_.front());
        script_.erase(script_.begin());
    }
    queue().Post(
        [this, next] {
            // Cleared before delivery, so a listener can start the next browse from inside its
            // callback instead of having it ignored.
            browsing_ = false;
            switch (next.kind) {
                case Outcome::Kind::Pick:
                    DeliverPicked(next.path, ImageOrientation::Normal);
                    break;
                case Outcome::Kind::Error:
                    DeliverError(next.error);
                    break;
                case Outcome::Kind::Cancel:
                    DeliverCancel();
                    break;
            }
        },
        next.delay);
}

}  // namespace zest::platform
