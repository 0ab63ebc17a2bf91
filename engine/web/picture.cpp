#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstring>

#include "engine/core/log.h"
#include "engine/web/web.h"

namespace zest {

bool ReadJpegSize(const std::vector<unsigned char>& b, int& width, int& height) {
    const size_t n = b.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    size_t i = 2;
    while (i < n) {
        if (b[i] != 0xFF) return false;     // markers follow one another; anything else is damage
        while (i < n && b[i] == 0xFF) ++i;  // fill bytes
        if (i >= n) return false;
        const unsigned char marker = b[i++];
        // Markers without a segment: TEM and the restart markers.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9 || marker == 0xDA) return false;  // image end or scan data before a frame header
        if (i + 2 > n) return false;
        const size_t length = (size_t(b[i]) << 8) | b[i + 1];
        if (length < 2 || i + length > n) return false;
        // Start of frame: every C0–CF except DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 7) return false;
            height = (int(b[i + 3]) << 8) | b[i + 4];
            width = (int(b[i + 5]) << 8) | b[i + 6];
            return width > 0 && height > 0;  // a height of 0 (set later by a DNL marker) is not taken
        }
        i += length;
    }
    return false;
}

SpriteRef DecodeJpegPicture(const std::vector<unsigned char>& bytes, const std::string& name) {
    int w = 0, h = 0;
    if (!ReadJpegSize(bytes, w, h)) return nullptr;
    if (static_cast<long long>(w) * h > Web::settings().maxPicturePixels) {
        Log::Warning("picture " + name + " refused: " + std::to_string(w) + " x " + std::to_string(h) +
                     " pixels is more than a picture may have");
        return nullptr;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    if (!rw) return nullptr;
    SDL_Surface* surface = IMG_LoadJPG_RW(rw);
    SDL_RWclose(rw);
    if (!surface) return nullptr;
    // The decoder must agree with the header we checked.
    if (surface->w != w || surface->h != h) {
        SDL_FreeSurface(surface);
        return nullptr;
    }
    return Sprites::FromSurface(name, surface);
}

namespace {
// An SDL stream that appends to a byte vector (the encoder writes; it may also seek back).
struct VectorStream {
    std::vector<unsigned char>* out;
    size_t pos = 0;
};

Sint64 StreamSize(SDL_RWops* rw) { return Sint64(static_cast<VectorStream*>(rw->hidden.unknown.data1)->out->size()); }

Sint64 StreamSeek(SDL_RWops* rw, Sint64 offset, int whence) {
    auto* s = static_cast<VectorStream*>(rw->hidden.unknown.data1);
    Sint64 base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? Sint64(s->pos) : Sint64(s->out->size());
    Sint64 to = base + offset;
    if (to < 0) return -1;
    s->pos = size_t(to);
    return to;
}

size_t StreamRead(SDL_RWops*, void*, size_t, size_t) { return 0; }

size_t StreamWrite(SDL_RWops* rw, const void* data, size_t size, size_t count) {
    auto* s = static_cast<VectorStream*>(rw->hidden.unknown.data1);
    size_t n = size * count;
    if (s->out->size() < s->pos + n) s->out->resize(s->pos + n);
    std::memcpy(s->out->data() + s->pos, data, n);
    s->pos += n;
    return count;
}

int StreamClose(SDL_RWops* rw) {
    SDL_FreeRW(rw);
    return 0;
}
}  // namespace

std::vector<unsigned char> EncodeJpeg(SDL_Surface* surface, int quality) {
    std::vector<unsigned char> out;
    if (!surface) return out;
    VectorStream stream{&out};
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) return out;
    rw->size = StreamSize;
    rw->seek = StreamSeek;
    rw->read = StreamRead;
    rw->write = StreamWrite;
    rw->close = StreamClose;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = &stream;
    if (IMG_SaveJPG_RW(surface, rw, 1, std::clamp(quality, 1, 100)) != 0) {
        Log::Warning(std::string("JPEG encoding failed: ") + SDL_GetError());
        out.clear();
    }
    return out;
}

}  // namespace zest
