#include "engine/render/soft_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zest::soft {

namespace {

// a·b/255, rounded.
inline uint32_t Mul(uint32_t a, uint32_t b) {
    uint32_t x = a * b + 128;
    return (x + (x >> 8)) >> 8;
}

// Straight (not premultiplied) mix of two ARGB pixels, w in 0..256 towards b.
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t w) {
    uint32_t iw = 256 - w;
    uint32_t rb = (((a & 0x00ff00ffu) * iw + (b & 0x00ff00ffu) * w) >> 8) & 0x00ff00ffu;
    uint32_t ag = (((a >> 8) & 0x00ff00ffu) * iw + ((b >> 8) & 0x00ff00ffu) * w) & 0xff00ff00u;
    return rb | ag;
}

// Source-over of one pixel, the tint applied first when Tinted.
template <bool Tinted>
inline void Put(uint32_t& d, uint32_t s, Tint t) {
    uint32_t sa = s >> 24;
    if constexpr (Tinted) {
        sa = Mul(sa, t.a);
        if (sa == 0) return;
        s = (Mul((s >> 16) & 255, t.r) << 16) | (Mul((s >> 8) & 255, t.g) << 8) | Mul(s & 255, t.b);
    } else {
        if (sa == 0) return;
    }
    if (sa == 255) {
        d = 0xff000000u | (s & 0x00ffffffu);
        return;
    }
    uint32_t ia = 255 - sa;
    uint32_t dv = d;
    uint32_t r = Mul((s >> 16) & 255, sa) + Mul((dv >> 16) & 255, ia);
    uint32_t g = Mul((s >> 8) & 255, sa) + Mul((dv >> 8) & 255, ia);
    uint32_t b = Mul(s & 255, sa) + Mul(dv & 255, ia);
    uint32_t a = sa + Mul(dv >> 24, ia);
    d = (a << 24) | (std::min(r, 255u) << 16) | (std::min(g, 255u) << 8) | std::min(b, 255u);
}

// Source-over of a row of pixels, n of them from s onto d: the same sums as Put, four pixels at a
// time where SSE2 is there (every x86-64).
template <bool Tinted>
void BlendRow(uint32_t* d, const uint32_t* s, int n, Tint t) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi16(128);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i alphaLane = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
    const __m128i tint = _mm_set_epi16(t.a, t.r, t.g, t.b, t.a, t.r, t.g, t.b);
    // x·y/255 rounded, on 16-bit lanes holding bytes.
    auto mul = [&](__m128i x, __m128i y) {
        __m128i p = _mm_add_epi16(_mm_mullo_epi16(x, y), round);
        return _mm_srli_epi16(_mm_add_epi16(p, _mm_srli_epi16(p, 8)), 8);
    };
    auto half = [&](__m128i sp, __m128i dp) {
        if constexpr (Tinted) sp = mul(sp, tint);
        __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sp, 0xFF), 0xFF);
        // Colour lanes: s·a + d·(1 − a); the alpha lane: a + d·(1 − a).
        __m128i k = _mm_or_si128(a, alphaLane);
        return _mm_add_epi16(mul(sp, k), mul(dp, _mm_sub_epi16(full, a)));
    };
    for (; i + 4 <= n; i += 4) {
        __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // Wholly clear runs are common (sprite margins, the space around glyphs); a tint
        // keeps them clear.
        int alphaBits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_srli_epi32(sv, 24), zero));
        if (alphaBits == 0xFFFF) continue;
        if constexpr (!Tinted) {
            // So are wholly opaque ones (sprite bodies).
            __m128i opaque = _mm_cmpeq_epi32(_mm_srli_epi32(sv, 24), _mm_set1_epi32(255));
            if (_mm_movemask_epi8(opaque) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sv);
                continue;
            }
        }
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i lo = half(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
        __m128i hi = half(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) Put<Tinted>(d[i], s[i], t);
}

// One colour (straight ARGB, alpha 1..254) over a row of n pixels: the same sums as Put, with
// the colour's share worked out once.
void BlendConstantRow(uint32_t* d, int n, uint32_t colour) {
    const uint32_t sa = colour >> 24, ia = 255 - sa;
    const uint32_t r = Mul((colour >> 16) & 255, sa), g = Mul((colour >> 8) & 255, sa), b = Mul(colour & 255, sa);
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi16(128);
    const __m128i keep = _mm_set1_epi16(short(ia));
    const __m128i share =
        _mm_set_epi16(short(sa), short(r), short(g), short(b), short(sa), short(r), short(g), short(b));
    auto blend = [&](__m128i dp) {
        __m128i p = _mm_add_epi16(_mm_mullo_epi16(dp, keep), round);
        return _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(p, _mm_srli_epi16(p, 8)), 8), share);
    };
    for (; i + 4 <= n; i += 4) {
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i lo = blend(_mm_unpacklo_epi8(dv, zero)), hi = blend(_mm_unpackhi_epi8(dv, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) {
        uint32_t dv = d[i];
        uint32_t cr = r + Mul((dv >> 16) & 255, ia), cg = g + Mul((dv >> 8) & 255, ia), cb = b + Mul(dv & 255, ia);
        uint32_t a = sa + Mul(dv >> 24, ia);
        d[i] = (a << 24) | (std::min(cr, 255u) << 16) | (std::min(cg, 255u) << 8) | std::min(cb, 255u);
    }
}

// Lerp(Lerp(q[0], q[1], wu), Lerp(q[stride], q[stride + 1], wu), wv), all four channels at once.
inline uint32_t Bilinear(const uint32_t* q, ptrdiff_t stride, uint32_t wu, uint32_t wv) {
#if defined(__SSE2__)
    // Each sum of two weighted bytes stays below 2^16, so 16-bit lanes hold it exactly and the
    // shifts give the same floors as Lerp.
    const __m128i zero = _mm_setzero_si128();
    const short iu = short(256 - wu), u = short(wu);
    const __m128i across = _mm_set_epi16(u, u, u, u, iu, iu, iu, iu);
    __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), zero);
    __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + stride)), zero);
    top = _mm_mullo_epi16(top, across);
    bottom = _mm_mullo_epi16(bottom, across);
    top = _mm_srli_epi16(_mm_add_epi16(top, _mm_srli_si128(top, 8)), 8);
    bottom = _mm_srli_epi16(_mm_add_epi16(bottom, _mm_srli_si128(bottom, 8)), 8);
    __m128i v = _mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(short(256 - wv))),
                              _mm_mullo_epi16(bottom, _mm_set1_epi16(short(wv))));
    v = _mm_srli_epi16(v, 8);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
#else
    return Lerp(Lerp(q[0], q[1], wu), Lerp(q[stride], q[stride + 1], wu), wv);
#endif
}

inline uint32_t* Row(SDL_Surface* s, int y) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + ptrdiff_t(y) * s->pitch);
}
inline const uint32_t* Row(const SDL_Surface* s, int y) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + ptrdiff_t(y) * s->pitch);
}

bool Intersect(const SDL_Rect& a, const SDL_Rect& b, SDL_Rect& out) { return SDL_IntersectRect(&a, &b, &out); }

SDL_Rect DrawArea(const SDL_Surface* dst, const SDL_Rect& clip) {
    SDL_Rect whole{0, 0, dst->w, dst->h}, area{};
    if (!Intersect(whole, clip, area)) return {0, 0, 0, 0};
    return area;
}

// One axis of a stretch: for each output pixel, the two source pixels and the weight between.
struct Taps {
    int i0, i1;
    uint32_t w;  // 0..256 towards i1
};
void StretchTaps(std::vector<Taps>& out, int outSize, int srcSize, int first, int count, bool flip) {
    out.resize(size_t(count));
    double k = double(srcSize) / outSize;
    for (int n = 0; n < count; ++n) {
        int o = first + n;
        if (flip) o = outSize - 1 - o;
        double s = (o + 0.5) * k - 0.5;  // pixel centres line up
        double f = std::floor(s);
        int i = int(f);
        uint32_t w = uint32_t(std::lround((s - f) * 256));
        if (w == 256) ++i, w = 0;
        int i0 = std::clamp(i, 0, srcSize - 1), i1 = std::clamp(i + 1, 0, srcSize - 1);
        out[size_t(n)] = {i0, i1, w};
    }
}

template <bool Tinted>
void CopyRows(SDL_Surface* dst, const SDL_Rect& area, const SDL_Surface* src, const SDL_Rect& from, const SDL_Rect& to,
              bool flipX, bool flipY, Tint t) {
    for (int y = area.y; y < area.y + area.h; ++y) {
        int oy = y - to.y;
        int sy = from.y + (flipY ? to.h - 1 - oy : oy);
        const uint32_t* s = Row(src, sy) + from.x;
        uint32_t* d = Row(dst, y) + area.x;
        if (flipX) {
            thread_local std::vector<uint32_t> line;
            line.resize(size_t(area.w));
            for (int n = 0; n < area.w; ++n) line[size_t(n)] = s[to.w - 1 - (area.x + n - to.x)];
            BlendRow<Tinted>(d, line.data(), area.w, t);
        } else {
            BlendRow<Tinted>(d, s + (area.x - to.x), area.w, t);
        }
    }
}

template <bool Tinted>
void StretchRows(SDL_Surface* dst, const SDL_Rect& area, const SDL_Surface* src, const SDL_Rect& from,
                 const SDL_Rect& to, bool flipX, bool flipY, Tint t) {
    thread_local std::vector<Taps> cols, rows;
    StretchTaps(cols, to.w, from.w, area.x - to.x, area.w, flipX);
    StretchTaps(rows, to.h, from.h, area.y - to.y, area.h, flipY);
    thread_local std::vector<uint32_t> buffer;
    buffer.resize(size_t(area.w));
    uint32_t* line = buffer.data();
    const Taps* colTaps = cols.data();
    const Taps* rowTaps = rows.data();
    for (int n = 0; n < area.h; ++n) {
        const Taps& r = rowTaps[n];
        const uint32_t* s0 = Row(src, from.y + r.i0) + from.x;
        const uint32_t* s1 = Row(src, from.y + r.i1) + from.x;
        uint32_t* d = Row(dst, area.y + n) + area.x;
        for (int m = 0; m < area.w; ++m) {
            const Taps& c = colTaps[m];
            uint32_t top = Lerp(s0[c.i0], s0[c.i1], c.w), bottom = Lerp(s1[c.i0], s1[c.i1], c.w);
            line[m] = Lerp(top, bottom, r.w);
        }
        BlendRow<Tinted>(d, line, area.w, t);
    }
}

// Keeps the steps k (a range of integers) for which lo < s0 + k·d < hi.
void Narrow(double s0, double d, double lo, double hi, double& kmin, double& kmax) {
    if (std::fabs(d) < 1e-12) {
        if (!(s0 > lo && s0 < hi)) kmin = 1, kmax = 0;
        return;
    }
    double a = (lo - s0) / d, b = (hi - s0) / d;
    if (a > b) std::swap(a, b);
    kmin = std::max(kmin, a);
    kmax = std::min(kmax, b);
}

template <bool Tinted>
void TurnedRows(SDL_Surface* dst, const SDL_Rect& area, const SDL_Surface* src, const SDL_Rect& from, double u0,
                double ux, double uy, double v0, double vx, double vy, Tint t) {
    const int sw = from.w, sh = from.h;
    auto tap = [&](int x, int y) -> uint32_t {
        return unsigned(x) < unsigned(sw) && unsigned(y) < unsigned(sh) ? Row(src, from.y + y)[from.x + x] : 0u;
    };
    thread_local std::vector<uint32_t> buffer;
    buffer.resize(size_t(area.w));
    uint32_t* line = buffer.data();  // one thread-local look-up, not one per pixel
    for (int y = area.y; y < area.y + area.h; ++y) {
        // Sample position at the row's first pixel, then one step per pixel.
        double ru = u0 + uy * y + ux * area.x, rv = v0 + vy * y + vx * area.x;
        double kmin = 0, kmax = area.w - 1;
        Narrow(ru, ux, -1, sw, kmin, kmax);
        Narrow(rv, vx, -1, sh, kmin, kmax);
        int k0 = int(std::ceil(kmin)), k1 = int(std::floor(kmax));
        if (k0 > k1) continue;
        int32_t fu = int32_t(std::lround((ru + ux * k0) * 65536)), fv = int32_t(std::lround((rv + vx * k0) * 65536));
        int32_t du = int32_t(std::lround(ux * 65536)), dv = int32_t(std::lround(vx * 65536));
        uint32_t* d = Row(dst, y) + area.x;
        // Where all four taps are inside the picture no pixel needs a bounds check.
        double imin = k0, imax = k1;
        Narrow(ru, ux, 0, sw - 1, imin, imax);
        Narrow(rv, vx, 0, sh - 1, imin, imax);
        int i0 = std::max(k0, int(std::ceil(imin)) + 1), i1 = std::min(k1, int(std::floor(imax)) - 1);
        const uint32_t* base = Row(src, from.y) + from.x;
        const ptrdiff_t stride = src->pitch / 4;
        for (int k = k0; k <= k1; ++k, fu += du, fv += dv) {
            int iu = fu >> 16, iv = fv >> 16;
            if (k >= i0 && k <= i1 && unsigned(iu) < unsigned(sw - 1) && unsigned(iv) < unsigned(sh - 1)) {
                const uint32_t* q = base + iv * stride + iu;
                if ((q[0] | q[1] | q[stride] | q[stride + 1]) == 0) {
                    line[k - k0] = 0;  // clear all round (a sprite's margin): nothing to mix
                    continue;
                }
                uint32_t wu = uint32_t(fu & 0xffff) >> 8, wv = uint32_t(fv & 0xffff) >> 8;
                line[k - k0] = Bilinear(q, stride, wu, wv);
                continue;
            }
            uint32_t wu = uint32_t(fu & 0xffff) >> 8, wv = uint32_t(fv & 0xffff) >> 8;
            uint32_t top = Lerp(tap(iu, iv), tap(iu + 1, iv), wu);
            uint32_t bottom = Lerp(tap(iu, iv + 1), tap(iu + 1, iv + 1), wu);
            line[k - k0] = Lerp(top, bottom, wv);
        }
        BlendRow<Tinted>(d + k0, line, k1 - k0 + 1, t);
    }
}

}  // namespace

bool IsUniform(const SDL_Surface* p, uint32_t& colour) {
    if (!p || !p->pixels || p->w <= 0 || p->h <= 0) return false;
    const uint32_t first = Row(p, 0)[0];
    for (int y = 0; y < p->h; ++y) {
        const uint32_t* r = Row(p, y);
        for (int x = 0; x < p->w; ++x)
            if (r[x] != first) return false;
    }
    colour = first;
    return true;
}

Tint Tinted(uint32_t colour, Tint t) {
    return {uint8_t(Mul((colour >> 16) & 255, t.r)), uint8_t(Mul((colour >> 8) & 255, t.g)),
            uint8_t(Mul(colour & 255, t.b)), uint8_t(Mul(colour >> 24, t.a))};
}

bool IsOpaque(const SDL_Surface* p) {
    if (!p || !p->pixels) return false;
    for (int y = 0; y < p->h; ++y) {
        const uint32_t* r = Row(p, y);
        uint32_t all = 0xffffffffu;
        for (int x = 0; x < p->w; ++x) all &= r[x];
        if ((all >> 24) != 255) return false;
    }
    return true;
}

void Blit(SDL_Surface* dst, const SDL_Rect& clip, const SDL_Surface* src, const SDL_Rect& from, const SDL_Rect& to,
          bool flipX, bool flipY, Tint t, bool srcOpaque) {
    if (t.a == 0 || to.w <= 0 || to.h <= 0 || from.w <= 0 || from.h <= 0) return;
    SDL_Rect area;
    if (!Intersect(DrawArea(dst, clip), to, area)) return;
    bool tinted = !(t.white() && t.a == 255);
    if (from.w == to.w && from.h == to.h) {
        if (!tinted && srcOpaque && !flipX) {
            // An opaque picture over everything under it: rows of plain copies.
            for (int y = area.y; y < area.y + area.h; ++y) {
                int oy = y - to.y;
                int sy = from.y + (flipY ? to.h - 1 - oy : oy);
                std::memcpy(Row(dst, y) + area.x, Row(src, sy) + from.x + (area.x - to.x),
                            size_t(area.w) * sizeof(uint32_t));
            }
        } else if (tinted) {
            CopyRows<true>(dst, area, src, from, to, flipX, flipY, t);
        } else {
            CopyRows<false>(dst, area, src, from, to, flipX, flipY, t);
        }
    } else if (tinted) {
        StretchRows<true>(dst, area, src, from, to, flipX, flipY, t);
    } else {
        StretchRows<false>(dst, area, src, from, to, flipX, flipY, t);
    }
}

void BlitTurned(SDL_Surface* dst, const SDL_Rect& clip, const SDL_Surface* src, const SDL_Rect& from,
                const SDL_Rect& to, double degrees, bool flipX, bool flipY, Tint t) {
    if (t.a == 0 || to.w <= 0 || to.h <= 0 || from.w <= 0 || from.h <= 0) return;
    double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    double cx = to.x + to.w / 2.0, cy = to.y + to.h / 2.0, hw = to.w / 2.0, hh = to.h / 2.0;
    // The turned rectangle's bounds.
    double ex = std::fabs(hw * c) + std::fabs(hh * s), ey = std::fabs(hw * s) + std::fabs(hh * c);
    SDL_Rect box{int(std::floor(cx - ex)), int(std::floor(cy - ey)), 0, 0};
    box.w = int(std::ceil(cx + ex)) - box.x;
    box.h = int(std::ceil(cy + ey)) - box.y;
    SDL_Rect area;
    if (!Intersect(DrawArea(dst, clip), box, area)) return;
    // Screen pixel centre (px + ½, py + ½) → offset from the centre, turned back (y is down, so a
    // clockwise turn on screen is the usual matrix) → source pixel coordinates.
    double kx = double(from.w) / to.w, ky = double(from.h) / to.h;
    // ox = dx·c + dy·s, oy = −dx·s + dy·c;  u = (ox + hw)·kx − ½,  v = (oy + hh)·ky − ½
    double ux = c * kx, uy = s * kx, vx = -s * ky, vy = c * ky;
    double u0 = (hw - (cx - 0.5) * c - (cy - 0.5) * s) * kx - 0.5;
    double v0 = (hh + (cx - 0.5) * s - (cy - 0.5) * c) * ky - 0.5;
    if (flipX) u0 = from.w - 1 - u0, ux = -ux, uy = -uy;
    if (flipY) v0 = from.h - 1 - v0, vx = -vx, vy = -vy;
    bool tinted = !(t.white() && t.a == 255);
    if (tinted)
        TurnedRows<true>(dst, area, src, from, u0, ux, uy, v0, vx, vy, t);
    else
        TurnedRows<false>(dst, area, src, from, u0, ux, uy, v0, vx, vy, t);
}

void Stretch(const SDL_Surface* src, const SDL_Rect& from, SDL_Surface* out) {
    if (!out || out->w <= 0 || out->h <= 0 || from.w <= 0 || from.h <= 0) return;
    std::vector<Taps> cols, rows;
    StretchTaps(cols, out->w, from.w, 0, out->w, false);
    StretchTaps(rows, out->h, from.h, 0, out->h, false);
    for (int y = 0; y < out->h; ++y) {
        const Taps& r = rows[size_t(y)];
        const uint32_t* s0 = Row(src, from.y + r.i0) + from.x;
        const uint32_t* s1 = Row(src, from.y + r.i1) + from.x;
        uint32_t* d = Row(out, y);
        for (int x = 0; x < out->w; ++x) {
            const Taps& c = cols[size_t(x)];
            d[x] = Lerp(Lerp(s0[c.i0], s0[c.i1], c.w), Lerp(s1[c.i0], s1[c.i1], c.w), r.w);
        }
    }
}

void Fill(SDL_Surface* dst, const SDL_Rect& clip, const SDL_Rect& rect, Tint colour) {
    if (colour.a == 0) return;
    SDL_Rect area;
    if (!Intersect(DrawArea(dst, clip), rect, area)) return;
    uint32_t pixel = (uint32_t(colour.a) << 24) | (uint32_t(colour.r) << 16) | (uint32_t(colour.g) << 8) | colour.b;
    for (int y = area.y; y < area.y + area.h; ++y) {
        uint32_t* d = Row(dst, y) + area.x;
        if (colour.a == 255)
            std::fill(d, d + area.w, pixel);
        else
            BlendConstantRow(d, area.w, pixel);
    }
}

}  // namespace zest::soft
