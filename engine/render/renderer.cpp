#include "engine/render/renderer.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/background.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/render/display_system.h"
#include "engine/render/glyph_set.h"
#include "engine/render/graphic.h"
#include "engine/render/particles.h"
#include "engine/render/soft_draw.h"
#include "engine/render/sprite_data.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_layout.h"

namespace zest {

namespace {

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
// The font library's faces are made and closed one at a time, whichever thread asks: a face
// is then used by one thread at a time (the frame thread's fonts, the workers' own).
std::mutex& FaceLock() {
    static std::mutex lock;
    return lock;
}
struct FontDeleter {
    void operator()(TTF_Font* f) const {
        std::lock_guard hold(FaceLock());
        TTF_CloseFont(f);
    }
};
using WindowPtr = std::unique_ptr<SDL_Window, WindowDeleter>;
using SdlRendererPtr = std::unique_ptr<SDL_Renderer, RendererDeleter>;
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;
using FontPtr = std::unique_ptr<TTF_Font, FontDeleter>;

FontPtr OpenFont(const std::string& path, int pixelSize) {
    std::lock_guard hold(FaceLock());
    return FontPtr(TTF_OpenFont(path.c_str(), pixelSize));
}

// Faces of a weight set to the size (and outline) each text asks for: a face resized draws the
// same pixels as one opened at that size, and a face (its tables, its shaper, its glyph cache)
// costs far more than a text. Up to `mostPerWeight` faces of a weight are kept, each at its
// own size and outline; past that the one unused longest is changed over. A change empties the
// face's glyph cache, so work in bulk goes size by size, and a frame thread making counters
// keeps a few faces, so each counter's glyphs stay made. Used by one thread at a time.
class FontFaces {
public:
    FontFaces(std::string regular, std::string bold, int mostPerWeight)
        : paths_{std::move(regular), std::move(bold)}, most_(std::max(1, mostPerWeight)) {}
    void KeepAtMost(int perWeight) { most_ = std::max(1, perWeight); }
    // The face at this size drawing rings `outline` pixels wide (0: none); null when it cannot
    // be opened or set (TTF_GetError says why).
    TTF_Font* At(int pixelSize, bool bold, int outline = 0) {
        Face* oldest = nullptr;
        int ofWeight = 0;
        for (Face& f : faces_) {
            if (f.bold != bold) continue;
            if (f.size == pixelSize && f.outline == outline) {
                f.lastUsed = ++uses_;
                return f.font.get();
            }
            ++ofWeight;
            if (!oldest || f.lastUsed < oldest->lastUsed) oldest = &f;
        }
        Face* f = oldest;
        if (ofWeight < most_) {
            FontPtr font = OpenFont(Path(bold), pixelSize);
            if (!font) return nullptr;
            f = &faces_.emplace_back(Face{std::move(font), bold, pixelSize, 0, 0});
        } else if (f->size != pixelSize) {
            f->size = TTF_SetFontSize(f->font.get(), pixelSize) == 0 ? pixelSize : 0;
            if (f->size == 0) return nullptr;  // not known to be at any size: changed again next time
        }
        if (f->outline != outline) TTF_SetFontOutline(f->font.get(), outline), f->outline = outline;
        f->lastUsed = ++uses_;
        return f->font.get();
    }
    const std::string& Path(bool bold) const { return paths_[bold ? 1 : 0]; }
    int Open() const { return int(faces_.size()); }

private:
    struct Face {
        FontPtr font;
        bool bold = false;
        int size = 0;
        int outline = 0;
        long long lastUsed = 0;
    };
    std::string paths_[2];
    int most_;
    long long uses_ = 0;
    std::vector<Face> faces_;
};

// Subsystem references taken by Init and given back when the renderer goes (declared before
// the handles that need them, so they are released after those handles are destroyed).
struct VideoRef {
    bool held = false;
    ~VideoRef() {
        if (held) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};
struct TtfRef {
    bool held = false;
    ~TtfRef() {
        if (held) TTF_Quit();
    }
};

Uint8 Channel(float v) { return Uint8(std::lround(Clamp01(v) * 255.f)); }

// Canvas units → output pixels, one linear map per axis (y flips: canvas y is up).
struct PixelMap {
    float ax = 1, bx = 0, ay = -1, by = 0;
    SDL_FRect ToPixels(const ui::Rect& r) const { return {ax * r.x + bx, ay * (r.y + r.h) + by, ax * r.w, -ay * r.h}; }
};

struct TextKey {
    std::string text;
    int pixelSize;
    bool bold;
    int outline;
    int align;
    bool operator==(const TextKey& o) const = default;
    bool operator<(const TextKey& o) const {
        return std::tie(pixelSize, bold, outline, align, text) <
               std::tie(o.pixelSize, o.bold, o.outline, o.align, o.text);
    }
};
// A stretched copy not made for want of room in the budget (see Renderer::kStretchedBudgetBytes)
// is asked for again only after this many frames.
constexpr long long kStretchedRetryFrames = 60;

// Has a worker fault in the pages of a new frame's pixels (a window system's shared framebuffer,
// the offscreen picture), so the first frame drawn into them does not stop at every page. The
// pages' contents are left as they are; a frame drawing meanwhile is unaffected, and one let go
// of first makes the call fail harmlessly.
void FaultInAhead(const SDL_Surface* frame) {
#if defined(__linux__)
    if (!frame || !frame->pixels) return;
    constexpr uintptr_t kPage = 4096;
    const uintptr_t from = uintptr_t(frame->pixels) & ~(kPage - 1);
    const uintptr_t to = uintptr_t(frame->pixels) + uintptr_t(frame->pitch) * uintptr_t(frame->h);
    background::Post([from, to] {
        constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE (Linux 5.14); refused by older kernels
        (void)madvise(reinterpret_cast<void*>(from), to - from, kPopulateWrite);
    });
#else
    (void)frame;
#endif
}

// Headless frames are drawn in ARGB8888: SDL's tinted blits are several times slower in the
// RGBA32 byte order, and our own drawing assumes one format.
constexpr Uint32 kOffscreenFormat = SDL_PIXELFORMAT_ARGB8888;

// A stretched copy made on a worker. The frame thread asks for it, then looks on later frames
// whether it is made; one not wanted any more is dropped, and never made when no worker has
// begun it. The worker touches nothing but this and the picture's pixels it was handed.
class StretchJob {
public:
    // On a worker.
    void Run(const SDL_Surface* source, const SDL_Rect& from, int w, int h) {
        {
            std::lock_guard hold(lock_);
            if (state_ != State::Queued) return;
            state_ = State::Running;
        }
        SurfacePtr made(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, kOffscreenFormat));
        if (made) soft::Stretch(source, from, made.get());
        std::lock_guard hold(lock_);
        made_ = std::move(made);
        state_ = State::Done;
    }
    // The frame thread's: true once the worker is done, with the copy (null when it could not
    // be made).
    bool Take(SurfacePtr& out) {
        std::lock_guard hold(lock_);
        if (state_ != State::Done) return false;
        out = std::move(made_);
        state_ = State::Dropped;
        return true;
    }
    // The frame thread's: lets the copy go (handing back one made), or false while a worker is
    // making it (try again later).
    bool Drop(SurfacePtr& made) {
        std::lock_guard hold(lock_);
        if (state_ == State::Running) return false;
        state_ = State::Dropped;
        made = std::move(made_);
        return true;
    }

private:
    enum class State { Queued, Running, Done, Dropped } state_ = State::Queued;
    std::mutex lock_;
    SurfacePtr made_;
};

// The bytes of a renderer's stretched copies, those held and those being made, and the copies
// let go while a worker was making them: their bytes count until the worker is done with them.
// A large copy let go is freed on a worker (giving pages back costs a system call and a pause of
// every thread of the game), and counts until it is.
struct StretchLedger {
    long long bytes = 0;  // held, being made, and let go while being made
    std::shared_ptr<std::atomic<long long>> freeing = std::make_shared<std::atomic<long long>>(0);
    int large = 0;           // copies over half the frame, held or being made (see SettleStretched)
    long long drawings = 0;  // drawings made from a copy
    std::vector<std::pair<std::shared_ptr<StretchJob>, long long>> lettingGo;
    long long Held() const { return bytes + freeing->load(std::memory_order_acquire); }
    // Lets go of a copy's pixels, counted in `bytes` until now.
    void Free(SurfacePtr pixels, long long counted) {
        bytes -= counted;
        if (!pixels || counted < kFreedOnAWorkerFrom) return;  // freed here and now
        freeing->fetch_add(counted, std::memory_order_acq_rel);
        errands.push_back([pixels = std::make_shared<SurfacePtr>(std::move(pixels)), freeing = freeing, counted] {
            pixels->reset();
            freeing->fetch_sub(counted, std::memory_order_acq_rel);
        });
    }
    // The copies let go whose workers are done now leave the count.
    void Settle() {
        std::erase_if(lettingGo, [&](auto& e) {
            SurfacePtr made;
            if (!e.first->Drop(made)) return false;
            Free(std::move(made), e.second);
            return true;
        });
    }
    // Work for the workers (copies to make, pixels to free, content to find), handed over in one
    // job once the frame is drawn: waking a worker costs the frame thread as much as a small copy.
    std::vector<std::function<void()>> errands;
    void HandOver() {
        if (errands.empty()) return;
        background::Post([work = std::make_shared<std::vector<std::function<void()>>>(std::move(errands))] {
            for (auto& errand : *work) errand(), errand = nullptr;
        });
        errands.clear();
    }
    static constexpr long long kFreedOnAWorkerFrom = 64 << 10;  // malloc keeps smaller ones: quick to free
};

// A stretched copy of a picture, or the bytes it will take while a worker makes it: counted in
// the ledger from the moment it is asked for for as long as anything holds it.
class StretchedPixels {
public:
    StretchedPixels() = default;
    StretchedPixels(std::shared_ptr<StretchJob> job, long long bytes, bool large, StretchLedger& ledger)
        : job_(std::move(job)), bytes_(bytes), large_(large), ledger_(&ledger) {
        ledger_->bytes += bytes_;
        ledger_->large += large_;
    }
    StretchedPixels(StretchedPixels&& o) noexcept
        : pixels_(std::move(o.pixels_)),
          job_(std::move(o.job_)),
          bytes_(std::exchange(o.bytes_, 0)),
          large_(o.large_),
          ledger_(std::exchange(o.ledger_, nullptr)) {}
    StretchedPixels& operator=(StretchedPixels&& o) noexcept {
        if (this != &o) {
            reset();
            pixels_ = std::move(o.pixels_);
            job_ = std::move(o.job_);
            bytes_ = std::exchange(o.bytes_, 0);
            large_ = o.large_;
            ledger_ = std::exchange(o.ledger_, nullptr);
        }
        return *this;
    }
    ~StretchedPixels() { reset(); }
    // Lets go; with `into`, pixels made go there, out of the count (for a job that frees them
    // before it makes what it took their room for).
    void reset(std::vector<SurfacePtr>* into = nullptr) {
        if (!ledger_) return;
        SurfacePtr made = std::move(pixels_);
        if (job_ && !job_->Drop(made)) {
            ledger_->lettingGo.emplace_back(std::move(job_), bytes_);  // still counted: the worker holds it
        } else if (into && made) {
            ledger_->bytes -= bytes_;
            into->push_back(std::move(made));
        } else {
            ledger_->Free(std::move(made), bytes_);
        }
        ledger_->large -= large_;
        job_.reset();
        bytes_ = 0;
        ledger_ = nullptr;
    }
    // Takes the copy from its worker once made: false while it is being made. A copy that could
    // not be made leaves nothing held.
    bool Collect() {
        if (!job_) return true;
        SurfacePtr made;
        if (!job_->Take(made)) return false;
        job_.reset();
        if (!made) {
            reset();
            return true;
        }
        const long long exact = (long long)made->pitch * made->h;
        ledger_->bytes += exact - bytes_;
        bytes_ = exact;
        pixels_ = std::move(made);
        return true;
    }
    SDL_Surface* get() const { return pixels_.get(); }
    bool making() const { return job_ != nullptr; }
    explicit operator bool() const { return ledger_ != nullptr; }  // held, or being made
    long long bytes() const { return bytes_; }

private:
    SurfacePtr pixels_;
    std::shared_ptr<StretchJob> job_;
    long long bytes_ = 0;
    bool large_ = false;
    StretchLedger* ledger_ = nullptr;
};

// Where a picture's visible pixels lie, worked out on a worker for the frame thread.
class ContentSearch {
public:
    void Run(const SDL_Surface* pixels) {
        const soft::Content found = soft::ContentOf(pixels);
        std::lock_guard hold(lock_);
        found_ = found;
    }
    std::optional<soft::Content> Found() {
        std::lock_guard hold(lock_);
        return found_;
    }

private:
    std::mutex lock_;
    std::optional<soft::Content> found_;
};

// A picture ready to draw: its pixels in the target's format (headless frames draw from them)
// and, made when first needed, an SDL texture (windows, and the radial fills).
struct Picture {
    SharedSurface pixels;  // kDrawFormat; a sprite's picture shares the sprite's own pixels
    bool opaque = false;
    bool uniform = false;  // one colour throughout (a dim, a plain panel): drawn as a fill
    uint32_t colour = 0;
    TexturePtr texture;
    int w = 0, h = 0;
    // Software frames: the picture already stretched to a size it is drawn at steadily, so such a
    // sprite costs a 1:1 copy instead of a resample each frame.
    struct Stretched {
        SDL_Rect from{};
        int w = 0, h = 0;
        // Asked of a worker once the size is drawn on several frames running, or twice in one,
        // and drawn from once made.
        StretchedPixels pixels;
        long long lastUsed = 0;
        long long runFrom = 0;     // the first of the frames running it was drawn on
        long long lastRun = -2;    // the last frame of that run (see StretchedFor)
        long long refusedAt = -1;  // no room in the budget then: not asked again for a while
    };
    std::vector<Stretched> stretched;
    // Which picture a drawing used, for comparing a frame's drawings with the last frame's: given
    // when first drawn, never shared by two pictures nor by two pixel sets of one.
    uint64_t drawId = 0;
    // Where its visible pixels lie, worked out on a worker the first time it is drawn turned
    // (frames drawn before it is known work over the whole picture: the same pixels).
    bool contentKnown = false;
    soft::Content content;
    std::shared_ptr<ContentSearch> contentSearch;
};

// A sprite's picture made on a worker, with the sprite's release count it was made from.
struct PictureAhead {
    Picture picture;
    uint64_t round = 0;
};

constexpr size_t kStretchedPerPicture = 4;  // sizes followed per picture (a sprite on a wheel and in the HUD)
constexpr long long kStretchedKeepFrames = 120;

// A picture of pixels in the drawing format, kept as they are (shared, not copied), with what
// the drawing looks up about them. Touches nothing shared: the workers use it too.
bool FillPicture(Picture& p, SharedSurface pixels) {
    p.pixels = std::move(pixels);
    if (!p.pixels) return false;
    p.drawId = 0;  // new pixels: a picture new to the frame lists, its content still to find
    p.contentKnown = false;
    p.contentSearch.reset();
    p.w = p.pixels->w;
    p.h = p.pixels->h;
    p.opaque = soft::IsOpaque(p.pixels.get());
    p.uniform = soft::IsUniform(p.pixels.get(), p.colour);
    return true;
}
// The same from a surface in any format (the surface is not kept).
bool FillPicture(Picture& p, SDL_Surface* from) {
    SurfacePtr converted(SDL_ConvertSurfaceFormat(from, kOffscreenFormat, 0));
    if (!converted) return false;
    SDL_SetSurfaceBlendMode(converted.get(), SDL_BLENDMODE_BLEND);
    return FillPicture(p, Share(std::move(converted)));
}

// A text's white rasters (the colour is a tint) with the given font: the fill and, for an
// outline, its ring. Changes the font's settings, so the font is the caller's alone meanwhile.
// A null fill when the raster failed.
struct TextRasters {
    SurfacePtr fill, ring;
};
TextRasters RasterizeText(TTF_Font* font, const TextKey& key, TTF_Font* ringFont = nullptr) {
    for (TTF_Font* f : {font, ringFont})
        if (f)
            TTF_SetFontWrappedAlign(f, key.align == int(Text::Align::Left)    ? TTF_WRAPPED_ALIGN_LEFT
                                       : key.align == int(Text::Align::Right) ? TTF_WRAPPED_ALIGN_RIGHT
                                                                              : TTF_WRAPPED_ALIGN_CENTER);
    const SDL_Color white{255, 255, 255, 255};
    TextRasters r;
    r.fill.reset(TTF_RenderUTF8_Blended_Wrapped(font, key.text.c_str(), white, 0));
    if (r.fill && key.outline > 0) {
        if (ringFont) {
            r.ring.reset(TTF_RenderUTF8_Blended_Wrapped(ringFont, key.text.c_str(), white, 0));
        } else {
            // Changing a font's outline empties its glyph cache: fine for a font that makes a
            // few texts once, not for one that makes a counter's every value.
            TTF_SetFontOutline(font, key.outline);
            r.ring.reset(TTF_RenderUTF8_Blended_Wrapped(font, key.text.c_str(), white, 0));
            TTF_SetFontOutline(font, 0);
        }
    }
    return r;
}

// A white raster kept as its coverage alone, packed: what a text made ahead waits as until it
// is drawn, and what a text not drawn for a while is kept as. A text's raster is mostly empty
// and an outline's ring mostly solid, so runs of 0 and of 255 are stored as the value and a
// count (1..255); any other value stands for itself. A few times smaller than the coverage.
struct Coverage {
    int w = 0, h = 0;
    std::vector<uint8_t> packed;
    bool empty() const { return w <= 0 || h <= 0; }
    size_t bytes() const { return packed.size(); }
};
Coverage CoverageOf(const SDL_Surface* from) {
    Coverage c;
    if (!from) return c;
    SurfacePtr converted;
    if (from->format->format != kOffscreenFormat) {
        converted.reset(SDL_ConvertSurfaceFormat(const_cast<SDL_Surface*>(from), kOffscreenFormat, 0));
        if (!converted) return c;
        from = converted.get();
    }
    uint8_t runOf = 0;
    int run = 0;
    auto endRun = [&] {
        if (run > 0) c.packed.push_back(runOf), c.packed.push_back(uint8_t(run));
        run = 0;
    };
    for (int y = 0; y < from->h; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(from->pixels) + y * from->pitch);
        for (int x = 0; x < from->w; ++x) {
            const auto a = uint8_t(row[x] >> 24);
            if (a != 0 && a != 255) {
                endRun();
                c.packed.push_back(a);
            } else if (run > 0 && runOf == a && run < 255) {
                ++run;
            } else {
                endRun();
                runOf = a, run = 1;
            }
        }
    }
    endRun();
    c.w = from->w;
    c.h = from->h;
    c.packed.shrink_to_fit();
    return c;
}
// The white picture again from its coverage. A 32-bit surface's rows follow one another with no
// gap, so the runs are laid down over the whole picture at once.
bool PictureOf(Picture& p, const Coverage& c) {
    if (c.empty()) return false;
    SurfacePtr white(SDL_CreateRGBSurfaceWithFormat(0, c.w, c.h, 32, kOffscreenFormat));
    if (!white || white->pitch != c.w * 4) return false;
    auto* out = static_cast<uint32_t*>(white->pixels);
    const size_t total = size_t(c.w) * size_t(c.h), n = c.packed.size();
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t a = c.packed[i];
        const uint32_t pixel = uint32_t(a) << 24 | 0xFFFFFFu;
        if (a != 0 && a != 255) {  // an edge pixel stands alone
            if (at == total) return false;
            out[at++] = pixel;
            continue;
        }
        if (i + 1 == n) return false;  // a run without its length
        const size_t run = c.packed[++i];
        if (run > total - at) return false;
        std::fill_n(out + at, run, pixel);
        at += run;
    }
    if (at != total) return false;  // every pixel is given once
    SDL_SetSurfaceBlendMode(white.get(), SDL_BLENDMODE_BLEND);
    return FillPicture(p, Share(std::move(white)));  // made in the drawing format: kept, not copied
}
struct PreparedText {
    Coverage fill, outline;  // an empty fill when the raster failed
};

struct TextEntry {
    Picture fill, outline;
    long long lastUsed = 0;
    bool ahead = false;     // one of the scene's texts, made on the workers (see AwayText)
    bool composed = false;  // laid out from a glyph set: dropped when unused, not put away
    // Drawn through textures, the pictures keep no pixels: the coverage to put away is kept.
    PreparedText kept;
};

// Texts made ahead of their first showing on the background workers. Each worker at it
// borrows a set of faces of its own, so workers never share a face. The renderer takes each
// result when the text is first drawn, or sooner; one not begun by then is made on the frame
// thread instead. The renderer lets the workshop go (and its faces with it) once no text is
// left with the workers.
struct TextWorkshop {
    TtfRef ttf;  // declared first: the library outlives the faces
    std::string regular, bold;
    std::mutex lock;
    std::vector<std::unique_ptr<FontFaces>> idle;
    TextWorkshop(std::string regularPath, std::string boldPath)
        : regular(std::move(regularPath)), bold(std::move(boldPath)) {
        ttf.held = TTF_Init() == 0;
    }
    std::unique_ptr<FontFaces> Borrow() {
        std::lock_guard hold(lock);
        if (idle.empty()) return std::make_unique<FontFaces>(regular, bold, 1);
        std::unique_ptr<FontFaces> f = std::move(idle.back());
        idle.pop_back();
        return f;
    }
    void GiveBack(std::unique_ptr<FontFaces> f) {
        std::lock_guard hold(lock);
        idle.push_back(std::move(f));
    }
    // The idle set with the most faces open (null when there is none).
    std::unique_ptr<FontFaces> TakeMostUsed() {
        std::lock_guard hold(lock);
        auto most = std::max_element(idle.begin(), idle.end(),
                                     [](const auto& a, const auto& b) { return a->Open() < b->Open(); });
        if (most == idle.end() || (*most)->Open() == 0) return nullptr;
        std::unique_ptr<FontFaces> f = std::move(*most);
        idle.erase(most);
        return f;
    }
    int OpenFaces() {
        std::lock_guard hold(lock);
        int n = 0;
        for (const auto& f : idle) n += f->Open();
        return n;
    }
};

// Work handed to the workers ahead of the frame that needs it: the frame thread takes the
// result when it first needs it (waiting while a worker is at it), or takes the job back
// when no worker has begun it and does the work itself, as it would have without.
template <class Result>
class Ahead {
public:
    // On a worker: makes the result, unless the job was taken back first (whatever the job
    // would use may be gone then).
    template <class Make>
    void Run(Make&& make) {
        {
            std::lock_guard hold(lock_);
            if (state_ != State::Queued) return;
            state_ = State::Running;
        }
        Result r = make();
        {
            std::lock_guard hold(lock_);
            made_ = std::move(r);
            state_ = State::Done;
        }
        done_.notify_all();
    }
    // The frame thread's: the result when a worker has made it (with `wait`, waited for when
    // one is at it; a job not begun is taken back). Null while not ready, or once taken back.
    std::optional<Result> Take(bool wait) {
        std::unique_lock hold(lock_);
        if (state_ == State::Queued && wait) state_ = State::Taken;
        if (state_ == State::Running && wait) done_.wait(hold, [&] { return state_ == State::Done; });
        if (state_ != State::Done) return std::nullopt;
        state_ = State::Taken;
        return std::move(made_);
    }

private:
    enum class State { Queued, Running, Done, Taken } state_ = State::Queued;
    std::mutex lock_;
    std::condition_variable done_;
    Result made_;
};

// What the renderer needs to know about a component, worked out once per dynamic type rather
// than with a chain of casts for every component on every frame.
enum class Kind : uint8_t { Other, Sprite, Particles, Canvas, Image, Text, Outline, Slider, InputField, Mask, Group };

class KindCache {
public:
    Kind Of(const Component& c) {
        const std::type_info* type = &typeid(c);
        for (auto& [t, k] : seen_)
            if (t == type) return k;
        Kind k = Kind::Other;
        // In the order the casts were tried when the renderer made them itself.
        if (dynamic_cast<const SpriteRenderer*>(&c))
            k = Kind::Sprite;
        else if (dynamic_cast<const ParticleBurst*>(&c))
            k = Kind::Particles;
        else if (dynamic_cast<const zest::Canvas*>(&c))
            k = Kind::Canvas;
        else if (dynamic_cast<const zest::Image*>(&c))
            k = Kind::Image;
        else if (dynamic_cast<const zest::Text*>(&c))
            k = Kind::Text;
        else if (dynamic_cast<const zest::RectMask*>(&c))
            k = Kind::Mask;
        else if (dynamic_cast<const zest::CanvasGroup*>(&c))
            k = Kind::Group;
        else if (dynamic_cast<const zest::Outline*>(&c))
            k = Kind::Outline;
        else if (dynamic_cast<const zest::Slider*>(&c))
            k = Kind::Slider;
        else if (dynamic_cast<const zest::InputField*>(&c))
            k = Kind::InputField;
        seen_.emplace_back(type, k);
        return k;
    }

private:
    std::vector<std::pair<const std::type_info*, Kind>> seen_;  // a few dozen types at most
};

soft::Tint ToTint(Color c) { return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)}; }

// One drawing of a software frame, with all that decides its pixels.
struct SoftOp {
    enum class Kind : uint8_t { Frame, Picture, Fill };  // Frame: the frame's size and clip
    Kind kind = Kind::Frame;
    uint64_t picture = 0;  // Picture::drawId
    SDL_Rect from{}, to{}, clip{};
    double degrees = 0;
    bool flipX = false, flipY = false;
    soft::Tint tint;
    Picture* source = nullptr;     // what it is drawn from (not compared: the id is)
    SDL_Rect bounds{};             // the pixels it may change
    SDL_Surface* ready = nullptr;  // a stretched copy of the picture to draw from, settled by Prepare

    bool operator==(const SoftOp& o) const {
        auto same = [](const SDL_Rect& a, const SDL_Rect& b) { return SDL_RectEquals(&a, &b) == SDL_TRUE; };
        return kind == o.kind && picture == o.picture && same(from, o.from) && same(to, o.to) && same(clip, o.clip) &&
               degrees == o.degrees && flipX == o.flipX && flipY == o.flipY && tint.r == o.tint.r &&
               tint.g == o.tint.g && tint.b == o.tint.b && tint.a == o.tint.a;
    }
};

// Equal drawings hash equal (every field operator== compares goes in).
uint64_t HashOf(const SoftOp& op) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    auto mix = [&](uint64_t v) {
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xBF58476D1CE4E5B9ull;
    };
    auto rect = [&](const SDL_Rect& r) {
        mix(uint64_t(uint32_t(r.x)) << 32 | uint32_t(r.y));
        mix(uint64_t(uint32_t(r.w)) << 32 | uint32_t(r.h));
    };
    uint64_t degrees;
    const double turn = op.degrees == 0 ? 0.0 : op.degrees;  // -0 and 0 compare equal
    std::memcpy(&degrees, &turn, sizeof degrees);
    mix(uint64_t(op.kind) | uint64_t(op.flipX) << 8 | uint64_t(op.flipY) << 9 | uint64_t(op.tint.r) << 16 |
        uint64_t(op.tint.g) << 24 | uint64_t(op.tint.b) << 32 | uint64_t(op.tint.a) << 40);
    mix(op.picture);
    rect(op.from), rect(op.to), rect(op.clip);
    mix(degrees);
    return h;
}

// Adds r to a set of rectangles that do not overlap, joining it with those it overlaps (and
// the joins with those they then overlap), so that no pixel is drawn twice. When the set holds
// `most` already, r is joined with the one whose join with it adds the fewest pixels: many small
// things moving (a burst of drops) stay many small rectangles, not one over them all.
void AddDamage(std::vector<SDL_Rect>& set, SDL_Rect r, size_t most) {
    if (r.w <= 0 || r.h <= 0) return;
    for (const SDL_Rect& s : set)  // most often, within what is drawn already
        if (r.x >= s.x && r.y >= s.y && r.x + r.w <= s.x + s.w && r.y + r.h <= s.y + s.h) return;
    auto area = [](const SDL_Rect& a) { return (long long)a.w * a.h; };
    for (;;) {
        for (bool joined = true; joined;) {
            joined = false;
            for (size_t i = 0; i < set.size(); ++i)
                if (SDL_HasIntersection(&set[i], &r)) {
                    SDL_UnionRect(&set[i], &r, &r);
                    set.erase(set.begin() + ptrdiff_t(i));
                    joined = true;
                    break;
                }
        }
        if (set.size() < most) {
            set.push_back(r);
            return;
        }
        size_t best = 0;
        long long bestExtra = -1;
        for (size_t i = 0; i < set.size(); ++i) {
            SDL_Rect u;
            SDL_UnionRect(&set[i], &r, &u);
            const long long extra = area(u) - area(set[i]) - area(r);
            if (bestExtra < 0 || extra < bestExtra) bestExtra = extra, best = i;
        }
        SDL_UnionRect(&set[best], &r, &r);
        set.erase(set.begin() + ptrdiff_t(best));  // the join goes in again, joining what it overlaps
    }
}

// Texts unused this long are put away as their packed coverage: a screen shown again (the
// title, a dialog) finds its texts without a new raster, for a fraction of their pixels' memory.
// Those the frame made are dropped, oldest first, while those put away hold more than the
// budget, so a run of ever-new texts (a counting score) cannot grow the cache without bound;
// the scene's texts made ahead stay (they are bounded by the scene).
constexpr long long kTextKeepFrames = 60;
// The frame thread's faces of each weight: the fill and the ring of two counters (each more costs
// about 0.2 MB; a counter whose face was changed over makes its glyphs again, a fraction of a ms).
constexpr int kFrameFacesPerWeight = 4;
constexpr size_t kAwayTextBudget = 1 << 17;  // bytes of packed coverage: dozens of screens' short texts

}  // namespace

struct Renderer::Impl {
    Options options;
    VideoRef video;
    TtfRef ttf;
    WindowPtr window;
    SurfacePtr offscreen;
    SdlRendererPtr sdl;
    // Our own software drawing into `canvas`: always headless (the offscreen surface), and in a
    // window with no real GPU, where it is the window system's framebuffer itself when that
    // has our pixel layout (else an offscreen copied to it each frame).
    bool soft = false;
    SDL_Surface* canvas = nullptr;
    int canvasW = 0, canvasH = 0;  // its size when the software renderer was made over it
    // The frame's background fill, put off until something is drawn (see FillBackground).
    bool backgroundDue = false;
    SDL_Rect background{0, 0, 0, 0};
    soft::Tint backgroundTint;
    // Software frames are drawn at their end, from the list of their drawings, and only where
    // they differ from the last frame's: the canvas still holds the last frame, so the parts
    // where every drawing is the same need no drawing at all.
    std::vector<SoftOp> ops, lastOps;  // this frame's drawings, the last frame's
    bool listing = false;              // drawings are being listed (else made at once)
    bool lastWhole = false;            // the canvas holds exactly what lastOps draw
    const SDL_Surface* lastCanvas = nullptr;
    const void* lastPixels = nullptr;
    std::vector<SDL_Rect> damage;
    // MarkChanges' tables, kept to save their allocations.
    std::vector<uint16_t> runs;
    std::vector<uint64_t> freshHashes, oldHashes;
    struct HashSlot {
        uint64_t hash = 0;
        uint8_t lists = 0;  // 0: empty
    };
    std::vector<HashSlot> hashSlots;
    std::vector<uint32_t> freshKept, oldKept;
    // What MarkChanges found: the places of the drawings that changed in each list, those both
    // keep in order, and what is left of a changed drawing's reach once the kept ones hide some.
    std::vector<uint32_t> changedFresh, changedOld;
    std::vector<std::pair<size_t, size_t>> matched;
    std::vector<SDL_Rect> pieces;
    std::vector<SDL_Rect> bands;  // DrawDamage's pieces of a shared frame
    std::vector<std::vector<long long>> rowCosts;  // and what the rows of each damaged rectangle cost
    // Whether the last frame's drawing was shared. Such frames come in runs (a level's end, a
    // panel coming in), so the next frame has the helpers stand by while it lists its drawings.
    bool sharedDrawing = false;
    bool helpersStandingBy = false;
    long long redrawn = 0;  // pixels the last software frame drew
    uint64_t drawIds = 0;
    TexturePtr frameTarget;  // window mode draws here so a frame can be read back after Present
    int targetW = 0, targetH = 0;
    int outW = 0, outH = 0;
    long long frame = 0;
    bool rendered = false;
    mutable SurfacePtr capture;
    mutable long long capturedFrame = -1;

    // The stretched copies held and being made (declared before the pictures that hold them).
    StretchLedger stretched;
    struct SpritePicture {
        std::weak_ptr<SpriteData> owner;
        uint64_t releases = 0;  // the sprite's release count when the picture was made
        Picture picture;
    };
    std::unordered_map<uint64_t, SpritePicture> spritePictures;

    std::string regularFont, boldFont;
    bool fontsSearched = false;
    // The frame thread's: texts made here are mostly counters, made again at every new value.
    std::optional<FontFaces> fonts;
    std::map<TextKey, TextEntry> texts;  // ready to draw
    // Texts not ready to draw: made on the workers and not drawn yet, or put away (see Prune).
    struct AwayText {
        PreparedText coverage;
        bool ahead = false;  // made on the workers, kept for the scene's life
        long long lastUsed = 0;
    };
    std::map<TextKey, AwayText> away;
    // Texts being packed on the workers to be put away: each keeps its pictures until it is, so
    // one drawn again meanwhile is back at once.
    struct Packing {
        std::shared_ptr<Ahead<PreparedText>> job;
        TextEntry entry;
    };
    std::map<TextKey, Packing> packing;
    long long textRasterizations = 0;
    // Texts handed to the workers and not yet taken (see PrepareTexts); the workshop goes once
    // none is left.
    std::unique_ptr<TextWorkshop> workshop;
    std::map<TextKey, std::shared_ptr<Ahead<PreparedText>>> pending;
    // The glyphs numbers are laid out from, by size, weight and outline: asked of the workers for
    // the scene's numbers ahead (PrepareTexts), and when a number is first made at a size here.
    struct GlyphKey {
        int pixelSize;
        bool bold;
        int outline;
        auto operator<=>(const GlyphKey&) const = default;
    };
    std::map<GlyphKey, GlyphSet> glyphSets;
    std::map<GlyphKey, std::shared_ptr<Ahead<GlyphSet>>> pendingGlyphs;
    std::vector<GlyphKey> glyphsWanted;  // by PrepareTexts, asked for when the next frame is drawn
    long long textsComposed = 0;

    long long picturesMadeLate = 0;  // see Renderer::picturesMadeLate
    // The first frame's pictures made on the workers (see PreparePictures), by sprite serial.
    std::unordered_map<uint64_t, std::shared_ptr<Ahead<PictureAhead>>> pendingPictures;

    ~Impl() {
        // No worker may be using the workshop once it goes: texts not begun are dropped, the
        // ones being made are waited for.
        for (auto& [key, p] : pending) (void)p->Take(true);
        for (auto& [key, p] : pendingGlyphs) (void)p->Take(true);
        for (auto& [key, p] : packing) (void)p.job->Take(true);
    }

    KindCache kinds;
    // Per frame, kept to save their allocations.
    struct Item {
        int order;
        const Component* c;
        Kind kind;
    };
    std::vector<Item> items;
    std::vector<const Canvas*> screens;
    std::vector<const Canvas*> overlays;  // world canvases drawn over the screen ones
    std::vector<Slider*> sliders;
    std::vector<InputField*> fields;

    // Per frame.
    float groupAlpha = 1;  // the fade of the canvas groups above the element being drawn
    Viewport view;
    SDL_Rect clip{0, 0, 0, 0};  // the reference area in pixels; nothing is drawn outside it
    Vec2 camPos;
    float camRot = 0;
    float ppu = 96;  // output pixels per world unit

    // Full screen and SDL's idea of the window size (see KeepWindowTrue).
    SDL_Rect windowedRect{0, 0, 0, 0};  // where the window was before full screen was asked for
    bool ownFullscreen = false;         // a borderless window over the display, made by us
    bool sizesDiffer = false;
    Uint32 differSince = 0;
    Uint32 watchUntil = 0;                    // looked at every frame until then (after a change), else now and then
    static constexpr Uint32 kSettleMs = 400;  // a window manager carries a request out well within this

    // SDL's window size against the one the display system has. They part when a request is
    // not carried out: on X11 without a window manager a full-screen request leaves the window
    // as it was while SDL takes it for the whole display, and would lay the picture out for that
    // size for the rest of the run. Once they have differed longer than a window manager takes,
    // the real size wins; a full screen that did not happen is made as a borderless window
    // covering the display, which the X server places as asked.
    void KeepWindowTrue() {
        SDL_Window* w = window.get();
        int sdlW = 0, sdlH = 0, realW = 0, realH = 0;
        SDL_GetWindowSize(w, &sdlW, &sdlH);
        if (!ActualWindowSize(w, realW, realH) || (realW == sdlW && realH == sdlH)) {
            sizesDiffer = false;
            return;
        }
        const Uint32 now = SDL_GetTicks();
        if (!sizesDiffer) {
            sizesDiffer = true;
            differSince = now;
        }
        if (now - differSince < kSettleMs) return;
        sizesDiffer = false;
        if (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) {
            Log::Warning("full screen was not carried out (no window manager?): covering the display instead");
            SDL_SetWindowFullscreen(w, 0);
            SDL_SetWindowSize(w, realW, realH);  // SDL's idea back in line first
            SDL_Rect display;
            if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(w)), &display) == 0) {
                SDL_SetWindowBordered(w, SDL_FALSE);
                SDL_SetWindowPosition(w, display.x, display.y);
                SDL_SetWindowSize(w, display.w, display.h);
                ownFullscreen = true;
            }
        } else {
            SDL_SetWindowSize(w, realW, realH);
        }
    }

    void ToggleFullscreen() {
        SDL_Window* w = window.get();
        if (ownFullscreen) {
            ownFullscreen = false;
            SDL_SetWindowBordered(w, SDL_TRUE);
            SDL_SetWindowSize(w, windowedRect.w, windowedRect.h);
            SDL_SetWindowPosition(w, windowedRect.x, windowedRect.y);
            return;
        }
        const bool full = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0;
        if (!full) {
            SDL_GetWindowPosition(w, &windowedRect.x, &windowedRect.y);
            SDL_GetWindowSize(w, &windowedRect.w, &windowedRect.h);
        }
        if (SDL_SetWindowFullscreen(w, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            Log::Warning(std::string("cannot change full screen: ") + SDL_GetError());
    }

    void UpdateOutputSize() {
        if (soft && window) FitOffscreenToWindow();
        if (soft) {
            outW = canvas ? canvas->w : 0;
            outH = canvas ? canvas->h : 0;
        } else if (sdl) {
            SDL_GetRendererOutputSize(sdl.get(), &outW, &outH);
        }
        float s = std::min(outW / kReferenceWidth, outH / kReferenceHeight);
        view.w = kReferenceWidth * s;
        view.h = kReferenceHeight * s;
        view.x = (outW - view.w) / 2;
        view.y = (outH - view.h) / 2;
    }

    // Fills a picture from a surface in any format (the surface is not kept).
    bool MakePicture(Picture& p, SDL_Surface* from, const std::string& what) {
        if (!FillPicture(p, from)) {
            Log::Error("picture for " + what + ": " + SDL_GetError());
            return false;
        }
        return ReadyToDraw(p);
    }
    // Fills a picture from pixels in the drawing format, kept as they are (not copied).
    bool MakePicture(Picture& p, SharedSurface pixels) { return FillPicture(p, std::move(pixels)) && ReadyToDraw(p); }
    // A window drawn by a GPU draws from textures only.
    bool ReadyToDraw(Picture& p) {
        if (soft || !p.pixels) return true;
        if (!TextureOf(p)) return false;
        p.pixels.reset();
        return true;
    }

    SDL_Texture* TextureOf(Picture& p) {
        if (!p.texture && p.pixels) {
            p.texture.reset(SDL_CreateTextureFromSurface(sdl.get(), p.pixels.get()));
            if (!p.texture) {
                Log::Error(std::string("texture: ") + SDL_GetError());
                return nullptr;
            }
            SDL_SetTextureBlendMode(p.texture.get(), SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(p.texture.get(), SDL_ScaleModeLinear);
        }
        return p.texture.get();
    }

    Picture* PictureFor(const SpriteRef& sprite) {
        if (!sprite || !sprite->data) return nullptr;
        auto& slot = spritePictures[sprite->data->serial];
        if (!slot.picture.pixels && !slot.picture.texture) {
            slot.owner = sprite->data;
            static_assert(kDrawFormat == kOffscreenFormat, "sprites are drawn from their own pixels");
            const uint64_t round = sprite->data->releaseCount();
            if (auto ahead = pendingPictures.find(sprite->data->serial); ahead != pendingPictures.end()) {
                std::optional<PictureAhead> made = ahead->second->Take(true);
                pendingPictures.erase(ahead);
                // Made from the pixels the sprite holds now, not from some it has let go of since.
                if (made && made->picture.pixels && made->round == round) slot.picture = std::move(made->picture);
            }
            if (slot.picture.pixels) {
                if (!ReadyToDraw(slot.picture)) return nullptr;
            } else {
                if (!sprite->isRasterized()) {
                    // Correct pixels win: made now (or waited for, when a worker is at them).
                    ++picturesMadeLate;
                    Log::Debug("picture " + sprite->name() + " made for the frame that draws it");
                }
                SharedSurface pixels = sprite->data->DrawPixels();
                if (!pixels || !MakePicture(slot.picture, std::move(pixels))) return nullptr;
            }
            if (slot.picture.texture) {
                // On a GPU the texture is the picture: the sprite's own pixels need not stay in
                // memory as well. It makes them again if anything asks (not the sweep that makes
                // pictures ahead, which would only hold them again).
                sprite->data->onDemand = true;
                sprite->data->Release();
            }
            slot.releases = sprite->data->releaseCount();
        }
        return &slot.picture;
    }

    // The pictures of these sprites made on the workers, each with its sprite's raster when no
    // one has made that yet.
    size_t PreparePictures(const std::vector<SpriteRef>& sprites) {
        size_t posted = 0;
        for (const SpriteRef& sprite : sprites) {
            if (!sprite || !sprite->data) continue;
            const uint64_t serial = sprite->data->serial;
            if (spritePictures.count(serial) || pendingPictures.count(serial)) continue;
            auto p = std::make_shared<Ahead<PictureAhead>>();
            pendingPictures.emplace(serial, p);
            background::Post([p, data = sprite->data, round = sprite->data->releaseCount()] {
                p->Run([&] {
                    PictureAhead made{{}, round};
                    data->RasterizeQuietly(round);
                    SharedSurface pixels;
                    {
                        std::lock_guard hold(data->lock);
                        if (!data->placeholder && data->releases == round) pixels = data->drawn;
                    }
                    if (pixels) FillPicture(made.picture, std::move(pixels));
                    return made;
                });
            });
            ++posted;
        }
        return posted;
    }

    static void Tint(SDL_Texture* t, Color c) {
        SDL_SetTextureColorMod(t, Channel(c.r), Channel(c.g), Channel(c.b));
        SDL_SetTextureAlphaMod(t, Channel(c.a));
    }

    // The picture's `from` part stretched to w × h, or null to resample it this time. Copies are
    // made on the workers: the frame that asks for one, and those after it until it is made,
    // draw resampled (the same pixels). `counts`: this drawing counts towards keeping the size
    // (see Prepare).
    SDL_Surface* StretchedFor(Picture& p, const SDL_Rect& from, int w, int h, bool counts) {
        const long long bytes = 4ll * w * h;
        if ((from.w == w && from.h == h) || w <= 0 || h <= 0 || bytes > Renderer::kStretchedBudgetBytes) return nullptr;
        Picture::Stretched* hit = nullptr;
        for (auto& e : p.stretched)
            if (e.w == w && e.h == h && SDL_RectEquals(&e.from, &from)) hit = &e;
        if (!hit) {
            if (p.stretched.size() >= kStretchedPerPicture) {
                // A copy drawn from this frame stays until the frame is drawn.
                auto oldest = std::min_element(p.stretched.begin(), p.stretched.end(),
                                               [](const auto& a, const auto& b) { return a.lastUsed < b.lastUsed; });
                if (oldest->lastUsed >= frame) return nullptr;
                p.stretched.erase(oldest);
            }
            p.stretched.push_back({from, w, h, {}, frame, frame, counts ? frame : -2, -1});
            return nullptr;  // a size seen once may be a scale animation passing through
        }
        // A pulsing picture holds a size for a frame or two at the ends of its swing, where a
        // copy would be made and hardly used: only a size kept a few frames is worth one.
        constexpr long long kSteadyFrames = 3;
        const bool again = counts && hit->lastUsed == frame && hit->lastRun == frame;  // twice this frame
        hit->lastUsed = frame;
        if (counts) {
            if (hit->lastRun < frame - 1) hit->runFrom = frame;
            hit->lastRun = frame;
        }
        if (hit->pixels.making()) {
            if (!hit->pixels.Collect()) return nullptr;
            if (!hit->pixels) hit->refusedAt = frame;  // it could not be made
        }
        // One turned down for want of room asks again a while later, or as soon as the room is
        // there without letting anything go (a flash's glow let go, a panel's copy comes back).
        if (!hit->pixels && counts && (again || frame - hit->runFrom >= kSteadyFrames) &&
            (hit->refusedAt < 0 || frame - hit->refusedAt >= kStretchedRetryFrames ||
             stretched.Held() + bytes <= Renderer::kStretchedBudgetBytes)) {
            // Room first, so the budget holds while the copy is being made: the copies let go for
            // it are freed by its worker (not here: giving pages back costs a system call and a
            // pause of every thread of the game) before it makes it.
            auto letGo = std::make_shared<std::vector<SurfacePtr>>();
            if (RoomForStretched(bytes, *letGo)) {
                auto job = std::make_shared<StretchJob>();
                hit->pixels = StretchedPixels(job, bytes, bytes > Renderer::kStretchedLargestBytes, stretched);
                stretched.errands.push_back([job, source = p.pixels, from, w, h, letGo] {
                    letGo->clear();
                    job->Run(source.get(), from, w, h);
                });
            } else {
                hit->refusedAt = frame;
            }
        }
        return hit->pixels.get();
    }

    // Every picture's stretched copies, for what looks through them all.
    template <class Visit>
    void ForEachStretched(Visit&& visit) {
        for (auto& [serial, slot] : spritePictures)
            for (auto& e : slot.picture.stretched) visit(e);
        for (auto& [key, entry] : texts) {
            for (auto& e : entry.fill.stretched) visit(e);
            for (auto& e : entry.outline.stretched) visit(e);
        }
    }

    // Makes room for a copy of `bytes` within the budget, letting go of the copies drawn least
    // recently (none drawn this frame: it may still draw from them, nor one a worker is making:
    // it is about to be); false when there is none.
    bool RoomForStretched(long long bytes, std::vector<SurfacePtr>& letGo) {
        if (!stretched.lettingGo.empty()) stretched.Settle();
        if (stretched.Held() + bytes <= Renderer::kStretchedBudgetBytes) return true;
        std::vector<Picture::Stretched*> idle;
        ForEachStretched([&](Picture::Stretched& e) {
            if (e.pixels && e.lastUsed < frame && e.pixels.Collect() && e.pixels) idle.push_back(&e);
        });
        std::sort(idle.begin(), idle.end(), [](const auto* a, const auto* b) { return a->lastUsed < b->lastUsed; });
        long long freeable = 0;
        for (const auto* e : idle) freeable += e->pixels.bytes();
        if (stretched.Held() - freeable + bytes > Renderer::kStretchedBudgetBytes) return false;
        for (auto* e : idle) {
            if (stretched.Held() + bytes <= Renderer::kStretchedBudgetBytes) break;
            e->pixels.reset(&letGo);
        }
        return stretched.Held() + bytes <= Renderer::kStretchedBudgetBytes;
    }

    // A copy over half the frame (a flash fading over everything) pays only while frames draw
    // it whole, one after another: it goes a few frames after they stop (a pause, a panel over
    // it), not two seconds later as the others do. Copies let go while a worker was making them
    // leave the count once it is done. Before a frame is drawn, so none is drawn from.
    void SettleStretched() {
        if (!stretched.lettingGo.empty()) stretched.Settle();
        if (stretched.large == 0) return;
        ForEachStretched([&](Picture::Stretched& e) {
            if (e.pixels && 4ll * e.w * e.h > Renderer::kStretchedLargestBytes &&
                frame - e.lastRun > Renderer::kStretchedLargeKeepFrames)
                e.pixels.reset();
        });
    }

    // Draws the `src` part (whole picture when null) of a picture over `dst`, turned clockwise
    // on screen by `degrees` about its centre. Rects snap to whole pixels the way SDL's software
    // renderer snaps them, so headless frames look as they did when SDL drew them.
    void DrawPicture(Picture& p, const SDL_Rect* src, const SDL_FRect& dst, double degrees, bool flipX, bool flipY,
                     Color c) {
        if (c.a <= 0) return;
        if (soft && p.pixels && backgroundDue) {
            // An opaque picture over the whole frame, square and at full alpha (a backdrop),
            // hides the background fill entirely: every pixel it writes ignores what was under.
            SDL_Rect to{int(dst.x), int(dst.y), int(dst.w), int(dst.h)}, covered{};
            const bool hides = p.opaque && ToTint(c).a == 255 && std::fmod(degrees, 360.0) == 0 &&
                               (!src || (src->w > 0 && src->h > 0)) && SDL_IntersectRect(&to, &background, &covered) &&
                               SDL_RectEquals(&covered, &background);
            if (hides) backgroundDue = false;
        }
        FillBackground();
        if (soft && p.pixels) {
            SDL_RenderFlush(sdl.get());  // keep SDL's own drawing in order with ours
            if (!p.drawId) p.drawId = ++drawIds;
            SoftOp op;
            op.kind = SoftOp::Kind::Picture;
            op.picture = p.drawId;
            op.source = &p;
            op.from = src ? *src : SDL_Rect{0, 0, p.w, p.h};
            op.to = {int(dst.x), int(dst.y), int(dst.w), int(dst.h)};
            op.clip = clip;
            op.degrees = std::fmod(degrees, 360.0) != 0 ? degrees : 0;
            op.flipX = flipX, op.flipY = flipY;
            op.tint = ToTint(c);
            Submit(op);
            return;
        }
        SDL_Texture* tex = TextureOf(p);
        if (!tex) return;
        Tint(tex, c);
        int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0);
        if (degrees == 0 && flip == 0)
            SDL_RenderCopyF(sdl.get(), tex, src, &dst);
        else
            SDL_RenderCopyExF(sdl.get(), tex, src, &dst, degrees, nullptr, SDL_RendererFlip(flip));
    }

    void FillRect(const SDL_FRect& r, Color c) {
        if (c.a <= 0 || r.w <= 0 || r.h <= 0) return;
        FillBackground();
        if (soft) {
            SDL_RenderFlush(sdl.get());
            // Snapped to pixels as SDL's software renderer snaps a filled rectangle.
            SoftOp op;
            op.kind = SoftOp::Kind::Fill;
            op.to = {int(r.x), int(r.y), int(r.w), int(r.h)};
            op.clip = clip;
            op.tint = ToTint(c);
            Submit(op);
            return;
        }
        SDL_SetRenderDrawBlendMode(sdl.get(), SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(sdl.get(), Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a));
        SDL_RenderFillRectF(sdl.get(), &r);
    }

    // The camera's background over the reference area, when it is still to be drawn.
    void FillBackground() {
        if (!backgroundDue) return;
        backgroundDue = false;
        SoftOp op;
        op.kind = SoftOp::Kind::Fill;
        op.to = op.clip = background;
        op.tint = backgroundTint;
        Submit(op);
    }

    // Settles what a drawing is made from this frame: a stretched copy kept for its size, and
    // which pixels of a turned picture are clear. It changes the picture's caches, so it is done
    // on the frame thread; what `Draw` then does touches nothing but the canvas inside `within`
    // (null: the damaged rectangles).
    void Prepare(SoftOp& op, const SDL_Rect* within = nullptr) {
        op.ready = nullptr;
        if (op.kind != SoftOp::Kind::Picture) return;
        Picture& p = *op.source;
        if (p.uniform && op.degrees == 0) return;
        if (op.degrees == 0) {
            // A copy over half the frame is kept for frames that draw most of it.
            const bool large = 4ll * op.to.w * op.to.h > Renderer::kStretchedLargestBytes;
            op.ready = StretchedFor(p, op.from, op.to.w, op.to.h, !large || DrawsMostOf(op, within));
            stretched.drawings += op.ready != nullptr;
        } else if (!p.contentKnown) {
            FindContent(p);
        }
    }
    // Where the picture's visible pixels lie, once a worker has found out.
    void FindContent(Picture& p) {
        if (!p.contentSearch) {
            auto search = std::make_shared<ContentSearch>();
            p.contentSearch = search;
            stretched.errands.push_back([search, pixels = p.pixels] { search->Run(pixels.get()); });
        } else if (std::optional<soft::Content> found = p.contentSearch->Found()) {
            p.content = *found, p.contentKnown = true;
            p.contentSearch.reset();
        }
    }
    // Whether this frame draws at least half of the drawing's pixels.
    bool DrawsMostOf(const SoftOp& op, const SDL_Rect* within) const {
        long long drawn = 0;
        for (const SDL_Rect& r : within ? std::span(within, 1) : std::span(damage)) {
            SDL_Rect in;
            if (SDL_IntersectRect(&op.bounds, &r, &in)) drawn += (long long)in.w * in.h;
        }
        return 2 * drawn >= (long long)op.to.w * op.to.h;
    }

    // Makes one prepared drawing of a software frame, only inside `within`.
    void Draw(const SoftOp& op, const SDL_Rect& within) const {
        SDL_Rect clipTo;
        if (op.kind == SoftOp::Kind::Frame || !SDL_IntersectRect(&op.clip, &within, &clipTo)) return;
        if (op.kind == SoftOp::Kind::Fill) {
            soft::Fill(canvas, clipTo, op.to, op.tint);
            return;
        }
        const Picture& p = *op.source;
        const SDL_Rect &from = op.from, &to = op.to;
        if (p.uniform && op.degrees == 0) {
            // Every sample of a one-colour picture is that colour, however it is stretched.
            if (from.w > 0 && from.h > 0) soft::Fill(canvas, clipTo, to, soft::Tinted(p.colour, op.tint));
            return;
        }
        if (op.degrees == 0) {
            if (op.ready)
                soft::Blit(canvas, clipTo, op.ready, {0, 0, to.w, to.h}, to, op.flipX, op.flipY, op.tint, p.opaque);
            else
                soft::Blit(canvas, clipTo, p.pixels.get(), from, to, op.flipX, op.flipY, op.tint, p.opaque);
        } else {
            soft::BlitTurned(canvas, clipTo, p.pixels.get(), from, to, op.degrees, op.flipX, op.flipY, op.tint,
                             p.contentKnown ? &p.content : nullptr);
        }
    }

    void Execute(SoftOp& op, const SDL_Rect& within) {
        Prepare(op, &within);
        Draw(op, within);
    }

    // A drawing of a software frame: listed while the frame is being listed, else made now.
    void Submit(SoftOp op) {
        const SDL_Rect whole{0, 0, canvas->w, canvas->h};
        SDL_Rect reach = op.kind == SoftOp::Kind::Frame ? whole
                         : op.degrees != 0              ? soft::TurnedBounds(op.to, op.degrees)
                                                        : op.to;
        if (!SDL_IntersectRect(&reach, &op.clip, &op.bounds) || !SDL_IntersectRect(&op.bounds, &whole, &op.bounds))
            op.bounds = {0, 0, 0, 0};
        if (listing)
            ops.push_back(op);
        else
            Execute(op, whole);
    }

    // SDL's own drawing goes into the canvas next: everything listed is made first, in order,
    // and the frame is made whole (as is the next: the canvas will not match a list).
    void StopListing() {
        if (!listing) return;
        const SDL_Rect whole{0, 0, canvas->w, canvas->h};
        for (SoftOp& op : ops) Execute(op, whole);
        listing = false;
    }

    // A software frame starts: its size and clip are its first drawing, then the bars (when
    // the reference area leaves room for them) as plain fills around the clip.
    void BeginSoftFrame(Color bars) {
        ops.clear();
        listing = true;
        SoftOp header;
        header.from = {0, 0, canvas->w, canvas->h};
        header.clip = clip;
        Submit(header);
        const int w = canvas->w, h = canvas->h;
        const int right = clip.x + clip.w, bottom = clip.y + clip.h;
        const SDL_Rect sides[] = {{0, 0, w, clip.y},
                                  {0, bottom, w, h - bottom},
                                  {0, clip.y, clip.x, clip.h},
                                  {right, clip.y, w - right, clip.h}};
        for (const SDL_Rect& side : sides) {
            if (side.w <= 0 || side.h <= 0) continue;
            SoftOp fill;
            fill.kind = SoftOp::Kind::Fill;
            fill.to = side;
            fill.clip = {0, 0, w, h};
            fill.tint = ToTint(bars);
            fill.tint.a = 255;
            Submit(fill);
        }
    }

    // The rectangles where this frame's drawings differ from the last frame's. A drawing kept
    // from the last frame (the same in every respect, and in the same order among the kept
    // ones) makes the same pixels wherever only kept drawings reach; a drawing that came, went
    // or changed makes other pixels where it reaches, in this frame or the last, except where a
    // kept drawing over it in both frames is opaque (a panel's body over pieces falling behind).
    void MarkChanges() {
        const size_t n = ops.size(), m = lastOps.size();
        size_t head = 0, tail = 0;
        while (head < std::min(n, m) && ops[head] == lastOps[head]) ++head;
        while (tail < std::min(n, m) - head && ops[n - 1 - tail] == lastOps[m - 1 - tail]) ++tail;
        changedFresh.clear(), changedOld.clear(), matched.clear();
        MatchMiddle(head, tail);
        if (changedFresh.empty() && changedOld.empty()) return;
        // What hides what: the largest parts that kept drawings over a changed one make opaque.
        occluders.clear();
        const size_t lowestFresh = changedFresh.empty() ? n : *std::min_element(changedFresh.begin(), changedFresh.end());
        const size_t lowestOld = changedOld.empty() ? m : *std::min_element(changedOld.begin(), changedOld.end());
        auto consider = [&](size_t i, size_t j) {
            if ((i > lowestFresh || j > lowestOld) && MayCover(ops[i]))
                if (const SDL_Rect covers = Covers(ops[i]); covers.w > 0) occluders.push_back({i, j, covers});
        };
        for (size_t i = 0; i < head; ++i) consider(i, i);
        for (const auto& [i, j] : matched) consider(i, j);
        for (size_t t = 0; t < tail; ++t) consider(n - 1 - t, m - 1 - t);
        if (occluders.size() > kMostOccluders) {
            auto area = [](const Occluder& o) { return (long long)o.covers.w * o.covers.h; };
            std::nth_element(occluders.begin(), occluders.begin() + kMostOccluders - 1, occluders.end(),
                             [&](const Occluder& a, const Occluder& b) { return area(a) > area(b); });
            occluders.resize(kMostOccluders);
        }
        for (uint32_t i : changedFresh) Damage(ops[i], i, &Occluder::fresh);
        for (uint32_t j : changedOld) Damage(lastOps[j], j, &Occluder::old);
    }

    // Sorts the drawings between the lists' common ends into those both keep in order (matched,
    // as pairs of places) and those that came, went or changed.
    void MatchMiddle(size_t head, size_t tail) {
        const size_t n = ops.size(), m = lastOps.size();
        const size_t fresh = n - tail - head, old = m - tail - head;
        if (fresh == old) {
            // Nothing came or went: each drawing against the one in its place.
            for (size_t i = head; i < n - tail; ++i)
                if (ops[i] == lastOps[i])
                    matched.push_back({i, i});
                else
                    changedFresh.push_back(uint32_t(i)), changedOld.push_back(uint32_t(i));
            return;
        }
        // Something came or went (a label, a falling half): the longest run of drawings both
        // lists keep in order, found over the part between their common ends. A drawing with no
        // equal in the other list (most of a burst of drops, which move every frame) is changed
        // for certain, and left out of that search.
        auto hashes = [](const std::vector<SoftOp>& list, size_t from, size_t count, std::vector<uint64_t>& out) {
            out.resize(count);
            for (size_t k = 0; k < count; ++k) out[k] = HashOf(list[from + k]);
        };
        hashes(ops, head, fresh, freshHashes);
        hashes(lastOps, head, old, oldHashes);
        // Which hashes both lists hold, through one open-addressed table of them all: each slot
        // notes whether the last frame's list, this frame's or both hold its hash.
        size_t slots = 16;
        while (slots < 2 * (fresh + old)) slots *= 2;
        hashSlots.assign(slots, HashSlot{});
        auto slotOf = [&](uint64_t h) -> HashSlot& {
            for (size_t i = size_t(h) & (slots - 1);; i = (i + 1) & (slots - 1)) {
                HashSlot& slot = hashSlots[i];
                if (slot.lists == 0 || slot.hash == h) {
                    slot.hash = h;
                    return slot;
                }
            }
        };
        constexpr uint8_t kOld = 1, kFresh = 2;
        for (uint64_t h : oldHashes) slotOf(h).lists |= kOld;
        for (uint64_t h : freshHashes) slotOf(h).lists |= kFresh;
        auto kept = [&](const std::vector<uint64_t>& mine, uint8_t theirs, std::vector<uint32_t>& out,
                        std::vector<uint32_t>& gone) {
            out.clear();
            for (size_t k = 0; k < mine.size(); ++k)
                if (slotOf(mine[k]).lists & theirs)
                    out.push_back(uint32_t(k));
                else
                    gone.push_back(uint32_t(head + k));
        };
        kept(freshHashes, kOld, freshKept, changedFresh);
        kept(oldHashes, kFresh, oldKept, changedOld);
        auto same = [&](size_t i, size_t j) {
            return freshHashes[freshKept[i]] == oldHashes[oldKept[j]] &&
                   ops[head + freshKept[i]] == lastOps[head + oldKept[j]];
        };
        auto match = [&](size_t i, size_t j) { matched.push_back({head + freshKept[i], head + oldKept[j]}); };
        auto freshChanged = [&](size_t i) { changedFresh.push_back(uint32_t(head + freshKept[i])); };
        auto oldChanged = [&](size_t j) { changedOld.push_back(uint32_t(head + oldKept[j])); };
        // Most often the drawings both keep are in the same order (a label came, a half fell
        // off): their common ends are kept, and the search is over what lies between them.
        size_t from = 0, toFresh = freshKept.size(), toOld = oldKept.size();
        while (from < std::min(toFresh, toOld) && same(from, from)) match(from, from), ++from;
        while (toFresh > from && toOld > from && same(toFresh - 1, toOld - 1))
            --toFresh, --toOld, match(toFresh, toOld);
        const size_t a = toFresh - from, b = toOld - from;
        auto sameAt = [&](size_t i, size_t j) { return same(from + i, from + j); };
        constexpr size_t kMostCells = 1 << 16;
        if ((a + 1) * (b + 1) > kMostCells) {
            for (size_t i = 0; i < a; ++i) freshChanged(from + i);
            for (size_t j = 0; j < b; ++j) oldChanged(from + j);
            return;
        }
        // runs[i * (b + 1) + j]: how many drawings the rests from kept fresh i and kept old j keep.
        const size_t stride = b + 1;
        runs.assign((a + 1) * stride, 0);
        for (size_t i = a; i-- > 0;)
            for (size_t j = b; j-- > 0;)
                runs[i * stride + j] = sameAt(i, j) ? uint16_t(runs[(i + 1) * stride + j + 1] + 1)
                                                    : std::max(runs[(i + 1) * stride + j], runs[i * stride + j + 1]);
        size_t i = 0, j = 0;
        while (i < a && j < b) {
            if (sameAt(i, j)) {
                match(from + i++, from + j++);
            } else if (runs[(i + 1) * stride + j] >= runs[i * stride + j + 1]) {
                freshChanged(from + i++);
            } else {
                oldChanged(from + j++);
            }
        }
        for (; i < a; ++i) freshChanged(from + i);
        for (; j < b; ++j) oldChanged(from + j);
    }

    // A kept drawing with an opaque part hides, inside it, the drawings under it in both lists.
    struct Occluder {
        size_t fresh, old;  // its places in this frame's list and the last frame's
        SDL_Rect covers;
    };
    static constexpr size_t kMostOccluders = 8;
    static constexpr long long kLeastOccluder = 64 * 64;  // pixels: smaller ones hide too little to look for
    std::vector<Occluder> occluders;

    // Whether a drawing can hide enough to be worth working out where (Covers).
    static bool MayCover(const SoftOp& op) {
        return op.kind != SoftOp::Kind::Frame && op.tint.a == 255 && op.degrees == 0 &&
               (long long)op.bounds.w * op.bounds.h >= kLeastOccluder;
    }

    // The canvas pixels a drawing makes wholly opaque, whatever was under them (none: w == 0): a
    // plain fill's rectangle, or the part of the picture's opaque middle whose every sample lies
    // inside it. A picture whose middle is not known yet hides nothing until a worker finds it.
    SDL_Rect Covers(const SoftOp& op) {
        const SDL_Rect none{0, 0, 0, 0};
        SDL_Rect covers;
        if (op.kind == SoftOp::Kind::Fill) {
            covers = op.to;
        } else {
            Picture& p = *op.source;
            if (op.from.w <= 0 || op.from.h <= 0) return none;
            SDL_Rect solid;  // in the picture's pixels
            if (p.opaque || (p.uniform && (p.colour >> 24) == 255)) {
                solid = {0, 0, p.w, p.h};
            } else if (p.uniform) {
                return none;
            } else {
                if (!p.contentKnown) FindContent(p);
                if (!p.contentKnown) return none;
                solid = p.content.opaque;
            }
            SDL_Rect in;
            if (!SDL_IntersectRect(&solid, &op.from, &in)) return none;
            if (p.uniform) {
                covers = op.to;  // drawn as a fill of the whole rectangle
            } else {
                const auto [x0, x1] = CoveredSpan(in.x - op.from.x, in.x + in.w - 1 - op.from.x, op.from.w, op.to.w, op.flipX);
                const auto [y0, y1] = CoveredSpan(in.y - op.from.y, in.y + in.h - 1 - op.from.y, op.from.h, op.to.h, op.flipY);
                if (x1 < x0 || y1 < y0) return none;
                covers = {op.to.x + x0, op.to.y + y0, x1 - x0 + 1, y1 - y0 + 1};
            }
        }
        if (!SDL_IntersectRect(&covers, &op.bounds, &covers)) return none;
        return covers;
    }

    // The pixels [o0, o1] of a picture's row or column of size `to`, drawn from one of size
    // `from`, whose samples all come from its pixels [s0, s1] (with a pixel to spare for the
    // rounding of a stretch); o1 < o0 when none.
    static std::pair<int, int> CoveredSpan(int s0, int s1, int from, int to, bool flip) {
        int o0 = s0, o1 = s1;
        if (from != to) {
            // A stretch samples pixels floor(s) and floor(s) + 1 for output pixel o, at
            // s = (o + ½)·from/to − ½.
            const double k = double(to) / from;
            o0 = int(std::ceil((s0 + 0.5) * k - 0.5)) + 1;
            o1 = int(std::floor((s1 + 0.5) * k - 0.5)) - 2;
            o0 = std::max(o0, 0), o1 = std::min(o1, to - 1);
        }
        if (flip) return {to - 1 - o1, to - 1 - o0};
        return {o0, o1};
    }

    // Damages what a drawing at `place` in its list reaches, but for what the kept drawings
    // over it there hide.
    void Damage(const SoftOp& op, size_t place, size_t Occluder::*in) {
        constexpr size_t kMostRects = 16;  // more are joined, the cheapest joins first
        pieces.assign(1, op.bounds);
        for (const Occluder& o : occluders) {
            if (o.*in <= place) continue;
            for (size_t k = pieces.size(); k-- > 0;) {
                const SDL_Rect r = pieces[k], c = o.covers;
                if (!SDL_HasIntersection(&r, &c)) continue;
                pieces.erase(pieces.begin() + ptrdiff_t(k));
                // What is left of r round c: the rows above and below it, then the columns
                // beside it on the rows between.
                const int top = std::max(r.y, c.y), bottom = std::min(r.y + r.h, c.y + c.h);
                if (c.y > r.y) pieces.push_back({r.x, r.y, r.w, c.y - r.y});
                if (r.y + r.h > c.y + c.h) pieces.push_back({r.x, c.y + c.h, r.w, r.y + r.h - c.y - c.h});
                if (c.x > r.x) pieces.push_back({r.x, top, c.x - r.x, bottom - top});
                if (r.x + r.w > c.x + c.w) pieces.push_back({c.x + c.w, top, r.x + r.w - c.x - c.w, bottom - top});
            }
        }
        for (const SDL_Rect& r : pieces) AddDamage(damage, r, kMostRects);
    }

    // Draws the listed drawings inside the damaged rectangles. A frame whose drawing would take
    // longer than a few typical frames' (a level's end with its pieces turning behind a panel, a
    // panel or a flash fading over everything, a burst of drops over the wheel) is cut into bands
    // of rows drawn by the frame thread and the drawing helpers together, so that it takes about
    // as long as a typical one. Others are drawn here alone, leaving the helpers asleep: sharing
    // them would save less than waking the helpers takes.
    void DrawDamage() {
        // What a drawing costs, in hundredths of a nanosecond: a pixel of each kind and a start
        // for each rectangle it is drawn in (measured over a minute of play on one core). Stretched
        // and turned pictures also pay for finding their source pixels, which are seldom all in
        // the cache.
        struct Cost {
            long long pixel, start;
        };
        auto cost = [](const SoftOp& op) -> Cost {
            const bool tinted = !op.tint.white() || op.tint.a != 255;
            if (op.kind != SoftOp::Kind::Picture) return {2, 3'000};                // the bars and the background
            if (op.source->uniform && op.degrees == 0) return {40, 30'000};         // a fill
            if (op.degrees != 0) return {250, 150'000};                             // turned
            if (!op.ready && (op.from.w != op.to.w || op.from.h != op.to.h))      // resampled
                return {tinted ? 110 : 100, 250'000};
            if (op.ready) return {tinted ? 70 : 50, 30'000};  // from a stretched copy
            return {op.source->opaque && !tinted ? 30 : 40, 30'000};
        };
        // The cost of each row of each damaged rectangle, as steps where drawings begin and end.
        rowCosts.resize(damage.size());
        for (size_t i = 0; i < damage.size(); ++i) rowCosts[i].assign(size_t(damage[i].h) + 1, 0);
        long long work = 0;
        for (SoftOp& op : ops) {
            bool prepared = false;
            Cost c{};
            for (size_t i = 0; i < damage.size(); ++i) {
                const SDL_Rect& r = damage[i];
                SDL_Rect in;
                if (!SDL_IntersectRect(&op.bounds, &r, &in)) continue;
                if (!prepared) Prepare(op), c = cost(op), prepared = true;
                const long long row = c.pixel * in.w;
                work += row * in.h + c.start;
                std::vector<long long>& steps = rowCosts[i];
                steps[size_t(in.y - r.y)] += row + c.start;
                steps[size_t(in.y - r.y) + 1] -= c.start;
                steps[size_t(in.y + in.h - r.y)] -= row;
            }
        }
        auto drawIn = [&](const SDL_Rect& r) {
            for (const SoftOp& op : ops)
                if (SDL_HasIntersection(&op.bounds, &r)) Draw(op, r);
        };
        constexpr long long kSharedFrom = 400 * 100'000;  // 0.4 ms, about twice a typical frame's drawing
        sharedDrawing = work >= kSharedFrom;
        if (!sharedDrawing) {
            StandDown();
            for (const SDL_Rect& r : damage) drawIn(r);
            return;
        }
        // Bands of about equal cost, a few for each thread, so that no thread is left with a
        // costly one when the others are done: where drawings pile up (a panel over falling
        // pieces) they are a few rows high, over an empty backdrop a hundred.
        constexpr int kPerThread = 4;
        const int helpers = background::HelperCount();
        const long long each = std::max<long long>(1, work / (kPerThread * (helpers + 1)));
        bands.clear();
        for (size_t i = 0; i < damage.size(); ++i) {
            const SDL_Rect& r = damage[i];
            long long rowCost = 0, banked = 0;
            int top = r.y;
            for (int y = r.y; y < r.y + r.h; ++y) {
                rowCost += rowCosts[i][size_t(y - r.y)];
                banked += rowCost;
                if (banked >= each || y + 1 == r.y + r.h) {
                    bands.push_back({r.x, top, r.w, y + 1 - top});
                    top = y + 1, banked = 0;
                }
            }
        }
        background::Share(
            bands.size(), [&](size_t i) { drawIn(bands[i]); }, background::HelperCount());
    }

    // Sends the helpers asked to stand by for this frame back to sleep, those the drawing did
    // not start.
    void StandDown() {
        if (!helpersStandingBy) return;
        background::StandDown();
        helpersStandingBy = false;
    }

    // Makes the listed drawings: all of them when the canvas does not hold the last frame's,
    // else only inside the rectangles where some drawing differs, each clipped to them.
    void FinishSoftFrame() {
        const bool listed = listing;
        listing = false;
        if (listed) {
            const SDL_Rect whole{0, 0, canvas->w, canvas->h};
            damage.clear();
            // A window's framebuffer is made anew when the window changes (perhaps at the very
            // addresses of the old one): one not marked as ours holds nothing of the last frame.
            if (!(lastWhole && lastCanvas == canvas && lastPixels == canvas->pixels && canvas->userdata == this)) {
                damage.push_back(whole);
            } else {
                MarkChanges();
            }
            DrawDamage();
            redrawn = 0;
            for (const SDL_Rect& r : damage) redrawn += (long long)r.w * r.h;
        } else {
            redrawn = (long long)canvas->w * canvas->h;  // made as it was drawn, SDL's drawing among it
        }
        StandDown();
        lastWhole = listed;
        canvas->userdata = this;
        lastCanvas = canvas;
        lastPixels = canvas->pixels;
        std::swap(ops, lastOps);
        ops.clear();
    }

    // ------------------------------------------------------------------ world

    SDL_FPoint WorldToPixel(Vec2 w) const {
        Vec2 rel = Rotate(w - camPos, -camRot);
        return {view.x + view.w / 2 + rel.x * ppu, view.y + view.h / 2 - rel.y * ppu};
    }

    void DrawWorldPicture(Picture& pic, Vec2 worldPos, float worldW, float worldH, float rotation, bool flipX,
                          bool flipY, Color c) {
        if (c.a <= 0) return;
        SDL_FPoint p = WorldToPixel(worldPos);
        float w = worldW * ppu, h = worldH * ppu;
        SDL_FRect dst{p.x - w / 2, p.y - h / 2, w, h};
        // World angles turn counter-clockwise with y up; SDL's turn clockwise with y down.
        DrawPicture(pic, nullptr, dst, -(double(rotation) - double(camRot)), flipX, flipY, c);
    }

    // Whether a picture of w × h pixels centred on p, turned by `degrees`, touches the clip.
    bool InView(SDL_FPoint p, float w, float h, float degrees) const {
        float ex = w / 2, ey = h / 2;
        if (std::fmod(degrees, 90.f) != 0) {
            float a = degrees * kDegToRad, c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
            ex = c * w / 2 + s * h / 2, ey = s * w / 2 + c * h / 2;
        } else if (std::fmod(degrees, 180.f) != 0) {
            std::swap(ex, ey);
        }
        return p.x + ex + 1 >= clip.x && p.x - ex - 1 <= clip.x + clip.w && p.y + ey + 1 >= clip.y &&
               p.y - ey - 1 <= clip.y + clip.h;
    }

    void DrawSprite(const SpriteRenderer& r) {
        if (r.color.a <= 0 || !r.sprite) return;
        const GameObject& g = r.gameObject();
        Vec3 s = g.LossyScale();
        float w = r.sprite->worldWidth() * std::fabs(s.x), h = r.sprite->worldHeight() * std::fabs(s.y);
        float rotation = g.Rotation();
        Vec2 at = g.Position().xy();
        // Out of view: not drawn, and so never rasterized either.
        if (!InView(WorldToPixel(at), w * ppu, h * ppu, rotation - camRot)) return;
        Picture* pic = PictureFor(r.sprite);
        if (!pic) return;
        DrawWorldPicture(*pic, at, w, h, rotation, r.flipX != (s.x < 0), s.y < 0, r.color);
    }

    void DrawParticles(const ParticleBurst& b) {
        SpriteRef sprite = b.sprite ? b.sprite : ParticleDotSprite();
        Picture* pic = PictureFor(sprite);
        if (!pic) return;
        float aspect = sprite->pixelWidth() > 0 ? float(sprite->pixelHeight()) / float(sprite->pixelWidth()) : 1;
        for (auto& p : b.particles()) {
            Color c = b.startColor;
            c.a *= 1 - Clamp01(p.age / p.life);  // fade out over the particle's life
            DrawWorldPicture(*pic, p.position, b.size, b.size * aspect, 0, false, false, c);
        }
    }

    // ------------------------------------------------------------------ UI

    void DrawImage(const Image& img, const SDL_FRect& rect) {
        Color c = img.color;
        c.a *= groupAlpha;
        if (c.a <= 0) return;
        if (img.fillMethod != Image::Fill::None && img.fillAmount <= 0) return;
        // Out of view: not drawn, and so never rasterized either.
        if (rect.x > clip.x + clip.w || rect.y > clip.y + clip.h || rect.x + rect.w < clip.x ||
            rect.y + rect.h < clip.y)
            return;
        Picture* tex = img.sprite ? PictureFor(img.sprite) : nullptr;
        SDL_FRect dst = rect;
        int sw = tex ? img.sprite->pixelWidth() : 1, sh = tex ? img.sprite->pixelHeight() : 1;
        if (tex && img.preserveAspect && sw > 0 && sh > 0 && dst.w > 0 && dst.h > 0) {
            float s = std::min(dst.w / sw, dst.h / sh);
            float w = sw * s, h = sh * s;
            dst = {dst.x + (dst.w - w) / 2, dst.y + (dst.h - h) / 2, w, h};
        }
        float f = Clamp01(img.fillAmount);
        switch (img.fillMethod) {
            case Image::Fill::None:
                break;
            case Image::Fill::Horizontal: {
                if (f <= 0) return;
                dst.w *= f;
                if (tex) {
                    SDL_Rect src{0, 0, std::max(1, int(std::lround(sw * f))), sh};
                    DrawPicture(*tex, &src, dst, 0, false, false, c);
                } else {
                    FillRect(dst, c);
                }
                return;
            }
            case Image::Fill::Vertical: {
                if (f <= 0) return;
                dst.y += dst.h * (1 - f);  // filled from the bottom up
                dst.h *= f;
                if (tex) {
                    int h = std::max(1, int(std::lround(sh * f)));
                    SDL_Rect src{0, sh - h, sw, h};
                    DrawPicture(*tex, &src, dst, 0, false, false, c);
                } else {
                    FillRect(dst, c);
                }
                return;
            }
            case Image::Fill::Radial360:
                if (f <= 0) return;
                if (f < 1) {
                    DrawRadial(tex ? TextureOf(*tex) : nullptr, dst, f, c);
                    return;
                }
                break;
        }
        if (tex) {
            // An unfilled picture turns with its object (a tilted or spinning knife in the shop);
            // UI angles turn counter-clockwise with y up, SDL's clockwise with y down.
            double angle = -double(img.gameObject().Rotation());
            DrawPicture(*tex, nullptr, dst, angle, false, false, c);
        } else {
            FillRect(dst, c);
        }
    }

    // Clockwise from the top, as a fan of triangles from the centre to the rect's edge.
    void DrawRadial(SDL_Texture* tex, const SDL_FRect& dst, float fill, Color c) {
        auto edgePoint = [&](float degrees) {
            float a = degrees * kDegToRad;
            float dx = std::sin(a), dy = std::cos(a);
            float m = std::max(std::fabs(dx), std::fabs(dy));
            dx /= m, dy /= m;  // onto the unit square
            SDL_Vertex v;
            v.position = {dst.x + dst.w / 2 + dx * dst.w / 2, dst.y + dst.h / 2 - dy * dst.h / 2};
            v.tex_coord = {(dx + 1) / 2, (1 - dy) / 2};
            v.color = {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)};
            return v;
        };
        float end = 360.f * fill;
        std::vector<float> stops{0};
        for (float corner : {45.f, 135.f, 225.f, 315.f})
            if (corner < end) stops.push_back(corner);
        stops.push_back(end);
        SDL_Vertex centre;
        centre.position = {dst.x + dst.w / 2, dst.y + dst.h / 2};
        centre.tex_coord = {0.5f, 0.5f};
        centre.color = {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)};
        std::vector<SDL_Vertex> verts;
        for (size_t i = 0; i + 1 < stops.size(); ++i) {
            verts.push_back(centre);
            verts.push_back(edgePoint(stops[i]));
            verts.push_back(edgePoint(stops[i + 1]));
        }
        FillBackground();
        if (soft) StopListing();
        if (tex) Tint(tex, Color::White());  // the vertices carry the tint
        SDL_SetRenderDrawBlendMode(sdl.get(), SDL_BLENDMODE_BLEND);
        SDL_RenderGeometry(sdl.get(), tex, verts.data(), int(verts.size()), nullptr, 0);
    }

    bool FindFonts() {
        if (fontsSearched) return !regularFont.empty();
        fontsSearched = true;
        regularFont = Renderer::FontFile(false);
        boldFont = Renderer::FontFile(true);
        if (regularFont.empty()) Log::Error("no DejaVu font found; texts will not be drawn");
        return !regularFont.empty();
    }

    // The frame thread's font of a size and weight, drawing rings `outline` pixels wide when not
    // 0: a face of its own for each outline, so each keeps its glyphs made.
    TTF_Font* Font(int pixelSize, bool bold, int outline = 0) {
        if (!fonts) fonts.emplace(regularFont, boldFont, kFrameFacesPerWeight);
        TTF_Font* font = fonts->At(pixelSize, bold, outline);
        if (!font) Log::Error("cannot open font " + fonts->Path(bold) + ": " + TTF_GetError());
        return font;
    }

    // The raster's key for a text drawn at `pixelsPerUnit` output pixels per canvas unit.
    static TextKey KeyFor(const Text& t, float pixelsPerUnit) {
        int size = std::max(1, int(std::lround(t.fontSize * pixelsPerUnit)));
        int outline = 0;
        if (t.outlineColor.a > 0 && t.outlineWidth > 0)
            outline = std::max(1, int(std::lround(t.outlineWidth * pixelsPerUnit)));
        return {t.text, size, t.bold, outline, int(t.align)};
    }

    TextEntry* TextFor(const Text& t, float pixelsPerUnit) {
        if (!ttf.held || !FindFonts()) return nullptr;
        TextKey key = KeyFor(t, pixelsPerUnit);
        auto it = texts.find(key);
        if (it != texts.end()) {
            it->second.lastUsed = frame;
            return &it->second;
        }
        if (auto back = packing.find(key); back != packing.end()) {
            TextEntry entry = std::move(back->second.entry);
            packing.erase(back);  // what the worker makes of it is dropped
            return Keep(std::move(key), std::move(entry));
        }
        TakePending(key);
        if (auto ready = away.find(key); ready != away.end()) {
            TextEntry entry;
            entry.ahead = ready->second.ahead;
            const bool made = PictureOf(entry.fill, ready->second.coverage.fill);
            if (made) PictureOf(entry.outline, ready->second.coverage.outline);
            if (made && !soft) entry.kept = std::move(ready->second.coverage);
            away.erase(ready);  // held once: as a picture now, or made again below
            if (made) return Keep(std::move(key), std::move(entry));
        }
        if (TextEntry* laid = Compose(key)) return laid;
        TTF_Font* font = Font(key.pixelSize, key.bold);
        TTF_Font* ringFont = key.outline > 0 ? Font(key.pixelSize, key.bold, key.outline) : nullptr;
        if (!font || (key.outline > 0 && !ringFont)) return nullptr;
        ++textRasterizations;
        TextRasters made = RasterizeText(font, key, ringFont);
        TextEntry entry;
        if (!made.fill || !FillPicture(entry.fill, made.fill.get())) {
            Log::Error(std::string("text raster failed: ") + TTF_GetError());
            return nullptr;
        }
        if (made.ring) FillPicture(entry.outline, made.ring.get());
        if (!soft) entry.kept = {CoverageOf(made.fill.get()), CoverageOf(made.ring.get())};
        return Keep(std::move(key), std::move(entry));
    }

    // A number laid out from its glyph set, when the set is made and covers it. The first number
    // at a size without one asks the workers for it, and is rasterized meanwhile.
    TextEntry* Compose(TextKey& key) {
        if (!GlyphSet::Writable(key.text)) return nullptr;
        const GlyphKey glyphs{key.pixelSize, key.bold, key.outline};
        auto set = glyphSets.find(glyphs);
        if (set == glyphSets.end()) {
            AskGlyphs(glyphs);
            return nullptr;
        }
        if (!set->second.Covers(key.text)) return nullptr;
        TextEntry entry;
        entry.composed = true;
        if (!FillPicture(entry.fill, Share(set->second.Fill(key.text)))) return nullptr;
        if (key.outline > 0 && !FillPicture(entry.outline, Share(set->second.Ring(key.text)))) return nullptr;
        ++textsComposed;
        return Keep(std::move(key), std::move(entry));
    }
    void AskGlyphs(const GlyphKey& glyphs) {
        if (glyphSets.count(glyphs) || pendingGlyphs.count(glyphs) || !OpenWorkshop()) return;
        auto p = std::make_shared<Ahead<GlyphSet>>();
        pendingGlyphs.emplace(glyphs, p);
        background::Post([p, glyphs, shop = workshop.get()] {
            p->Run([&] {
                std::unique_ptr<FontFaces> faces = shop->Borrow();
                GlyphSet made = GlyphSet::Make(faces->At(glyphs.pixelSize, glyphs.bold), glyphs.outline);
                shop->GiveBack(std::move(faces));
                return made;
            });
        });
    }
    // The workers' font library and faces, opened when work is first handed to them.
    bool OpenWorkshop() {
        if (!workshop) workshop = std::make_unique<TextWorkshop>(regularFont, boldFont);
        if (workshop->ttf.held) return true;
        workshop.reset();
        return false;
    }

    // Into the cache, drawable (textures in a GPU window), as used this frame.
    TextEntry* Keep(TextKey key, TextEntry entry) {
        if (!ReadyToDraw(entry.fill)) return nullptr;
        ReadyToDraw(entry.outline);
        entry.lastUsed = frame;
        return &texts.insert_or_assign(std::move(key), std::move(entry)).first->second;
    }

    // A text asked for while on the workers: what they made goes to `away` (waited for when a
    // worker is at it now); one no worker has begun is left to be made here.
    void TakePending(const TextKey& key) {
        auto it = pending.find(key);
        if (it == pending.end()) return;
        std::optional<PreparedText> made = it->second->Take(true);
        pending.erase(it);
        if (made) Adopt(key, std::move(*made));
        LetWorkshopGoWhenDone();
    }
    void Adopt(const TextKey& key, PreparedText made) {
        if (made.fill.empty()) return;  // made again when drawn, where failures are logged
        ++textRasterizations;
        away.insert_or_assign(key, AwayText{std::move(made), true, frame});
    }

    // Texts the workers have finished go into the cache, so a frame finds them there.
    void CollectMadeTexts() {
        for (auto it = pending.begin(); it != pending.end();) {
            std::optional<PreparedText> made = it->second->Take(false);
            if (!made) {
                ++it;
                continue;
            }
            Adopt(it->first, std::move(*made));
            it = pending.erase(it);
        }
        for (auto it = pendingGlyphs.begin(); it != pendingGlyphs.end();) {
            std::optional<GlyphSet> made = it->second->Take(false);
            if (!made) {
                ++it;
                continue;
            }
            glyphSets.insert_or_assign(it->first, std::move(*made));  // one covering nothing is not asked again
            it = pendingGlyphs.erase(it);
        }
        LetWorkshopGoWhenDone();
    }
    // With no text left with the workers, none is using the workshop (every job has given its
    // faces back, or was taken back before it began and never touches it): its faces close,
    // but for one set the frame thread keeps when it has none of its own yet. Those faces have
    // made texts already, so the frame's first text costs no face opened and shaped for the
    // first time (several milliseconds).
    void LetWorkshopGoWhenDone() {
        if (!pending.empty() || !pendingGlyphs.empty() || !workshop) return;
        if (!fonts) {
            std::unique_ptr<FontFaces> used = workshop->TakeMostUsed();
            if (used) fonts.emplace(std::move(*used)), fonts->KeepAtMost(kFrameFacesPerWeight);
        }
        workshop.reset();
    }

    // The texts of the scene's screen canvases (those shown now, or those hidden) that have no
    // raster yet go to the workers.
    size_t PrepareTexts(Scene& scene, bool shown) {
        if (!ttf.held || !FindFonts()) return 0;
        std::vector<TextKey> keys;
        for (Text* t : scene.FindObjectsOfType<Text>(true)) {
            if (t->text.empty() || t->IsActiveAndEnabled() != shown) continue;
            const Canvas* canvas = ui::RootCanvas(t->gameObject());
            if (!canvas || canvas->mode != Canvas::Mode::ScreenSpace || canvas->referenceSize.x <= 0) continue;
            TextKey key = KeyFor(*t, view.w / canvas->referenceSize.x);
            // A number is likely a counter: its next values are laid out from glyphs, asked for by
            // the first frame, behind what loading hands the workers.
            if (GlyphSet::Writable(key.text)) glyphsWanted.push_back({key.pixelSize, key.bold, key.outline});
            if (texts.count(key) || pending.count(key) || away.count(key)) continue;
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
        }
        if (keys.empty() || !OpenWorkshop()) return 0;
        // Size by size, so a worker's faces seldom change size (which empties their glyph cache).
        std::stable_sort(keys.begin(), keys.end(), [](const TextKey& a, const TextKey& b) {
            return std::tie(a.bold, a.pixelSize) < std::tie(b.bold, b.pixelSize);
        });
        for (TextKey& key : keys) {
            auto p = std::make_shared<Ahead<PreparedText>>();
            pending.emplace(key, p);
            background::Post([p, key = std::move(key), shop = workshop.get()] {
                p->Run([&] {
                    PreparedText made;
                    std::unique_ptr<FontFaces> faces = shop->Borrow();
                    if (TTF_Font* f = faces->At(key.pixelSize, key.bold)) {
                        TextRasters r = RasterizeText(f, key);
                        made.fill = CoverageOf(r.fill.get());
                        if (!made.fill.empty()) made.outline = CoverageOf(r.ring.get());
                    }
                    shop->GiveBack(std::move(faces));
                    return made;
                });
            });
        }
        return keys.size();
    }

    // pixelsPerUnit is the canvas scale; scale is the element's own (and its parents') scale.
    // The raster is made at the canvas scale only and stretched by the element scale, so a text
    // that pops by scaling keeps one texture instead of a new one each frame.
    void DrawText(const Text& t, const SDL_FRect& rect, float pixelsPerUnit, Vec2 scale) {
        Color color = t.color;
        color.a *= groupAlpha;
        if (t.text.empty() || color.a <= 0 || scale.x <= 0 || scale.y <= 0) return;
        TextEntry* e = TextFor(t, pixelsPerUnit);
        if (!e || e->fill.w <= 0) return;
        float w = e->fill.w * scale.x, h = e->fill.h * scale.y;
        float fit = 1;
        if (t.fitWidth && rect.w > 0 && w > rect.w) {
            fit = rect.w / w;
            w = rect.w;
            h *= fit;
        }
        float x = t.align == Text::Align::Left    ? rect.x
                  : t.align == Text::Align::Right ? rect.x + rect.w - w
                                                  : rect.x + (rect.w - w) / 2;
        float y = rect.y + (rect.h - h) / 2;
        if (e->outline.w > 0) {
            Color oc = t.outlineColor;
            oc.a *= color.a;
            float sw = e->outline.w * scale.x * fit, sh = e->outline.h * scale.y * fit;
            SDL_FRect od{x - (sw - w) / 2.f, y - (sh - h) / 2.f, sw, sh};
            DrawPicture(e->outline, nullptr, od, 0, false, false, oc);
        }
        SDL_FRect dst{x, y, w, h};
        DrawPicture(e->fill, nullptr, dst, 0, false, false, color);
    }

    void DrawOutline(const Outline& o, const SDL_FRect& r, float pixelsPerUnit) {
        float b = o.width * pixelsPerUnit;
        if (b <= 0) return;
        Color c = o.effectColor;
        c.a *= groupAlpha;
        FillRect({r.x - b, r.y - b, r.w + 2 * b, b}, c);
        FillRect({r.x - b, r.y + r.h, r.w + 2 * b, b}, c);
        FillRect({r.x - b, r.y, b, r.h}, c);
        FillRect({r.x + r.w, r.y, b, r.h}, c);
    }

    void DrawUITree(const GameObject& g, const ui::Frame& frame, const PixelMap& map) {
        if (!g.activeInHierarchy()) return;
        SDL_FRect rect = map.ToPixels(frame.ToCanvas());
        if (rect.w < 0) rect.x += rect.w, rect.w = -rect.w;
        if (rect.h < 0) rect.y += rect.h, rect.h = -rect.h;
        float k = std::fabs(map.ax);  // pixels per canvas unit
        Vec2 scale{std::fabs(frame.k.x), std::fabs(frame.k.y)};
        // One pass over the components. With one of a kind (the rule) it is drawn when it is
        // enabled and not on its way out; with more, the first that is still there decides,
        // as GetComponent finds it.
        const Component *img = nullptr, *outline = nullptr, *text = nullptr;
        int imgs = 0, outlines = 0, texts = 0;
        bool masks = false;
        float fade = 1;
        for (auto& comp : g.components()) {
            switch (kinds.Of(*comp)) {
                case Kind::Mask:
                    masks = masks || comp->IsActiveAndEnabled();
                    break;
                case Kind::Group:
                    if (comp->IsActiveAndEnabled()) fade *= static_cast<const CanvasGroup*>(comp.get())->alpha;
                    break;
                case Kind::Image:
                    img = comp.get(), ++imgs;
                    break;
                case Kind::Outline:
                    outline = comp.get(), ++outlines;
                    break;
                case Kind::Text:
                    text = comp.get(), ++texts;
                    break;
                default:
                    break;
            }
        }
        auto pick = [&](const Component* only, int count, auto* typed) -> decltype(typed) {
            using T = std::remove_const_t<std::remove_pointer_t<decltype(typed)>>;
            if (count == 0) return nullptr;
            if (count == 1) return only->IsActiveAndEnabled() ? static_cast<decltype(typed)>(only) : nullptr;
            const T* first = g.GetComponent<T>();
            return first && first->enabled() ? first : nullptr;
        };
        if (fade <= 0) return;  // a faded-out group draws nothing under it
        const float outerAlpha = groupAlpha;
        groupAlpha *= fade;
        if (auto* i = pick(img, imgs, static_cast<const Image*>(nullptr))) DrawImage(*i, rect);
        if (auto* o = pick(outline, outlines, static_cast<const Outline*>(nullptr))) DrawOutline(*o, rect, k * scale.x);
        if (auto* t = pick(text, texts, static_cast<const Text*>(nullptr))) DrawText(*t, rect, k, scale);
        SDL_Rect outer = clip;
        if (masks) {
            // Children draw only inside this element (a scroll view's viewport).
            SDL_Rect own{int(std::lround(rect.x)), int(std::lround(rect.y)), int(std::lround(rect.w)),
                         int(std::lround(rect.h))};
            if (!SDL_IntersectRect(&outer, &own, &clip)) clip = {outer.x, outer.y, 0, 0};
            SDL_RenderSetClipRect(sdl.get(), &clip);
        }
        if (!masks || clip.w > 0)
            for (auto& child : g.children())
                if (child && child->activeInHierarchy()) DrawUITree(*child, ui::ChildFrame(frame, *child), map);
        if (masks) {
            clip = outer;
            SDL_RenderSetClipRect(sdl.get(), &clip);
        }
        groupAlpha = outerAlpha;
    }

    void DrawCanvas(const Canvas& canvas) {
        PixelMap map;
        if (canvas.mode == Canvas::Mode::ScreenSpace) {
            Vec2 ref = canvas.referenceSize;
            if (ref.x <= 0 || ref.y <= 0) return;
            map = {view.w / ref.x, view.x, -view.h / ref.y, view.y + view.h};
        } else {
            // World canvases follow the camera's position (its small shake roll is not applied).
            float upp = canvas.worldUnitsPerPixel > 0 ? canvas.worldUnitsPerPixel : 0.01f;
            map = {upp * ppu, view.x + view.w / 2 - camPos.x * ppu, -upp * ppu, view.y + view.h / 2 + camPos.y * ppu};
        }
        DrawUITree(canvas.gameObject(), ui::RootFrame(canvas), map);
    }

    // ------------------------------------------------------------------ frame

    void Prune() {
        // A picture goes with its sprite, and when the sprite lets go of its pixels since (which
        // a picture shares, so they are freed only once both have).
        for (auto it = spritePictures.begin(); it != spritePictures.end();) {
            auto owner = it->second.owner.lock();
            it = !owner || owner->releaseCount() != it->second.releases ? spritePictures.erase(it) : std::next(it);
        }
        auto dropStale = [&](Picture& p) {
            std::erase_if(p.stretched, [&](const auto& e) { return frame - e.lastUsed > kStretchedKeepFrames; });
        };
        for (auto& [serial, slot] : spritePictures) dropStale(slot.picture);
        for (auto& [key, entry] : texts) dropStale(entry.fill), dropStale(entry.outline);
        PutTextsAway();
    }

    // Texts not drawn for a while are kept as their coverage only, and those the frame made
    // are dropped past the budget, the longest unused first.
    void PutTextsAway() {
        // Packing a large text takes a good part of a frame: a worker does it, from the pictures'
        // pixels (which nothing changes), all of a round's in one job, so one worker is woken.
        struct ToPack {
            std::shared_ptr<Ahead<PreparedText>> job;
            SharedSurface fill, ring;
        };
        std::vector<ToPack> toPack;
        for (auto it = texts.begin(); it != texts.end();) {
            TextEntry& e = it->second;
            if (frame - e.lastUsed <= kTextKeepFrames) {
                ++it;
                continue;
            }
            if (e.composed) {  // laid out again in microseconds: nothing worth keeping
                it = texts.erase(it);
                continue;
            }
            if (!e.kept.fill.empty()) {  // drawn through textures: its coverage was kept
                away.insert_or_assign(it->first, AwayText{std::move(e.kept), e.ahead, e.lastUsed});
            } else if (e.fill.pixels) {
                toPack.push_back({std::make_shared<Ahead<PreparedText>>(), e.fill.pixels, e.outline.pixels});
                packing.insert_or_assign(it->first, Packing{toPack.back().job, std::move(e)});
            }
            it = texts.erase(it);
        }
        if (!toPack.empty())
            background::Post([toPack = std::move(toPack)] {
                for (const ToPack& p : toPack)
                    p.job->Run([&] { return PreparedText{CoverageOf(p.fill.get()), CoverageOf(p.ring.get())}; });
            });
        for (auto it = packing.begin(); it != packing.end();) {
            std::optional<PreparedText> packed = it->second.job->Take(false);
            if (!packed) {
                ++it;
                continue;
            }
            if (!packed->fill.empty())
                away.insert_or_assign(it->first,
                                      AwayText{std::move(*packed), it->second.entry.ahead, it->second.entry.lastUsed});
            it = packing.erase(it);
        }
        size_t bytes = 0;
        std::vector<std::map<TextKey, AwayText>::iterator> droppable;
        for (auto it = away.begin(); it != away.end(); ++it) {
            if (it->second.ahead) continue;
            bytes += it->second.coverage.fill.bytes() + it->second.coverage.outline.bytes();
            droppable.push_back(it);
        }
        if (bytes <= kAwayTextBudget) return;
        std::sort(droppable.begin(), droppable.end(),
                  [](const auto& a, const auto& b) { return a->second.lastUsed < b->second.lastUsed; });
        for (auto it : droppable) {
            if (bytes <= kAwayTextBudget) break;
            bytes -= it->second.coverage.fill.bytes() + it->second.coverage.outline.bytes();
            away.erase(it);
        }
    }

    void EnsureFrameTarget() {
        if (soft) return;
        if (frameTarget && targetW == outW && targetH == outH) return;
        frameTarget.reset();
        if (!SDL_RenderTargetSupported(sdl.get()) || outW <= 0 || outH <= 0) return;
        frameTarget.reset(SDL_CreateTexture(sdl.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, outW, outH));
        targetW = outW, targetH = outH;
    }

    // Whether our drawing can go straight into a surface: 32-bit pixels with colour bytes where
    // ARGB8888 has them (the fourth byte an alpha or unused, as the X11 framebuffer's is).
    static bool OurLayout(const SDL_Surface* s) {
        const SDL_PixelFormat* f = s ? s->format : nullptr;
        return f && f->BytesPerPixel == 4 && f->Rmask == 0x00ff0000u && f->Gmask == 0x0000ff00u &&
               f->Bmask == 0x000000ffu && (f->Amask == 0 || f->Amask == 0xff000000u);
    }

    // What a window's software frame is drawn into, with SDL's software renderer over it for what
    // we leave to SDL (texts, radial fills): the window's framebuffer when its layout is ours (no
    // copy per frame), else an offscreen of the window's pixel size. Made again when the window
    // changes size (SDL makes it a new framebuffer then); the old renderer's textures go with it.
    bool FitOffscreenToWindow() {
        SDL_Surface* framebuffer = SDL_GetWindowSurface(window.get());
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(window.get(), &w, &h);
        w = std::max(1, w), h = std::max(1, h);
        SDL_Surface* want = OurLayout(framebuffer) ? framebuffer : nullptr;
        // Sizes compared too: a new framebuffer may come back at the old one's address.
        if (sdl && canvas && canvas == (want ? want : offscreen.get()) && canvasW == canvas->w &&
            canvasH == canvas->h && (want || (canvas->w == w && canvas->h == h)))
            return true;
        for (auto& [serial, slot] : spritePictures) slot.picture.texture.reset();
        for (auto& [key, entry] : texts) entry.fill.texture.reset(), entry.outline.texture.reset();
        sdl.reset();
        canvas = nullptr;
        if (want) {
            offscreen.reset();
            canvas = want;
        } else {
            offscreen.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, kOffscreenFormat));
            canvas = offscreen.get();
        }
        if (canvas) {
            canvasW = canvas->w, canvasH = canvas->h;
            sdl.reset(SDL_CreateSoftwareRenderer(canvas));
            FaultInAhead(canvas);
        }
        if (!sdl) {
            Log::Error(std::string("cannot draw in software: ") + SDL_GetError());
            return false;
        }
        return true;
    }

    void PresentToWindow() {
        SDL_Surface* target = SDL_GetWindowSurface(window.get());
        if (!target || !canvas) return;
        if (canvas == target) {
            SDL_UpdateWindowSurface(window.get());
            return;
        }
        // A plain copy (no blending) is a row copy when the formats agree, as they do on X11.
        SDL_BlendMode mode;
        SDL_GetSurfaceBlendMode(offscreen.get(), &mode);
        SDL_SetSurfaceBlendMode(offscreen.get(), SDL_BLENDMODE_NONE);
        SDL_BlitSurface(offscreen.get(), nullptr, target, nullptr);
        SDL_SetSurfaceBlendMode(offscreen.get(), mode);
        SDL_UpdateWindowSurface(window.get());
    }

    void Render(Scene& scene) {
        ++frame;
        if (soft && sharedDrawing && !helpersStandingBy) {
            background::Expect(background::HelperCount(), std::chrono::milliseconds(1));
            helpersStandingBy = true;
        }
        sharedDrawing = false;
        SettleStretched();
        for (const GlyphKey& glyphs : glyphsWanted) AskGlyphs(glyphs);
        glyphsWanted.clear();
        if (!pending.empty() || !pendingGlyphs.empty()) CollectMadeTexts();
        // The picture is laid out for the size the window has now, every frame. Asking the
        // display system costs a round trip, so it is asked every frame only while the window
        // may be changing.
        if (window && (sizesDiffer || !SDL_TICKS_PASSED(SDL_GetTicks(), watchUntil) || frame % 30 == 0))
            KeepWindowTrue();
        UpdateOutputSize();
        EnsureFrameTarget();
        if (frameTarget) SDL_SetRenderTarget(sdl.get(), frameTarget.get());

        // One walk over the scene sorts out what this frame draws (and which sliders and input
        // fields to bring up to date first).
        items.clear();
        screens.clear();
        overlays.clear();
        sliders.clear();
        fields.clear();
        for (GameObject* g : scene.AllObjects()) {
            if (!g->activeInHierarchy()) continue;
            for (auto& comp : g->components()) {
                Component* c = comp.get();
                Kind kind = kinds.Of(*c);
                if (kind == Kind::Other || !c->IsActiveAndEnabled()) continue;
                switch (kind) {
                    case Kind::Sprite:
                        if (auto* sr = static_cast<SpriteRenderer*>(c); sr->sprite)
                            items.push_back({sr->sortingOrder, c, kind});
                        break;
                    case Kind::Particles:
                        if (auto* pb = static_cast<ParticleBurst*>(c); pb->AliveCount() > 0)
                            items.push_back({pb->sortingOrder, c, kind});
                        break;
                    case Kind::Canvas: {
                        auto* cv = static_cast<Canvas*>(c);
                        if (ui::RootCanvas(*g) != cv) break;
                        if (cv->mode == Canvas::Mode::ScreenSpace)
                            screens.push_back(cv);
                        else if (cv->overScreen)
                            overlays.push_back(cv);
                        else
                            items.push_back({cv->sortingOrder, c, kind});
                        break;
                    }
                    case Kind::Slider:
                        sliders.push_back(static_cast<Slider*>(c));
                        break;
                    case Kind::InputField:
                        fields.push_back(static_cast<InputField*>(c));
                        break;
                    default:
                        break;
                }
            }
        }
        for (Slider* s : sliders) s->ApplyFill();
        for (InputField* f : fields) f->SyncText();

        // Nothing drawn for the reference area spills into the bars.
        clip = {int(std::lround(view.x)), int(std::lround(view.y)), int(std::lround(view.w)), int(std::lround(view.h))};
        SDL_RenderSetClipRect(sdl.get(), nullptr);
        if (!soft && (clip.x > 0 || clip.y > 0 || clip.w < outW || clip.h < outH)) {
            // Bars only where the reference area leaves room for them (a full-screen clear
            // under a full-screen fill costs a whole extra pass).
            Color bars = options.letterboxColor;
            SDL_SetRenderDrawBlendMode(sdl.get(), SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(sdl.get(), Channel(bars.r), Channel(bars.g), Channel(bars.b), 255);
            SDL_RenderClear(sdl.get());
        }
        SDL_RenderSetClipRect(sdl.get(), &clip);

        Camera* cam = Camera::Main(scene);
        static const Color kNoCameraColour = Camera().backgroundColor;
        Color bg = cam ? cam->backgroundColor : kNoCameraColour;
        bg.a = 1;
        if (soft) {
            // A plain fill, far quicker than SDL's, made when the first drawing needs it (and
            // not at all under a backdrop that covers the frame).
            SDL_RenderFlush(sdl.get());
            BeginSoftFrame(options.letterboxColor);
            background = clip;
            backgroundTint = ToTint(bg);
            backgroundDue = true;
        } else {
            SDL_SetRenderDrawBlendMode(sdl.get(), SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(sdl.get(), Channel(bg.r), Channel(bg.g), Channel(bg.b), 255);
            SDL_RenderFillRect(sdl.get(), &clip);
        }

        std::stable_sort(screens.begin(), screens.end(),
                         [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
        for (const Canvas* cv : screens)
            if (cv->sortingOrder < 0) DrawCanvas(*cv);
        if (cam) {
            const GameObject& co = cam->gameObject();
            camPos = (co.Position() + cam->shakeOffset).xy();
            camRot = co.Rotation() + cam->shakeRotation;
            ppu = view.h / (2 * std::max(1e-3f, cam->orthographicSize));
            std::stable_sort(items.begin(), items.end(),
                             [](const Item& a, const Item& b) { return a.order < b.order; });
            for (auto& it : items) {
                switch (it.kind) {
                    case Kind::Sprite:
                        DrawSprite(*static_cast<const SpriteRenderer*>(it.c));
                        break;
                    case Kind::Particles:
                        DrawParticles(*static_cast<const ParticleBurst*>(it.c));
                        break;
                    case Kind::Canvas:
                        DrawCanvas(*static_cast<const Canvas*>(it.c));
                        break;
                    default:
                        break;
                }
            }
        }

        // Screen canvases with a negative sorting order are backdrops behind the world.
        for (const Canvas* cv : screens)
            if (cv->sortingOrder >= 0) DrawCanvas(*cv);
        if (cam) {
            std::stable_sort(overlays.begin(), overlays.end(),
                             [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
            for (const Canvas* cv : overlays) DrawCanvas(*cv);
        }

        FillBackground();  // a frame with nothing drawn on it
        if (soft) FinishSoftFrame();
        SDL_RenderSetClipRect(sdl.get(), nullptr);
        if (frameTarget) {
            SDL_SetRenderTarget(sdl.get(), nullptr);
            SDL_RenderCopy(sdl.get(), frameTarget.get(), nullptr, nullptr);
        }
        if (soft) {
            SDL_RenderFlush(sdl.get());
            if (window) PresentToWindow();
        } else {
            SDL_RenderPresent(sdl.get());
        }
        rendered = true;
        if (frame % 30 == 0) Prune();
        stretched.HandOver();
    }
};

namespace {
// The OpenGL renderer string of an OpenGL renderer that is really a processor rasterizer
// (Mesa's llvmpipe, softpipe, swrast), or "" for a real GPU, another kind of renderer, or when
// the user chose the render driver by name.
std::string EmulatedGpu(SDL_Renderer* renderer) {
    if (SDL_GetHint(SDL_HINT_RENDER_DRIVER)) return {};
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return {};
    if (std::string_view(info.name).substr(0, 6) != "opengl") return {};
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return {};
    constexpr unsigned int kGlRenderer = 0x1F01;
    const unsigned char* name = getString(kGlRenderer);  // the renderer's context is current
    if (!name) return {};
    const std::string text(reinterpret_cast<const char*>(name));
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (text.find(soft) != std::string::npos) return text;
    return {};
}
}  // namespace

std::string Renderer::FontFile(bool bold) {
    const char* dirs[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu", "/usr/share/fonts/TTF",
                          "/usr/local/share/fonts", "/usr/share/fonts/truetype"};
    std::error_code ec;
    for (const char* file : {bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf", bold ? "DejaVuSans.ttf" : "DejaVuSans-Bold.ttf"})
        for (const char* d : dirs)
            if (std::filesystem::path path = std::filesystem::path(d) / file; std::filesystem::exists(path, ec))
                return path.string();
    return {};
}

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
Renderer::~Renderer() = default;

bool Renderer::Init(const Options& options) {
    Impl& m = *impl_;
    m.options = options;
    int w = std::max(1, options.width), h = std::max(1, options.height);
    if (options.headless) {
        m.offscreen.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, kOffscreenFormat));
        if (!m.offscreen) {
            Log::Error(std::string("cannot make the offscreen surface: ") + SDL_GetError());
            return false;
        }
        m.canvas = m.offscreen.get();
        FaultInAhead(m.canvas);
        m.sdl.reset(SDL_CreateSoftwareRenderer(m.canvas));
        if (!m.sdl) {
            Log::Error(std::string("cannot make the software renderer: ") + SDL_GetError());
            return false;
        }
        m.soft = true;
    } else {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            Log::Error(std::string("cannot start video: ") + SDL_GetError());
            return false;
        }
        m.video.held = true;
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
        m.window.reset(SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
        if (!m.window) {
            Log::Error(std::string("cannot open a window: ") + SDL_GetError());
            return false;
        }
        Uint32 flags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE;
        if (options.vsync) flags |= SDL_RENDERER_PRESENTVSYNC;
        if (std::string noGpu; !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && DisplayHasNoGpu(m.window.get(), noGpu)) {
            // Straight to our own drawing: no GL libraries loaded, no emulated context made.
            Log::Info(noGpu + ": drawing in software");
        } else if (m.sdl.reset(SDL_CreateRenderer(m.window.get(), -1, flags)); !m.sdl) {
            Log::Warning(std::string("no accelerated renderer (") + SDL_GetError() + "), drawing in software");
        } else if (const std::string emulated = EmulatedGpu(m.sdl.get()); !emulated.empty()) {
            // A GPU emulated on the processor (a machine without drivers) costs far more than
            // our own software drawing for a 2D frame like ours.
            Log::Info("the graphics driver draws on the processor (" + emulated + "): drawing in software");
            m.sdl.reset();
        }
        if (m.sdl) {
            SDL_RendererInfo info;
            if (SDL_GetRendererInfo(m.sdl.get(), &info) == 0)
                Log::Info(std::string("drawing with SDL's ") + (info.name ? info.name : "?") + " renderer" +
                          ((info.flags & SDL_RENDERER_PRESENTVSYNC) ? ", paced by vsync" : ""));
        } else {
            // Our software drawing, as headless, copied to the window system's own framebuffer
            // (shared memory on X11) rather than through a texture of an emulated GPU.
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            m.soft = true;
            if (!m.FitOffscreenToWindow()) return false;
        }
    }
    if (TTF_Init() == 0) {
        m.ttf.held = true;
    } else {
        Log::Error(std::string("cannot start the font library: ") + TTF_GetError());
    }
    m.UpdateOutputSize();
    return true;
}

void Renderer::Render(Scene& scene) {
    if (impl_->sdl) impl_->Render(scene);
}

SDL_Surface* Renderer::CaptureFrame() const {
    Impl& m = *impl_;
    if (!m.sdl || !m.rendered) return nullptr;
    if (m.soft) {
        // Converted once per frame, however many times the frame is looked at.
        SDL_Surface* off = m.canvas;
        if (!m.capture || m.capture->w != off->w || m.capture->h != off->h)
            m.capture.reset(SDL_CreateRGBSurfaceWithFormat(0, off->w, off->h, 32, SDL_PIXELFORMAT_RGBA32));
        if (!m.capture) return nullptr;
        if (m.capturedFrame != m.frame) {
            SDL_ConvertPixels(off->w, off->h, off->format->format, off->pixels, off->pitch, SDL_PIXELFORMAT_RGBA32,
                              m.capture->pixels, m.capture->pitch);
            m.capturedFrame = m.frame;
        }
        return m.capture.get();
    }
    int w = m.frameTarget ? m.targetW : m.outW, h = m.frameTarget ? m.targetH : m.outH;
    if (!m.capture || m.capture->w != w || m.capture->h != h)
        m.capture.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
    if (!m.capture) return nullptr;
    if (m.frameTarget) SDL_SetRenderTarget(m.sdl.get(), m.frameTarget.get());
    int rc = SDL_RenderReadPixels(m.sdl.get(), nullptr, SDL_PIXELFORMAT_RGBA32, m.capture->pixels, m.capture->pitch);
    if (m.frameTarget) SDL_SetRenderTarget(m.sdl.get(), nullptr);
    if (rc != 0) {
        Log::Error(std::string("cannot read the frame back: ") + SDL_GetError());
        return nullptr;
    }
    return m.capture.get();
}

bool Renderer::SavePNG(const std::string& path) const {
    SDL_Surface* frame = CaptureFrame();
    if (!frame) {
        Log::Error("screenshot " + path + ": no frame rendered yet");
        return false;
    }
    if (IMG_SavePNG(frame, path.c_str()) != 0) {
        Log::Error("screenshot " + path + ": " + IMG_GetError());
        return false;
    }
    return true;
}

Vec2 Renderer::WindowToCanvas(int x, int y) const {
    const Impl& m = *impl_;
    float px = float(x), py = float(y);
    if (m.window) {
        // Window coordinates and output pixels differ on high-density screens.
        int ww = 0, wh = 0;
        SDL_GetWindowSize(m.window.get(), &ww, &wh);
        if (ww > 0 && wh > 0) px *= float(m.outW) / ww, py *= float(m.outH) / wh;
    }
    if (m.view.w <= 0 || m.view.h <= 0) return {px, kReferenceHeight - py};
    float s = m.view.w / kReferenceWidth;
    return {(px - m.view.x) / s, kReferenceHeight - (py - m.view.y) / s};
}

void Renderer::ToggleFullscreen() {
    if (!impl_->window) return;
    impl_->ToggleFullscreen();
    WindowResized();
}

void Renderer::WindowResized() {
    impl_->watchUntil = SDL_GetTicks() + 2000;
    impl_->UpdateOutputSize();
}

SDL_Window* Renderer::window() const { return impl_->window.get(); }
bool Renderer::headless() const { return impl_->options.headless; }
int Renderer::outputWidth() const { return impl_->outW; }
int Renderer::outputHeight() const { return impl_->outH; }
Renderer::Viewport Renderer::viewport() const { return impl_->view; }
size_t Renderer::PreparePictures(const std::vector<SpriteRef>& sprites) {
    return impl_->sdl ? impl_->PreparePictures(sprites) : 0;
}

size_t Renderer::PrepareTexts(Scene& scene, Showing which) {
    return impl_->sdl ? impl_->PrepareTexts(scene, which == Showing::Shown) : 0;
}

long long Renderer::textRasterizations() const { return impl_->textRasterizations; }
long long Renderer::textsComposed() const { return impl_->textsComposed; }
size_t Renderer::textCacheSize() const {
    return impl_->texts.size() + impl_->away.size() + impl_->packing.size();
}
int Renderer::openFontFaces() const {
    const Impl& m = *impl_;
    return (m.fonts ? m.fonts->Open() : 0) + (m.workshop ? m.workshop->OpenFaces() : 0);
}
long long Renderer::stretchedBytes() const { return impl_->stretched.Held(); }
int Renderer::stretchedPending() const {
    int n = int(impl_->stretched.lettingGo.size());
    impl_->ForEachStretched([&](const auto& e) { n += e.pixels.making(); });
    return n;
}
long long Renderer::stretchedDrawings() const { return impl_->stretched.drawings; }
long long Renderer::picturesMadeLate() const { return impl_->picturesMadeLate; }
long long Renderer::redrawnPixels() const { return impl_->soft ? impl_->redrawn : 0; }

Vec2 Renderer::MeasureText(const Text& t) {
    if (t.text.empty() || !impl_->ttf.held || !impl_->FindFonts()) return {};
    TTF_Font* font = impl_->Font(std::max(1, t.fontSize), t.bold);
    if (!font) return {};
    // Line by line, as the wrapped raster lays them out: the widest line, one line skip each.
    float widest = 0;
    int lines = 0;
    size_t start = 0;
    while (start <= t.text.size()) {
        size_t end = t.text.find('\n', start);
        if (end == std::string::npos) end = t.text.size();
        const std::string line = t.text.substr(start, end - start);
        int w = 0, h = 0;
        if (!line.empty() && TTF_SizeUTF8(font, line.c_str(), &w, &h) == 0) widest = std::max(widest, float(w));
        ++lines;
        start = end + 1;
    }
    const float outline = t.outlineColor.a > 0 && t.outlineWidth > 0 ? 2.0f * float(t.outlineWidth) : 0.0f;
    // The lines' ink: one line skip between lines, the em size for the last (the raster's
    // extra leading above and below is empty).
    float height = float(lines - 1) * float(TTF_FontLineSkip(font)) + float(t.fontSize);
    return {widest + outline, height + outline};
}

}  // namespace zest
