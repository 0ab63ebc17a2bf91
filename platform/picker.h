#pragma once
// The device's image picker as the game reaches it: a permission check, a browse for one image
// (cropped to an aspect), and four notifications: image selected, image loaded (with the path of
// the cropped picture file), error and cancel. Every notification reaches game code on the main
// thread, queued and delivered by PickerDispatch once per frame; never from inside the call
// that asked.
//
// Two implementations: DesktopPicker (a picture dropped on the window, or one chosen from an
// in-game list of the pictures folder; crops to a centred square off the frame thread and
// writes the crop as a JPEG into the data folder) and FakePicker (scripted by tests).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/render/sprite.h"
#include "platform/main_queue.h"

namespace zest::platform {

// How the picked picture is turned; the desktop always reports Normal.
enum class ImageOrientation { Normal = 0, Rotate90 = 1, Rotate180 = 2, Rotate270 = 3 };

struct PickerListener {
    std::function<void(const std::string& path, ImageOrientation)> onImageSelect;
    // The texture may be empty; the game reads the file at the path.
    std::function<void(const std::string& path, SpriteRef texture, ImageOrientation)> onImageLoad;
    std::function<void(const std::string& message)> onError;
    std::function<void()> onCancel;
};

class ImagePicker {
public:
    using ListenerId = uint64_t;
    virtual ~ImagePicker() = default;

    // Registration (the same listener removed by the id it was given). Notifications go to every
    // listener registered when they are delivered.
    ListenerId AddListener(PickerListener listener);
    void RemoveListener(ListenerId id);
    size_t listenerCount() const { return listeners_.size(); }

    // Asks for the storage permissions when not yet granted (the desktop needs none).
    virtual void CheckPermissions() = 0;
    // Opens the picker; afterwards exactly one outcome: select + load, error, or cancel.
    // A second browse while one is open is ignored.
    virtual void BrowseImage(bool cropping, float aspectX, float aspectY) = 0;
    virtual bool browsing() const = 0;
    // A file dropped on the window (the desktop picker takes it while browsing).
    virtual void FileDropped(const std::string& path) { (void)path; }
    // One frame of dt seconds: delivers what is due.
    virtual void Pump(float dt);

    MainThreadQueue& queue() { return queue_; }

protected:
    // Queue the notifications for the next delivery, to every listener registered then.
    void NotifyPicked(const std::string& path, ImageOrientation orientation = ImageOrientation::Normal);
    void NotifyError(const std::string& message);
    void NotifyCancel();
    // The same, at once (for code already running from the queue).
    void DeliverPicked(const std::string& path, ImageOrientation orientation);
    void DeliverError(const std::string& message);
    void DeliverCancel();

private:
    std::vector<std::pair<ListenerId, PickerListener>> listeners_;
    ListenerId nextId_ = 1;
    MainThreadQueue queue_;
};

// The picker in use: a DesktopPicker with default options unless another was installed.
ImagePicker& CurrentPicker();
void SetPicker(std::unique_ptr<ImagePicker> picker);  // nullptr: back to a fresh desktop one

// Pumps CurrentPicker() once per frame, at the start of the frame (after input).
class PickerDispatch : public SceneSystem {
public:
    explicit PickerDispatch(Scene&) {}
    void BeginFrame(Scene& scene) override;
};
void InstallPicker(Scene& scene);  // again: no change

// ------------------------------------------------------------------ the desktop

// The name of the desktop picker's list screen (a service screen over the game).
inline constexpr const char* kPickerScreenName = "PickerList";

class DesktopPicker final : public ImagePicker {
public:
    struct Options {
        // Folder whose pictures (PNG, JPEG) the in-game list shows; empty: the user's pictures
        // folder ($XDG_PICTURES_DIR, else ~/Pictures).
        std::string picturesDir;
        // Folder the crop is written to; empty: the application's data folder at browse time
        // (the system's temporary folder when there is none).
        std::string outputDir;
        int cropSide = 256;                    // a larger square crop is shrunk to this side
        long maxSourcePixels = 8192L * 8192L;  // larger sources are refused (error)
    };
    DesktopPicker();
    explicit DesktopPicker(Options options);
    ~DesktopPicker() override;

    void CheckPermissions() override {}
    void BrowseImage(bool cropping, float aspectX, float aspectY) override;
    bool browsing() const override;
    void FileDropped(const std::string& path) override;
    void Pump(float dt) override;

    // The in-game list (while browsing): the picture files shown, and choosing or closing it
    // (what its buttons do).
    std::vector<std::string> listedFiles() const;
    void ChooseListed(size_t index);
    void CloseList();
    // Whether a crop is being made on the worker thread.
    bool working() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

// ------------------------------------------------------------------ the fake

// Scripted by tests: each browse takes the next scripted outcome (default: cancel), delivered
// after its delay in pumped time. Records every call.
class FakePicker final : public ImagePicker {
public:
    struct Outcome {
        enum class Kind { Pick, Error, Cancel } kind = Kind::Cancel;
        std::string path;   // Pick: the delivered path
        std::string error;  // Error: the message
        double delay = 0;   // seconds of pumped time after the browse
    };
    void Script(Outcome outcome) { script_.push_back(std::move(outcome)); }

    void CheckPermissions() override { ++permissionChecks; }
    void BrowseImage(bool cropping, float aspectX, float aspectY) override;
    bool browsing() const override { return browsing_; }

    int permissionChecks = 0;
    struct Browse {
        bool cropping;
        float aspectX, aspectY;
    };
    std::vector<Browse> browses;

private:
    std::vector<Outcome> script_;
    bool browsing_ = false;
};

}  // namespace zest::platform
