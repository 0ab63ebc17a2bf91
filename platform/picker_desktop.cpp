// The desktop image picker. While it browses, the player drops a picture on the window or
// chooses one from an in-game list of the pictures folder; the picture is cropped to a centred
// square, shrunk, and written as a JPEG into the data folder on a worker thread (a large photo
// takes far longer than a frame), and the path reaches the game through the main-thread queue.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/prefs/data_file.h"
#include "engine/ui/ui.h"
#include "engine/web/web.h"
#include "platform/overlay.h"
#include "platform/picker.h"

namespace zest::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCropName = "picked_avatar.jpg";
constexpr size_t kMaxListed = 200;
constexpr std::uintmax_t kMaxSourceBytes = 64u << 20;
constexpr int kCropQuality = 90;  // the game shrinks it again and encodes the upload at its own quality

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool LooksLikePicture(const fs::path& p) {
    std::string ext = Lower(p.extension().string());
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

// The order a person expects in a file list: case does not matter and numbers count as numbers
// ("photo 9" before "photo 10").
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])),
                   db = std::isdigit(static_cast<unsigned char>(b[j]));
        if (da && db) {
            size_t ei = i, ej = j;
            while (ei < a.size() && a[ei] == '0') ++ei;
            while (ej < b.size() && b[ej] == '0') ++ej;
            size_t si = ei, sj = ej;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            if (ei - si != ej - sj) return ei - si < ej - sj;
            if (int c = a.compare(si, ei - si, b, sj, ej - sj); c != 0) return c < 0;
            i = ei, j = ej;
            continue;
        }
        const int ca = std::tolower(static_cast<unsigned char>(a[i])),
                  cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb) return ca < cb;
        ++i, ++j;
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;  // equal but for case or leading zeros: any fixed order
}

std::string DefaultPicturesDir() {
    if (const char* x = std::getenv("XDG_PICTURES_DIR"); x && *x) return x;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/Pictures";
    return {};
}

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// The PNG header's size (IHDR is always the first chunk).
bool ReadPngSize(const std::vector<unsigned char>& b, long long& w, long long& h) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (b.size() < 24 || !std::equal(sig, sig + 8, b.begin()) || std::string(b.begin() + 12, b.begin() + 16) != "IHDR")
        return false;
    auto be32 = [&](size_t i) {
        return (static_cast<long long>(b[i]) << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3];
    };
    w = be32(16), h = be32(20);
    return w > 0 && h > 0;
}

struct CropResult {
    bool ok = false;
    std::string text;  // the crop's path, or why it failed
};

// Reads a PNG or JPEG, crops the centred square, shrinks it to at most `side` (averaging the
// source pixels under each output pixel, over white where the source is transparent) and
// writes it as a JPEG. Runs on the worker thread: no logging, no scene.
CropResult MakeCrop(const std::string& source, const std::string& out, int side, long maxPixels) {
    auto fail = [&](const std::string& why) { return CropResult{false, "Could not read " + source + ": " + why}; };
    std::error_code ec;
    auto size = fs::file_size(source, ec);
    if (ec) return fail(ec.message());
    if (size > kMaxSourceBytes) return fail("the file is too large");
    std::vector<unsigned char> bytes(size);
    {
        std::ifstream in(source, std::ios::binary);
        if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) return fail("unreadable");
    }
    long long w = 0, h = 0;
    bool png = ReadPngSize(bytes, w, h);
    int jw = 0, jh = 0;
    bool jpeg = !png && ReadJpegSize(bytes, jw, jh);
    if (jpeg) w = jw, h = jh;
    if (!png && !jpeg) return fail("not a PNG or JPEG picture");
    if (w * h > maxPixels) return fail("the picture has too many pixels");
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    Surface loaded(rw ? (png ? IMG_LoadPNG_RW(rw) : IMG_LoadJPG_RW(rw)) : nullptr);
    if (rw) SDL_RWclose(rw);
    if (!loaded) return fail(std::string("the picture is damaged (") + SDL_GetError() + ")");
    Surface src(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0));
    if (!src) return fail("the picture could not be converted");
    loaded.reset();

    const int square = std::min(src->w, src->h);
    const int x0 = (src->w - square) / 2, y0 = (src->h - square) / 2;
    const int n = std::min(square, side);
    Surface crop(SDL_CreateRGBSurfaceWithFormat(0, n, n, 24, SDL_PIXELFORMAT_RGB24));
    if (!crop) return fail("out of memory");
    const auto* in = static_cast<const unsigned char*>(src->pixels);
    for (int oy = 0; oy < n; ++oy) {
        const int sy0 = y0 + int((long long)oy * square / n), sy1 = y0 + int((long long)(oy + 1) * square / n);
        auto* row = static_cast<unsigned char*>(crop->pixels) + oy * crop->pitch;
        for (int ox = 0; ox < n; ++ox) {
            const int sx0 = x0 + int((long long)ox * square / n), sx1 = x0 + int((long long)(ox + 1) * square / n);
            double r = 0, g = 0, b = 0, count = 0;
            for (int sy = sy0; sy < std::max(sy1, sy0 + 1); ++sy) {
                const unsigned char* p = in + sy * src->pitch + sx0 * 4;
                for (int sx = sx0; sx < std::max(sx1, sx0 + 1); ++sx, p += 4) {
                    const double a = p[3] / 255.0;
                    r += p[0] * a + 255 * (1 - a);
                    g += p[1] * a + 255 * (1 - a);
                    b += p[2] * a + 255 * (1 - a);
                    ++count;
                }
            }
            row[ox * 3 + 0] = (unsigned char)(r / count + 0.5);
            row[ox * 3 + 1] = (unsigned char)(g / count + 0.5);
            row[ox * 3 + 2] = (unsigned char)(b / count + 0.5);
        }
    }
    std::vector<unsigned char> jpg = EncodeJpeg(crop.get(), kCropQuality);
    if (jpg.empty()) return {false, "Could not write the cropped picture"};
    // WriteAtomically keeps no state and logs nothing, so the worker may call it; the fsync it
    // waits for is one more reason this is not done on the frame thread.
    auto written =
        datafile::WriteAtomically(out, std::string_view(reinterpret_cast<const char*>(jpg.data()), jpg.size()));
    if (!written.ok) return {false, "Could not write the cropped picture to " + out + ": " + written.Describe()};
    return {true, out};
}

}  // namespace

struct DesktopPicker::Core {
    Options options;
    bool browsing = false;
    std::vector<std::string> listed;
    Ref<GameObject> screen;

    // The worker and what it hands back (the only state shared across threads).
    std::thread worker;
    std::atomic<bool> workerDone{false};
    std::mutex resultLock;
    CropResult result;

    ~Core() {
        if (worker.joinable()) worker.join();
    }

    std::string OutputDir() const {
        if (!options.outputDir.empty()) return options.outputDir;
        if (!Application::dataDir().empty()) return Application::dataDir();
        return fs::temp_directory_path().string();
    }

    void ScanFolder() {
        listed.clear();
        std::string dir = options.picturesDir.empty() ? DefaultPicturesDir() : options.picturesDir;
        std::error_code ec;
        if (dir.empty() || !fs::is_directory(dir, ec)) return;
        for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code fe;
            if (it->is_regular_file(fe) && LooksLikePicture(it->path())) listed.push_back(it->path().string());
        }
        std::sort(listed.begin(), listed.end(), [](const std::string& a, const std::string& b) {
            return NaturalLess(fs::path(a).filename().string(), fs::path(b).filename().string());
        });
        if (listed.size() > kMaxListed) listed.resize(kMaxListed);
    }

    void CloseScreen() {
        if (GameObject* g = screen.get())
            if (auto* s = g->GetComponent<ServiceScreen>()) s->Close();
        screen = {};
    }
};

DesktopPicker::DesktopPicker() : DesktopPicker(Options{}) {}

DesktopPicker::DesktopPicker(Options options) : core_(std::make_shared<Core>()) { core_->options = std::move(options); }

DesktopPicker::~DesktopPicker() {
    if (core_) core_->CloseScreen();
}

bool DesktopPicker::browsing() const { return core_->browsing; }

bool DesktopPicker::working() const { return core_->worker.joinable(); }

std::vector<std::string> DesktopPicker::listedFiles() const { return core_->listed; }

void DesktopPicker::BrowseImage(bool, float, float) {
    // Cropping is always to a square here: the one shape the game asks for.
    Core& c = *core_;
    if (c.browsing) return;
    c.browsing = true;
    c.ScanFolder();
    Scene* s = Scene::Active();
    if (!s) return;  // no screen for the list: a dropped file still answers
    ServiceScreen& screen = overlay::Open(*s, kPickerScreenName);
    GameObject& root = screen.gameObject();
    GameObject& panel = overlay::Node(*s, root, "PickerPanel", {0, 0}, {500, 820});
    panel.AddComponent<Image>().sprite = Sprites::Get("panel");
    overlay::Label(overlay::Node(*s, panel, "PickerTitle", {0, 360}, {460, 60}), "CHOOSE A PICTURE", 38,
                   overlay::kGold);
    overlay::Label(overlay::Node(*s, panel, "PickerHint", {0, 312}, {460, 36}),
                   c.listed.empty() ? "No pictures found. Drop one on the window." : "or drop one on the window", 20,
                   overlay::kInk)
        .outlineWidth = 0;
    GameObject& view = overlay::Node(*s, panel, "PickerView", {0, 0}, {440, 560});
    view.AddComponent<Image>().color = Color(1, 1, 1, 0.25f);
    constexpr float kRow = 64;
    ScrollView& scroll = MakeScrollView(view, kRow * float(c.listed.size()));
    std::weak_ptr<Core> weak = core_;
    for (size_t i = 0; i < c.listed.size(); ++i) {
        std::string action = "Pick" + std::to_string(i);
        GameObject& row = overlay::ActionButton(screen, *scroll.content, "PickerFile" + std::to_string(i),
                                                fs::path(c.listed[i]).filename().string(), {0, 0}, {420, kRow - 8},
                                                action, "button_blue");
        auto& rt = *row.GetComponent<RectTransform>();
        rt.anchorMin = rt.anchorMax = {0.5f, 1};
        rt.pivot = {0.5f, 1};
        rt.anchoredPosition = {0, -(kRow * float(i) + 4)};
        if (auto* label = row.GetChild(0) ? row.GetChild(0)->GetComponent<Text>() : nullptr) label->fontSize = 22;
        screen.actions[action] = [this, weak, i] {
            if (weak.lock()) ChooseListed(i);
        };
    }
    overlay::ActionButton(screen, panel, "PickerCloseButton", "CLOSE", {0, -350}, {260, 80}, "ClosePicker");
    screen.actions["ClosePicker"] = [this, weak] {
        if (weak.lock()) CloseList();
    };
    screen.onBack = screen.actions["ClosePicker"];
    c.screen = Ref<GameObject>(&root);
}

void DesktopPicker::ChooseListed(size_t index) {
    if (!core_->browsing || working() || index >= core_->listed.size()) return;
    FileDropped(core_->listed[index]);
}

void DesktopPicker::CloseList() {
    Core& c = *core_;
    if (!c.browsing || working()) return;
    c.CloseScreen();
    c.browsing = false;
    Log::Info("picker closed without a picture");
    NotifyCancel();
}

void DesktopPicker::FileDropped(const std::string& path) {
    Core& c = *core_;
    if (!c.browsing || working()) return;  // a drop means nothing while no one asked for a picture
    c.CloseScreen();
    // The decoders start here, on the main thread, before the worker uses them.
    IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG);
    const std::string out = (fs::path(c.OutputDir()) / kCropName).string();
    const int side = std::max(1, c.options.cropSide);
    const long maxPixels = c.options.maxSourcePixels;
    c.workerDone = false;
    Core* core = core_.get();  // the worker is joined before Core goes
    c.worker = std::thread([core, path, out, side, maxPixels] {
        CropResult r = MakeCrop(path, out, side, maxPixels);
        SDL_TLSCleanup();  // SDL keeps its error text per thread; this one is not SDL's own
        std::lock_guard<std::mutex> lock(core->resultLock);
        core->result = std::move(r);
        core->workerDone = true;
    });
}

void DesktopPicker::Pump(float dt) {
    Core& c = *core_;
    if (c.worker.joinable() && c.workerDone) {
        c.worker.join();
        CropResult r;
        {
            std::lock_guard<std::mutex> lock(c.resultLock);
            r = std::move(c.result);
        }
        c.browsing = false;
        if (r.ok)
            NotifyPicked(r.text);
        else
            NotifyError(r.text);
    }
    ImagePicker::Pump(dt);
}

}  // namespace zest::platform
