#include "engine/render/sprite.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/background.h"
#include "engine/core/log.h"
#include "engine/prefs/cache_file.h"
#include "engine/render/sprite_data.h"

#ifndef ZEST_ASSET_DIR
#define ZEST_ASSET_DIR "assets"
#endif
#ifndef ZEST_INSTALLED_ASSET_DIR
#define ZEST_INSTALLED_ASSET_DIR "../share/zestorama"
#endif

namespace zest {

namespace {
// An installed game finds its art beside its own program (bin/../share/zestorama), wherever the
// package or prefix put it; a game run from its build folder has none there and reads the
// source tree's assets/ named at build time.
std::string DefaultAssetDir() {
    std::unique_ptr<char, decltype(&SDL_free)> base(SDL_GetBasePath(), &SDL_free);
    if (base) {
        std::error_code ec;
        std::filesystem::path installed = std::filesystem::path(base.get()) / ZEST_INSTALLED_ASSET_DIR;
        if (std::filesystem::is_directory(installed / "sprites", ec)) return installed.lexically_normal().string();
    }
    return ZEST_ASSET_DIR;
}

struct SpriteStore {
    std::string assetDir = DefaultAssetDir();
    std::string keptDir;                     // see Sprites::KeepPicturesIn
    std::map<std::string, SpriteRef> cache;  // "name@scale"
    bool loadedSinceQueue = false;           // sprites loaded since RasterizeInBackground last ran
};
SpriteStore& Store() {
    static SpriteStore s;
    return s;
}

std::atomic<long long> rastersMade{0};

// Drawings at least this large are kept once rasterized: a backdrop takes tens of milliseconds to
// rasterize and a moment to read back; small ones are quicker made than read.
constexpr long long kKeptFromPixels = 32 * 1024;

// Layout (engine/prefs/cache_file.h): fields width and height, payload the pixels in the drawing
// format, row after row with no gaps. The last digit counts the layouts.
constexpr std::string_view kKeptMagic{"ZSTPICT1", 8};

// What the pixels depend on: the drawing's text, the size and the rasterizer.
std::string KeptKey(const std::string& text, int w, int h) {
    SDL_version v;
    SDL_IMAGE_VERSION(&v);
    if (const SDL_version* linked = IMG_Linked_Version()) v = *linked;
    char key[160];
    std::snprintf(
        key, sizeof key, "%dx%d drawing %016llx rasterizer SDL_image %d.%d.%d", w, h,
        (unsigned long long)cache_file::Hash(reinterpret_cast<const unsigned char*>(text.data()), text.size()), v.major,
        v.minor, v.patch);
    return key;
}

// The kept file when it holds exactly these pixels, mapped (its hash checked), else none.
std::optional<cache_file::Found> FindKept(const std::string& path, const std::string& key, int w, int h) {
    const size_t bytes = size_t(w) * size_t(h) * 4;
    std::optional<cache_file::Found> found =
        cache_file::Map(path, kKeptMagic, key, 2, bytes, cache_file::OnBadFile::SetAside, "Picture cache");
    if (!found || found->fields[0] != uint32_t(w) || found->fields[1] != uint32_t(h) || found->size != bytes)
        return std::nullopt;
    return found;
}

SharedSurface ReadKept(const std::string& path, const std::string& key, int w, int h) {
    std::optional<cache_file::Found> found = FindKept(path, key, w, h);
    if (!found) return nullptr;
    SurfacePtr out(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, kDrawFormat));
    if (!out) return nullptr;
    for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<Uint8*>(out->pixels) + size_t(y) * out->pitch, found->payload() + size_t(y) * w * 4,
                    size_t(w) * 4);
    SDL_SetSurfaceBlendMode(out.get(), SDL_BLENDMODE_BLEND);
    return Share(std::move(out));
}

void WriteKept(const std::string& path, const std::string& key, const SDL_Surface& pixels) {
    const size_t row = size_t(pixels.w) * 4;
    const auto* first = static_cast<const unsigned char*>(pixels.pixels);
    std::vector<unsigned char> packed;  // only when the rows have gaps between them
    if (size_t(pixels.pitch) != row) {
        packed.resize(row * size_t(pixels.h));
        for (int y = 0; y < pixels.h; ++y)
            std::memcpy(packed.data() + size_t(y) * row, first + size_t(y) * pixels.pitch, row);
        first = packed.data();
    }
    const uint32_t fields[] = {uint32_t(pixels.w), uint32_t(pixels.h)};
    // Not kept on failure: made again next time.
    (void)cache_file::Write(path, kKeptMagic, key, fields, {first, row * size_t(pixels.h)});
}

uint64_t NextSerial() {
    static std::atomic<uint64_t> next{1};
    return next++;
}

const std::string& EmptyName() {
    static const std::string empty;
    return empty;
}

SpriteRef Make(const std::string& name, SurfacePtr surface, float ppu, bool placeholder) {
    auto data = std::make_shared<SpriteData>();
    data->name = name;
    data->w = surface ? surface->w : 0;
    data->h = surface ? surface->h : 0;
    data->rgba = std::move(surface);
    data->pixelsPerUnit = ppu > 0 ? ppu : 100;
    data->serial = NextSerial();
    data->placeholder = placeholder;
    auto sprite = std::make_shared<Sprite>();
    sprite->data = std::move(data);
    return sprite;
}

// Magenta and black squares: impossible to miss on screen, so a missing file is noticed.
SurfacePtr Checker(int w, int h) {
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
    if (!s) return s;
    const int cell = std::min(w, h) / 4 > 0 ? std::min(w, h) / 4 : 1;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < w; ++x) {
            bool magenta = ((x / cell) + (y / cell)) % 2 == 0;
            row[x] = magenta ? SDL_MapRGBA(s->format, 255, 0, 255, 255) : SDL_MapRGBA(s->format, 0, 0, 0, 255);
        }
    }
    return s;
}

SurfacePtr ToFormat(SurfacePtr in, Uint32 format) {
    if (!in || in->format->format == format) return in;
    return SurfacePtr(SDL_ConvertSurfaceFormat(in.get(), format, 0));
}
SurfacePtr ToRGBA32(SDL_Surface* raw) { return ToFormat(SurfacePtr(raw), SDL_PIXELFORMAT_RGBA32); }

// Pixels ready to be drawn: in the drawing format, blended over what is under them.
SharedSurface ForDrawing(SurfacePtr in) {
    SurfacePtr out = ToFormat(std::move(in), kDrawFormat);
    if (out) SDL_SetSurfaceBlendMode(out.get(), SDL_BLENDMODE_BLEND);
    return Share(std::move(out));
}

// w × h pixels of the drawing (0 × 0: its own size). The drawing is scaled to fit, as
// SDL_image does it, so at the drawing's own size the result is the same as asking for 0 × 0.
SurfacePtr Raster(const std::string& text, int w, int h) {
    SDL_RWops* rw = SDL_RWFromConstMem(text.data(), int(text.size()));
    SurfacePtr out(rw ? IMG_LoadSizedSVG_RW(rw, w, h) : nullptr);
    if (rw) SDL_RWclose(rw);
    return out;
}

// Larger drawings are left to the rasterizer to size (and to refuse), rather than promised.
constexpr int kMaxDeclaredSide = 16384;

// A whole positive number of pixels, as an SVG length with no unit or "px".
bool PixelLength(std::string_view v, int& out) {
    if (v.size() > 2 && v.substr(v.size() - 2) == "px") v.remove_suffix(2);
    if (v.empty() || v.size() > 5) return false;
    int n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n <= 0 || n > kMaxDeclaredSide) return false;
    out = n;
    return true;
}

// The size the drawing declares on its root element, read without parsing the drawing. Only
// plain pixel sizes count; anything else (units, percentages, fractions, no size at all) is
// left to the rasterizer to measure.
bool DeclaredSize(const std::string& text, int& w, int& h) {
    size_t at = 0;
    while ((at = text.find("<svg", at)) != std::string::npos) {
        char next = at + 4 < text.size() ? text[at + 4] : '\0';
        if (next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '>') break;
        at += 4;
    }
    if (at == std::string::npos) return false;
    size_t end = text.find('>', at);
    if (end == std::string::npos) return false;
    std::string_view tag(text.data() + at, end - at);
    auto attribute = [&](std::string_view name, int& out) {
        for (size_t p = tag.find(name); p != std::string_view::npos; p = tag.find(name, p + 1)) {
            char before = tag[p - 1];  // p > 0: the tag starts with "<svg"
            if (before != ' ' && before != '\t' && before != '\n' && before != '\r') continue;
            size_t q = p + name.size();
            while (q < tag.size() && (tag[q] == ' ' || tag[q] == '\t')) ++q;
            if (q >= tag.size() || tag[q] != '=') continue;
            ++q;
            while (q < tag.size() && (tag[q] == ' ' || tag[q] == '\t')) ++q;
            if (q >= tag.size() || (tag[q] != '"' && tag[q] != '\'')) return false;
            size_t close = tag.find(tag[q], q + 1);
            if (close == std::string_view::npos) return false;
            return PixelLength(tag.substr(q + 1, close - q - 1), out);
        }
        return false;
    };
    return attribute("width", w) && attribute("height", h);
}

// A file's bytes in one read of its size (a scene loads some hundred drawings, and a character at
// a time through a stream buffer cost over a millisecond of its build). Only a regular file of a
// drawing's size is read: a folder in its place would give a size of its own.
bool ReadWhole(const std::string& path, std::string& out) {
    constexpr std::streamoff kMostBytes = 64 << 20;
    out.clear();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMostBytes) return false;
    out.resize(size_t(size));
    in.seekg(0);
    in.read(out.data(), size);
    out.resize(size_t(in.gcount()));  // a file that shrank meanwhile keeps what was there
    return !in.bad();
}

// Reads the drawing and settles its raster size; the pixels come later, on first use. A file
// whose size cannot be read from its header is measured by rasterizing it now.
std::shared_ptr<SpriteData> OpenSvg(const std::string& path, float scale, std::string& why) {
    std::string text;
    if (!ReadWhole(path, text)) {
        why = "cannot open";
        return nullptr;
    }
    // SDL_image leaks its parse result when a file holds no drawing at all, so anything that is
    // plainly not SVG is turned away before it gets there.
    if (text.find("<svg") == std::string::npos) {
        why = "not a readable SVG";
        return nullptr;
    }
    auto data = std::make_shared<SpriteData>();
    data->path = path;
    int w = 0, h = 0;
    SurfacePtr measured;
    if (!DeclaredSize(text, w, h)) {
        measured = Raster(text, 0, 0);
        if (!measured || measured->w <= 0 || measured->h <= 0) {
            why = "not a readable SVG";
            return nullptr;
        }
        w = measured->w, h = measured->h;
    }
    bool scaled = std::fabs(scale - 1.0f) >= 1e-4f;
    if (scaled) {
        w = std::max(1, int(std::lround(w * scale)));
        h = std::max(1, int(std::lround(h * scale)));
    }
    data->w = w, data->h = h;
    if (measured && !scaled) {
        data->drawn = ForDrawing(std::move(measured));
        if (!data->drawn) {
            why = "pixel conversion failed";
            return nullptr;
        }
    } else {
        data->svg = std::move(text);
    }
    return data;
}
}  // namespace

// The drawing's text: as read at load until the first raster, then read again from its file
// (pixels let go of are made again far less often than a picture is loaded).
std::string SpriteData::Drawing() {
    if (!svg.empty()) return std::move(svg);
    std::string text;
    ReadWhole(path, text);
    return text;
}

SharedSurface SpriteData::Make(const std::string& text, bool here, const char*& why) {
    why = nullptr;
    std::string key;
    if (!keptIn.empty()) {
        key = KeptKey(text, w, h);
        if (SharedSurface kept = ReadKept(keptIn, key, w, h)) return kept;
    }
    ++rastersMade;
    SurfacePtr made = text.empty() ? nullptr : Raster(text, w, h);
    if (!made) {
        why = "SVG raster failed";
        return nullptr;
    }
    if (made->w != w || made->h != h) {
        why = "SVG raster came out at another size";
        return nullptr;
    }
    SharedSurface pixels = ForDrawing(std::move(made));
    if (!pixels) {
        why = "pixel conversion failed";
        return nullptr;
    }
    if (!keptIn.empty()) {
        if (here)
            WriteKept(keptIn, key, *pixels);
        else  // the pixels never change once made: the worker writes the very ones drawn
            background::Post([path = keptIn, key, pixels] { WriteKept(path, key, *pixels); });
    }
    return pixels;
}

void SpriteData::RasterizeQuietly(uint64_t round, Kept kept) {
    std::lock_guard hold(lock);
    if (round != releases || drawn || rgba || path.empty() || placeholder) return;
    const std::string text = Drawing();
    if (kept == Kept::LeaveThere && !keptIn.empty() && FindKept(keptIn, KeptKey(text, w, h), w, h)) {
        svg = text;  // spares the read again when it is drawn
        return;
    }
    const char* why = nullptr;
    drawn = Make(text, true, why);
    if (!drawn) svg = text;  // for the frame thread to try and report
}

SharedSurface SpriteData::DrawPixels() {
    std::lock_guard hold(lock);
    if (drawn) return drawn;
    if (rgba) {
        drawn = ForDrawing(SurfacePtr(SDL_ConvertSurfaceFormat(rgba.get(), kDrawFormat, 0)));
        if (!drawn) Log::Error("sprite " + name + ": pixel conversion failed");
        return drawn;
    }
    if (path.empty() || placeholder) return nullptr;
    const char* why = nullptr;
    const std::string text = Drawing();
    // The frame thread leaves the writing to the workers: a frame does not wait for the disk.
    drawn = Make(text, false, why);
    if (why) {
        // The size was promised already, so the placeholder keeps it; the drawing is not tried
        // again.
        Log::Error("sprite " + name + ": " + why + " (" + path + ")");
        rgba = Checker(w, h);
        placeholder = true;
        if (rgba) drawn = ForDrawing(SurfacePtr(SDL_ConvertSurfaceFormat(rgba.get(), kDrawFormat, 0)));
    }
    return drawn;
}

SDL_Surface* SpriteData::Pixels() {
    if (!DrawPixels()) return nullptr;
    std::lock_guard hold(lock);
    if (!rgba && drawn) rgba.reset(SDL_ConvertSurfaceFormat(drawn.get(), SDL_PIXELFORMAT_RGBA32, 0));
    return rgba.get();
}

bool SpriteData::Release() {
    std::unique_lock hold(lock, std::try_to_lock);
    if (!hold) return false;
    if (path.empty() || placeholder) return true;
    drawn.reset();
    rgba.reset();
    ++releases;
    queued = false;
    return true;
}

const std::string& Sprite::name() const { return data ? data->name : EmptyName(); }
int Sprite::pixelWidth() const { return data ? data->w : 0; }
int Sprite::pixelHeight() const { return data ? data->h : 0; }
float Sprite::pixelsPerUnit() const { return data ? data->pixelsPerUnit : 100; }
SDL_Surface* Sprite::surface() const { return data ? data->Pixels() : nullptr; }
bool Sprite::isPlaceholder() const {
    if (!data) return false;
    std::lock_guard hold(data->lock);
    return data->placeholder;
}
bool Sprite::isRasterized() const { return data && data->rasterized(); }
void Sprite::Rasterize() const {
    if (data) (void)data->DrawPixels();
}

SpriteRef Sprites::Get(const std::string& name, float rasterScale) {
    if (!(rasterScale > 0)) rasterScale = 1;
    char scaleText[32];
    std::snprintf(scaleText, sizeof scaleText, "@%.4g", double(rasterScale));
    std::string key = name + scaleText;
    auto& store = Store();
    if (auto it = store.cache.find(key); it != store.cache.end()) return it->second;

    std::string path = store.assetDir + "/sprites/" + name + ".svg";
    std::string why;
    SpriteRef sprite;
    if (auto data = OpenSvg(path, rasterScale, why)) {
        data->name = name;
        if (!store.keptDir.empty() && !data->drawn && (long long)data->w * data->h >= kKeptFromPixels)
            data->keptIn = (std::filesystem::path(store.keptDir) / (key + ".pict")).string();
        data->serial = NextSerial();
        auto s = std::make_shared<Sprite>();
        s->data = std::move(data);
        sprite = std::move(s);
    } else {
        // Cached as well, so the error is logged once per sprite and scale.
        Log::Error("sprite " + name + ": " + why + " (" + path + ")");
        int side = std::max(8, int(std::lround(64 * rasterScale)));
        sprite = Make(name, Checker(side, side), 100, true);
    }
    store.cache[key] = sprite;
    store.loadedSinceQueue = true;
    return sprite;
}

SpriteRef Sprites::FromSurface(const std::string& name, SDL_Surface* surface, float pixelsPerUnit) {
    SurfacePtr converted = ToRGBA32(surface);
    if (!converted) {
        Log::Error("sprite " + name + ": no picture to make it from");
        return Make(name, Checker(64, 64), pixelsPerUnit, true);
    }
    return Make(name, std::move(converted), pixelsPerUnit, false);
}

void Sprites::SetAssetDir(const std::string& dir) {
    if (Store().assetDir != dir) Store().cache.clear();
    Store().assetDir = dir;
}
const std::string& Sprites::AssetDir() { return Store().assetDir; }
void Sprites::Clear() { Store().cache.clear(); }

void Sprites::KeepPicturesIn(const std::string& dataDir) {
    Store().keptDir =
        dataDir.empty() ? std::string() : (std::filesystem::path(dataDir) / "cache" / "pictures").string();
}

long long Sprites::RastersMade() { return rastersMade.load(); }

long long Sprites::HeldPixelBytes() {
    long long bytes = 0;
    for (auto& [key, sprite] : Store().cache) {
        SpriteData& d = *sprite->data;
        std::lock_guard hold(d.lock);
        for (const SDL_Surface* s : {d.drawn.get(), d.rgba.get()})
            if (s) bytes += (long long)s->pitch * s->h;
    }
    return bytes;
}

void Sprites::RasterizeInBackground(const std::vector<SpriteRef>& first, Sweep sweep) {
    auto& store = Store();
    auto queue = [](const SpriteRef& sprite) {
        if (!sprite || !sprite->data || sprite->data->queued) return;
        sprite->data->queued = true;
        if (sprite->isRasterized()) return;
        std::shared_ptr<SpriteData> data = sprite->data;
        const uint64_t round = data->releaseCount();
        background::Post([data, round] { data->RasterizeQuietly(round); });
    };
    for (const SpriteRef& sprite : first) queue(sprite);
    if (sweep == Sweep::No || !store.loadedSinceQueue) return;
    store.loadedSinceQueue = false;
    for (auto& [key, sprite] : store.cache)
        if (!sprite->data->onDemand) queue(sprite);
}

void Sprites::MakeUnlessKept(const std::vector<SpriteRef>& sprites) {
    for (const SpriteRef& sprite : sprites) {
        if (!sprite || !sprite->data || sprite->isRasterized()) continue;
        std::shared_ptr<SpriteData> data = sprite->data;
        const uint64_t round = data->releaseCount();
        background::Post([data, round] { data->RasterizeQuietly(round, SpriteData::Kept::LeaveThere); });
    }
}

void Sprites::OnDemand(const SpriteRef& sprite) {
    if (sprite && sprite->data) sprite->data->onDemand = true;
}

bool Sprites::IsOnDemand(const SpriteRef& sprite) { return sprite && sprite->data && sprite->data->onDemand; }

bool Sprites::Release(const SpriteRef& sprite) { return sprite && sprite->data && sprite->data->Release(); }

bool Sprites::WarmUpOne() {
    for (auto& [key, sprite] : Store().cache)
        if (sprite && !sprite->data->onDemand && !sprite->isRasterized()) {
            sprite->Rasterize();
            return true;
        }
    return false;
}

}  // namespace zest
