#include "engine/render/soft_draw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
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

template <bool Tinted>
void BlendRowScalar(uint32_t* d, const uint32_t* s, int n, Tint t) {
    for (int i = 0; i < n; ++i) Put<Tinted>(d[i], s[i], t);
}

// Lerp(Lerp(q[0], q[1], wu), Lerp(q[stride], q[stride + 1], wu), wv) at the fixed-point source
// position (fu, fv), 16 fraction bits, with the four taps around it inside the picture.
inline uint32_t Bilinear(const uint32_t* base, ptrdiff_t stride, int32_t fu, int32_t fv) {
    const uint32_t* q = base + (fv >> 16) * stride + (fu >> 16);
    uint32_t wu = uint32_t(fu & 0xffff) >> 8, wv = uint32_t(fv & 0xffff) >> 8;
    return Lerp(Lerp(q[0], q[1], wu), Lerp(q[stride], q[stride + 1], wu), wv);
}

// As Bilinear, anywhere: taps outside the sw × sh picture read as clear.
inline uint32_t BilinearEdge(const uint32_t* base, ptrdiff_t stride, int sw, int sh, int32_t fu, int32_t fv) {
    int iu = fu >> 16, iv = fv >> 16;
    uint32_t wu = uint32_t(fu & 0xffff) >> 8, wv = uint32_t(fv & 0xffff) >> 8;
    auto tap = [&](int x, int y) -> uint32_t {
        return unsigned(x) < unsigned(sw) && unsigned(y) < unsigned(sh) ? base[y * stride + x] : 0u;
    };
    return Lerp(Lerp(tap(iu, iv), tap(iu + 1, iv), wu), Lerp(tap(iu, iv + 1), tap(iu + 1, iv + 1), wu), wv);
}

// n turned pixels onto d: source positions from (fu, fv) in steps of (du, dv), all four taps
// of each inside the picture.
template <bool Tinted>
void TurnedSpanScalar(uint32_t* d, const uint32_t* base, ptrdiff_t stride, int32_t fu, int32_t fv, int32_t du,
                      int32_t dv, int n, Tint t) {
    for (int k = 0; k < n; ++k, fu += du, fv += dv) Put<Tinted>(d[k], Bilinear(base, stride, fu, fv), t);
}

// One axis of a stretch: for each output pixel, the two source pixels and the weight between.
struct Taps {
    int i0, i1;
    uint32_t w;  // 0..256 towards i1
};

template <bool Tinted, bool Store>
void StretchSpanScalar(uint32_t* d, const uint32_t* s0, const uint32_t* s1, const Taps* c, int n, uint32_t rw, Tint t) {
    for (int m = 0; m < n; ++m) {
        uint32_t px = Lerp(Lerp(s0[c[m].i0], s0[c[m].i1], c[m].w), Lerp(s1[c[m].i0], s1[c[m].i1], c[m].w), rw);
        if constexpr (Store)
            d[m] = px;
        else
            Put<Tinted>(d[m], px, t);
    }
}

// The two passes of a stretch, one pixel a step (the wider loops' tails): n pixels of source
// row s resampled across by the columns' taps in c; then n output pixels onto d (blended, or
// stored as they are when Store) from rows a and b so resampled, weighed w towards b (b is not
// read when w is 0).
inline void AcrossScalar(uint32_t* out, const uint32_t* s, const Taps* c, int n) {
    for (int m = 0; m < n; ++m) out[m] = Lerp(s[c[m].i0], s[c[m].i1], c[m].w);
}

template <bool Tinted, bool Store>
void DownScalar(uint32_t* d, const uint32_t* a, const uint32_t* b, uint32_t w, int n, Tint t) {
    for (int m = 0; m < n; ++m) {
        uint32_t px = w ? Lerp(a[m], b[m], w) : a[m];
        if constexpr (Store)
            d[m] = px;
        else
            Put<Tinted>(d[m], px, t);
    }
}

#if defined(__SSE2__)
// Four pixels a step (every x86-64 has SSE2), the same sums as the scalar loops.
namespace sse2 {

// x·y/255 rounded, on 16-bit lanes holding bytes.
inline __m128i Mul(__m128i x, __m128i y) {
    __m128i p = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(p, _mm_srli_epi16(p, 8)), 8);
}

// Two unpacked source pixels over two unpacked destination pixels (16-bit lanes), tinted first
// when Tinted. Colour lanes: s·a + d·(1 − a); the alpha lane: a + d·(1 − a).
template <bool Tinted>
inline __m128i Over(__m128i sp, __m128i dp, __m128i tint) {
    if constexpr (Tinted) sp = Mul(sp, tint);
    __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sp, 0xFF), 0xFF);
    __m128i k = _mm_or_si128(a, _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0));
    return _mm_add_epi16(Mul(sp, k), Mul(dp, _mm_sub_epi16(_mm_set1_epi16(255), a)));
}

inline __m128i TintLanes(Tint t) { return _mm_set_epi16(t.a, t.r, t.g, t.b, t.a, t.r, t.g, t.b); }

// Four source pixels over d[0..3].
template <bool Tinted>
inline void Over4(uint32_t* d, __m128i sv, __m128i tint) {
    const __m128i zero = _mm_setzero_si128();
    __m128i alpha = _mm_srli_epi32(sv, 24);
    // Wholly clear runs are common (sprite margins, the space around glyphs); a tint keeps
    // them clear.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) return;
    if constexpr (!Tinted) {
        // So are wholly opaque ones (sprite bodies).
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_set1_epi32(255))) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), sv);
            return;
        }
    }
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    __m128i lo = Over<Tinted>(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), tint);
    __m128i hi = Over<Tinted>(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), tint);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
}

template <bool Tinted>
void BlendRow(uint32_t* d, const uint32_t* s, int n, Tint t) {
    const __m128i tint = TintLanes(t);
    int i = 0;
    for (; i + 4 <= n; i += 4) Over4<Tinted>(d + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), tint);
    BlendRowScalar<Tinted>(d + i, s + i, n - i, t);
}

inline __m128i Pair(const uint32_t* q) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)); }

// a·(256 − w) + b·w, over 256, on 16-bit lanes: each sum of two weighted bytes stays below 2^16,
// so the lanes hold it exactly and the shift gives Lerp's floor.
inline __m128i Mix(__m128i a, __m128i b, __m128i w) {
    __m128i iw = _mm_sub_epi16(_mm_set1_epi16(256), w);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, iw), _mm_mullo_epi16(b, w)), 8);
}

// The top-left, top-right, bottom-left and bottom-right taps of four samples, one sample a lane.
struct Quad {
    __m128i tl, tr, bl, br;
};
inline Quad Taps4(const uint32_t* q0, const uint32_t* q1, const uint32_t* q2, const uint32_t* q3, ptrdiff_t stride) {
    __m128i t01 = _mm_unpacklo_epi32(Pair(q0), Pair(q1)), t23 = _mm_unpacklo_epi32(Pair(q2), Pair(q3));
    __m128i b01 = _mm_unpacklo_epi32(Pair(q0 + stride), Pair(q1 + stride));
    __m128i b23 = _mm_unpacklo_epi32(Pair(q2 + stride), Pair(q3 + stride));
    return {_mm_unpacklo_epi64(t01, t23), _mm_unpackhi_epi64(t01, t23), _mm_unpacklo_epi64(b01, b23),
            _mm_unpackhi_epi64(b01, b23)};
}

// The 8-bit weights of fixed-point positions (one a 32-bit lane), in both 16-bit halves.
inline __m128i Weights(__m128i f) {
    __m128i w = _mm_srli_epi32(_mm_and_si128(f, _mm_set1_epi32(0xffff)), 8);
    return _mm_or_si128(w, _mm_slli_epi32(w, 16));
}

// Nothing to mix where all sixteen taps are clear (a sprite's margin), and nothing to change.
inline bool Clear(const Quad& q) {
    __m128i any = _mm_or_si128(_mm_or_si128(q.tl, q.tr), _mm_or_si128(q.bl, q.br));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(any, 24), _mm_setzero_si128())) == 0xFFFF;
}

// The four bilinear samples, packed: wu and wv (from Weights) weigh right against left and
// bottom against top.
inline __m128i Sample(const Quad& q, __m128i wu, __m128i wv) {
    const __m128i zero = _mm_setzero_si128();
    __m128i wuLo = _mm_unpacklo_epi32(wu, wu), wuHi = _mm_unpackhi_epi32(wu, wu);
    __m128i wvLo = _mm_unpacklo_epi32(wv, wv), wvHi = _mm_unpackhi_epi32(wv, wv);
    auto lo = [&](__m128i v) { return _mm_unpacklo_epi8(v, zero); };
    auto hi = [&](__m128i v) { return _mm_unpackhi_epi8(v, zero); };
    __m128i first = Mix(Mix(lo(q.tl), lo(q.tr), wuLo), Mix(lo(q.bl), lo(q.br), wuLo), wvLo);
    __m128i second = Mix(Mix(hi(q.tl), hi(q.tr), wuHi), Mix(hi(q.bl), hi(q.br), wuHi), wvHi);
    return _mm_packus_epi16(first, second);
}

template <bool Tinted>
void TurnedSpan(uint32_t* d, const uint32_t* base, ptrdiff_t stride, int32_t fu, int32_t fv, int32_t du, int32_t dv,
                int n, Tint t) {
    const __m128i tint = TintLanes(t);
    const __m128i stepU = _mm_set_epi32(3 * du, 2 * du, du, 0), stepV = _mm_set_epi32(3 * dv, 2 * dv, dv, 0);
    int k = 0;
    for (; k + 4 <= n; k += 4, fu += 4 * du, fv += 4 * dv) {
        auto at = [&](int j) { return base + ((fv + j * dv) >> 16) * stride + ((fu + j * du) >> 16); };
        Quad q = Taps4(at(0), at(1), at(2), at(3), stride);
        if (Clear(q)) continue;
        __m128i wu = Weights(_mm_add_epi32(_mm_set1_epi32(fu), stepU));
        __m128i wv = Weights(_mm_add_epi32(_mm_set1_epi32(fv), stepV));
        Over4<Tinted>(d + k, Sample(q, wu, wv), tint);
    }
    TurnedSpanScalar<Tinted>(d + k, base, stride, fu, fv, du, dv, n - k, t);
}

// Pixels x and y mixed, each weighed towards y: wLo weighs the two pixels unpacklo takes, wHi
// the other two (each weight in all four 16-bit lanes of its pixel).
inline __m128i MixPixels(__m128i x, __m128i y, __m128i wLo, __m128i wHi) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(Mix(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero), wLo),
                            Mix(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero), wHi));
}

// A stretch goes in two passes: each source row it needs is resampled across once (Across),
// then each output row mixes the two it lies between (Down). The sums are Lerp's, in the same
// order, so the pixels are those of the one-pass loop.

// Four output columns, worked out once per drawing: whether each reads two pixels side by side
// (the clamped edge columns read one twice), and the weights as the unpacked pixels need them.
struct alignas(16) Group {
    int16_t wLo[8], wHi[8];
    bool pairs;
};

inline void Plan(std::vector<Group>& plan, const Taps* c, int n) {
    plan.resize(size_t(n / 4));
    for (size_t g = 0; g < plan.size(); ++g) {
        const Taps* q = c + 4 * g;
        Group& p = plan[g];
        p.pairs = true;
        for (int j = 0; j < 4; ++j) {
            p.pairs = p.pairs && q[j].i1 == q[j].i0 + 1;
            int16_t* w = j < 2 ? p.wLo : p.wHi;
            std::fill(w + (j & 1) * 4, w + (j & 1) * 4 + 4, int16_t(q[j].w));
        }
    }
}

// n pixels of source row s resampled across by the columns' taps in c.
inline void Across(uint32_t* out, const uint32_t* s, const Group* plan, const Taps* c, int n) {
    int m = 0;
    for (const Group* p = plan; m + 4 <= n; m += 4, ++p) {
        const Taps* q = c + m;
        if (!p->pairs) {
            AcrossScalar(out + m, s, q, 4);
            continue;
        }
        __m128i t01 = _mm_unpacklo_epi32(Pair(s + q[0].i0), Pair(s + q[1].i0));
        __m128i t23 = _mm_unpacklo_epi32(Pair(s + q[2].i0), Pair(s + q[3].i0));
        __m128i left = _mm_unpacklo_epi64(t01, t23), right = _mm_unpackhi_epi64(t01, t23);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + m),
                         MixPixels(left, right, _mm_load_si128(reinterpret_cast<const __m128i*>(p->wLo)),
                                   _mm_load_si128(reinterpret_cast<const __m128i*>(p->wHi))));
    }
    AcrossScalar(out + m, s, c + m, n - m);
}

// n output pixels onto d (blended, or stored as they are when Store): rows a and b, resampled
// across, weighed w towards b (b is not read when w is 0).
template <bool Tinted, bool Store>
void Down(uint32_t* d, const uint32_t* a, const uint32_t* b, uint32_t w, int n, Tint t) {
    const __m128i tint = TintLanes(t), wv = _mm_set1_epi16(short(w));
    int m = 0;
    for (; m + 4 <= n; m += 4) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + m)), px = x;
        if (w != 0) {
            px = MixPixels(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + m)), wv, wv);
        }
        if constexpr (Store)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + m), px);
        else
            Over4<Tinted>(d + m, px, tint);
    }
    DownScalar<Tinted, Store>(d + m, a + m, b + m, w, n - m, t);
}

}  // namespace sse2
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define ZEST_AVX2_PATH 1
// Eight pixels a step, for processors with AVX2 (chosen at run time; the build itself assumes
// no more than SSE2). The same sums again, lane for lane.
namespace avx2 {

#define ZEST_AVX2 __attribute__((target("avx2")))

ZEST_AVX2 inline __m256i Mul(__m256i x, __m256i y) {
    __m256i p = _mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(p, _mm256_srli_epi16(p, 8)), 8);
}

template <bool Tinted>
ZEST_AVX2 inline __m256i Over(__m256i sp, __m256i dp, __m256i tint) {
    if constexpr (Tinted) sp = Mul(sp, tint);
    __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sp, 0xFF), 0xFF);
    __m256i k = _mm256_or_si256(a, _mm256_set_epi16(255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0));
    return _mm256_add_epi16(Mul(sp, k), Mul(dp, _mm256_sub_epi16(_mm256_set1_epi16(255), a)));
}

ZEST_AVX2 inline __m256i TintLanes(Tint t) {
    return _mm256_set_epi16(t.a, t.r, t.g, t.b, t.a, t.r, t.g, t.b, t.a, t.r, t.g, t.b, t.a, t.r, t.g, t.b);
}

template <bool Tinted>
ZEST_AVX2 inline void Over8(uint32_t* d, __m256i sv, __m256i tint) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i alpha = _mm256_srli_epi32(sv, 24);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, zero)) == -1) return;
    if constexpr (!Tinted) {
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, _mm256_set1_epi32(255))) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), sv);
            return;
        }
    }
    __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    // Unpacking and packing both work within each 128-bit half, so the pixels come back in order.
    __m256i lo = Over<Tinted>(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero), tint);
    __m256i hi = Over<Tinted>(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero), tint);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_packus_epi16(lo, hi));
}

template <bool Tinted>
ZEST_AVX2 void BlendRow(uint32_t* d, const uint32_t* s, int n, Tint t) {
    const __m256i tint = TintLanes(t);
    int i = 0;
    for (; i + 8 <= n; i += 8) Over8<Tinted>(d + i, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), tint);
    _mm256_zeroupper();  // before any SSE code, which would wait on the wide registers' upper halves
    sse2::BlendRow<Tinted>(d + i, s + i, n - i, t);
}

ZEST_AVX2 inline __m256i Mix(__m256i a, __m256i b, __m256i w) {
    __m256i iw = _mm256_sub_epi16(_mm256_set1_epi16(256), w);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, iw), _mm256_mullo_epi16(b, w)), 8);
}

ZEST_AVX2 inline __m256i Weights(__m256i f) {
    __m256i w = _mm256_srli_epi32(_mm256_and_si256(f, _mm256_set1_epi32(0xffff)), 8);
    return _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
}

struct Quad {
    __m256i tl, tr, bl, br;
};

ZEST_AVX2 inline Quad Join(const sse2::Quad& a, const sse2::Quad& b) {
    return {_mm256_set_m128i(b.tl, a.tl), _mm256_set_m128i(b.tr, a.tr), _mm256_set_m128i(b.bl, a.bl),
            _mm256_set_m128i(b.br, a.br)};
}

ZEST_AVX2 inline bool Clear(const Quad& q) {
    __m256i any = _mm256_or_si256(_mm256_or_si256(q.tl, q.tr), _mm256_or_si256(q.bl, q.br));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srli_epi32(any, 24), _mm256_setzero_si256())) == -1;
}

ZEST_AVX2 inline __m256i Sample(const Quad& q, __m256i wu, __m256i wv) {
    const __m256i zero = _mm256_setzero_si256();
    // unpacklo takes samples 0, 1 and 4, 5, unpackhi 2, 3 and 6, 7: the weights follow suit.
    __m256i wuLo = _mm256_unpacklo_epi32(wu, wu), wuHi = _mm256_unpackhi_epi32(wu, wu);
    __m256i wvLo = _mm256_unpacklo_epi32(wv, wv), wvHi = _mm256_unpackhi_epi32(wv, wv);
    __m256i first = Mix(Mix(_mm256_unpacklo_epi8(q.tl, zero), _mm256_unpacklo_epi8(q.tr, zero), wuLo),
                        Mix(_mm256_unpacklo_epi8(q.bl, zero), _mm256_unpacklo_epi8(q.br, zero), wuLo), wvLo);
    __m256i second = Mix(Mix(_mm256_unpackhi_epi8(q.tl, zero), _mm256_unpackhi_epi8(q.tr, zero), wuHi),
                         Mix(_mm256_unpackhi_epi8(q.bl, zero), _mm256_unpackhi_epi8(q.br, zero), wuHi), wvHi);
    return _mm256_packus_epi16(first, second);
}

template <bool Tinted>
ZEST_AVX2 void TurnedSpan(uint32_t* d, const uint32_t* base, ptrdiff_t stride, int32_t fu, int32_t fv, int32_t du,
                          int32_t dv, int n, Tint t) {
    const __m256i tint = TintLanes(t);
    const __m256i steps = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i stepU = _mm256_mullo_epi32(steps, _mm256_set1_epi32(du));
    const __m256i stepV = _mm256_mullo_epi32(steps, _mm256_set1_epi32(dv));
    const __m256i rowStep = _mm256_set1_epi32(int32_t(stride));
    alignas(32) int32_t at[8];
    int k = 0;
    for (; k + 8 <= n; k += 8, fu += 8 * du, fv += 8 * dv) {
        __m256i u = _mm256_add_epi32(_mm256_set1_epi32(fu), stepU), v = _mm256_add_epi32(_mm256_set1_epi32(fv), stepV);
        __m256i offset =
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(v, 16), rowStep), _mm256_srai_epi32(u, 16));
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), offset);
        Quad q = Join(sse2::Taps4(base + at[0], base + at[1], base + at[2], base + at[3], stride),
                      sse2::Taps4(base + at[4], base + at[5], base + at[6], base + at[7], stride));
        if (Clear(q)) continue;
        Over8<Tinted>(d + k, Sample(q, Weights(u), Weights(v)), tint);
    }
    _mm256_zeroupper();
    sse2::TurnedSpan<Tinted>(d + k, base, stride, fu, fv, du, dv, n - k, t);
}

ZEST_AVX2 inline __m256i MixPixels(__m256i x, __m256i y, __m256i wLo, __m256i wHi) {
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_packus_epi16(Mix(_mm256_unpacklo_epi8(x, zero), _mm256_unpacklo_epi8(y, zero), wLo),
                               Mix(_mm256_unpackhi_epi8(x, zero), _mm256_unpackhi_epi8(y, zero), wHi));
}

// Eight output columns of a stretch, worked out once per drawing. Where their taps lie within
// eight source pixels (any enlargement, slight shrinking) one load and two permutes fetch them,
// within sixteen (shrinking to half) two loads; further apart, a gather.
struct alignas(32) Group {
    int32_t i0[8], i1[8];      // taps, counted from `at`
    int16_t wLo[16], wHi[16];  // weights, as the unpacked pixels 0, 1, 4, 5 and 2, 3, 6, 7 need them
    int32_t at, windows;       // the first source pixel loaded; loads of 8 (0 to gather)
};

inline void Plan(std::vector<Group>& plan, const Taps* c, int n, int srcW) {
    plan.resize(size_t(n / 8));
    for (size_t g = 0; g < plan.size(); ++g) {
        const Taps* q = c + 8 * g;
        int lo = q[0].i0, hi = q[0].i0;
        for (int j = 0; j < 8; ++j) lo = std::min({lo, q[j].i0, q[j].i1}), hi = std::max({hi, q[j].i0, q[j].i1});
        Group& p = plan[g];
        // The loads stay inside the picture's columns: moved left where they would pass its edge.
        p.windows = 0, p.at = 0;
        for (int k = 1; k <= 2 && p.windows == 0; ++k)
            if (hi - lo < 8 * k && srcW >= 8 * k) p.windows = k, p.at = std::min(lo, srcW - 8 * k);
        for (int j = 0; j < 8; ++j) {
            p.i0[j] = q[j].i0 - p.at, p.i1[j] = q[j].i1 - p.at;
            int16_t* w = (j & 2) ? p.wHi : p.wLo;
            const int lane = (j & 1) * 4 + (j & 4) * 2;
            std::fill(w + lane, w + lane + 4, int16_t(q[j].w));
        }
    }
}

ZEST_AVX2 void Across(uint32_t* out, const uint32_t* s, const Group* plan, const Taps* c, int n) {
    const __m256i seven = _mm256_set1_epi32(7);
    int m = 0;
    for (const Group* p = plan; m + 8 <= n; m += 8, ++p) {
        const __m256i i0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(p->i0));
        const __m256i i1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(p->i1));
        __m256i left, right;
        if (p->windows == 1) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p->at));
            left = _mm256_permutevar8x32_epi32(v, i0), right = _mm256_permutevar8x32_epi32(v, i1);
        } else if (p->windows == 2) {
            // A permute reads the low three bits of an index: the fourth picks the load.
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p->at));
            __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p->at + 8));
            left = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(v, i0), _mm256_permutevar8x32_epi32(u, i0),
                                      _mm256_cmpgt_epi32(i0, seven));
            right = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(v, i1), _mm256_permutevar8x32_epi32(u, i1),
                                       _mm256_cmpgt_epi32(i1, seven));
        } else {
            const int* base = reinterpret_cast<const int*>(s + p->at);
            left = _mm256_i32gather_epi32(base, i0, 4), right = _mm256_i32gather_epi32(base, i1, 4);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + m),
                            MixPixels(left, right, _mm256_load_si256(reinterpret_cast<const __m256i*>(p->wLo)),
                                      _mm256_load_si256(reinterpret_cast<const __m256i*>(p->wHi))));
    }
    AcrossScalar(out + m, s, c + m, n - m);
}

template <bool Tinted, bool Store>
ZEST_AVX2 void Down(uint32_t* d, const uint32_t* a, const uint32_t* b, uint32_t w, int n, Tint t) {
    const __m256i tint = TintLanes(t), wv = _mm256_set1_epi16(short(w));
    int m = 0;
    for (; m + 8 <= n; m += 8) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + m)), px = x;
        if (w != 0) {
            px = MixPixels(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + m)), wv, wv);
        }
        if constexpr (Store)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + m), px);
        else
            Over8<Tinted>(d + m, px, tint);
    }
    DownScalar<Tinted, Store>(d + m, a + m, b + m, w, n - m, t);
}

#undef ZEST_AVX2

}  // namespace avx2
#endif

Path Widest() {
#if defined(ZEST_AVX2_PATH)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return Path::Avx2;
#endif
#if defined(__SSE2__)
    return Path::Sse2;
#else
    return Path::Scalar;
#endif
}

std::atomic<Path> active{Widest()};

template <bool Tinted>
void BlendRow(uint32_t* d, const uint32_t* s, int n, Tint t) {
    switch (active.load(std::memory_order_relaxed)) {
#if defined(ZEST_AVX2_PATH)
        case Path::Avx2:
            return avx2::BlendRow<Tinted>(d, s, n, t);
#endif
#if defined(__SSE2__)
        case Path::Sse2:
            return sse2::BlendRow<Tinted>(d, s, n, t);
#endif
        default:
            return BlendRowScalar<Tinted>(d, s, n, t);
    }
}

template <bool Tinted>
void TurnedSpan(uint32_t* d, const uint32_t* base, ptrdiff_t stride, int32_t fu, int32_t fv, int32_t du, int32_t dv,
                int n, Tint t) {
    switch (active.load(std::memory_order_relaxed)) {
#if defined(ZEST_AVX2_PATH)
        case Path::Avx2:
            return avx2::TurnedSpan<Tinted>(d, base, stride, fu, fv, du, dv, n, t);
#endif
#if defined(__SSE2__)
        case Path::Sse2:
            return sse2::TurnedSpan<Tinted>(d, base, stride, fu, fv, du, dv, n, t);
#endif
        default:
            return TurnedSpanScalar<Tinted>(d, base, stride, fu, fv, du, dv, n, t);
    }
}

// One colour (straight ARGB, alpha 1..254) over a row of n pixels: the same sums as Put, with
// the colour's share worked out once.
void BlendConstantRow(uint32_t* d, int n, uint32_t colour) {
    const uint32_t sa = colour >> 24, ia = 255 - sa;
    const uint32_t r = Mul((colour >> 16) & 255, sa), g = Mul((colour >> 8) & 255, sa), b = Mul(colour & 255, sa);
    int i = 0;
#if defined(__SSE2__)
    const int wide = active.load(std::memory_order_relaxed) == Path::Scalar ? 0 : n;
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi16(128);
    const __m128i keep = _mm_set1_epi16(short(ia));
    const __m128i share =
        _mm_set_epi16(short(sa), short(r), short(g), short(b), short(sa), short(r), short(g), short(b));
    auto blend = [&](__m128i dp) {
        __m128i p = _mm_add_epi16(_mm_mullo_epi16(dp, keep), round);
        return _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(p, _mm_srli_epi16(p, 8)), 8), share);
    };
    for (; i + 4 <= wide; i += 4) {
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

// std::lround, without the call: half-way cases away from zero (|x| well inside 2^62).
inline int32_t Round(double x) {
    int64_t i = int64_t(x);    // towards zero
    double f = x - double(i);  // exact
    if (f >= 0.5)
        ++i;
    else if (f <= -0.5)
        --i;
    return int32_t(i);
}

void StretchTaps(std::vector<Taps>& out, int outSize, int srcSize, int first, int count, bool flip) {
    out.resize(size_t(count));
    double k = double(srcSize) / outSize;
    for (int n = 0; n < count; ++n) {
        int o = first + n;
        if (flip) o = outSize - 1 - o;
        double s = (o + 0.5) * k - 0.5;  // pixel centres line up
        int i = int(s);                  // towards zero: floor from −½ up
        if (double(i) > s) --i;
        uint32_t w = uint32_t(Round((s - double(i)) * 256));
        if (w == 256) ++i, w = 0;
        int i0 = std::clamp(i, 0, srcSize - 1), i1 = std::clamp(i + 1, 0, srcSize - 1);
        out[size_t(n)] = {i0, i1, w};
    }
}

// The `from` part of src stretched onto n × h pixels from d on, rows dstride apart: cols and
// rows are the taps of those columns and rows.
template <bool Tinted, bool Store>
void StretchArea(uint32_t* d, ptrdiff_t dstride, const SDL_Surface* src, const SDL_Rect& from, const Taps* cols, int n,
                 const Taps* rows, int h, Tint t) {
    const Path path = active.load(std::memory_order_relaxed);
    auto source = [&](int i) { return Row(src, from.y + i) + from.x; };
    if (path == Path::Scalar) {
        for (int y = 0; y < h; ++y, d += dstride)
            StretchSpanScalar<Tinted, Store>(d, source(rows[y].i0), source(rows[y].i1), cols, n, rows[y].w, t);
        return;
    }
#if defined(__SSE2__)
    // Two source rows resampled across at a time: neighbouring output rows mostly share theirs.
    thread_local std::vector<uint32_t> across;
    across.resize(2 * size_t(n));
    uint32_t* const line[2] = {across.data(), across.data() + n};
    int held[2] = {-1, -1};
    thread_local std::vector<sse2::Group> plan4;
#if defined(ZEST_AVX2_PATH)
    thread_local std::vector<avx2::Group> plan;
    if (path == Path::Avx2)
        avx2::Plan(plan, cols, n, from.w);
    else
#endif
        sse2::Plan(plan4, cols, n);
    // Source row i resampled across, kept in the line that does not hold row `keep`.
    auto resampled = [&](int i, int keep) -> const uint32_t* {
        for (int k : {0, 1})
            if (held[k] == i) return line[k];
        const int k = held[0] == keep ? 1 : 0;
        held[k] = i;
#if defined(ZEST_AVX2_PATH)
        if (path == Path::Avx2) {
            avx2::Across(line[k], source(i), plan.data(), cols, n);
            return line[k];
        }
#endif
        sse2::Across(line[k], source(i), plan4.data(), cols, n);
        return line[k];
    };
    for (int y = 0; y < h; ++y, d += dstride) {
        const Taps& r = rows[y];
        const uint32_t* a = resampled(r.i0, r.w ? r.i1 : -1);
        const uint32_t* b = r.w ? resampled(r.i1, r.i0) : a;
#if defined(ZEST_AVX2_PATH)
        if (path == Path::Avx2) {
            avx2::Down<Tinted, Store>(d, a, b, r.w, n, t);
            continue;
        }
#endif
        sse2::Down<Tinted, Store>(d, a, b, r.w, n, t);
    }
#endif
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
    StretchArea<Tinted, false>(Row(dst, area.y) + area.x, dst->pitch / 4, src, from, cols.data(), area.w, rows.data(),
                               area.h, t);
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

// As Narrow, where the bounds need not be exact to the last bit (the content margins, the
// bounds-checked edge): one step's reciprocal, worked out once per picture.
struct Step {
    double d, inv;
    explicit Step(double step) : d(step), inv(std::fabs(step) < 1e-12 ? 0 : 1 / step) {}
    void Narrow(double s0, double lo, double hi, double& kmin, double& kmax) const {
        if (inv == 0) {
            if (!(s0 > lo && s0 < hi)) kmin = 1, kmax = 0;
            return;
        }
        double a = (lo - s0) * inv, b = (hi - s0) * inv;
        if (a > b) std::swap(a, b);
        kmin = std::max(kmin, a);
        kmax = std::min(kmax, b);
    }
};

template <bool Tinted>
void TurnedRows(SDL_Surface* dst, const SDL_Rect& box, const SDL_Rect& area, const SDL_Surface* src,
                const SDL_Rect& from, double u0, double ux, double uy, double v0, double vx, double vy, Tint t,
                const Content* content) {
    const int sw = from.w, sh = from.h;
    const uint32_t* base = Row(src, from.y) + from.x;
    const ptrdiff_t stride = src->pitch / 4;
    // A sample at u mixes columns floor(u) and floor(u) + 1, so it sees a column x only for u in
    // (x − 1, x + 1), and a diagonal x ± y only within 2 of it. One more pixel of margin covers
    // the rounding of the fixed-point steps.
    const int ox = from.x, oy = from.y;
    const int32_t du = Round(ux * 65536), dv = Round(vx * 65536);
    const Step alongU(ux), alongV(vx), alongSum(ux + vx), alongDiff(ux - vx);
    for (int y = area.y; y < area.y + area.h; ++y) {
        // Sample position at the first pixel of the row's whole span, then one step per pixel:
        // where the steps start decides their rounding, so it is not moved by the clip, and a
        // pixel comes out the same whatever part of the picture is drawn.
        double ru = u0 + uy * y + ux * box.x, rv = v0 + vy * y + vx * box.x;
        double kmin = 0, kmax = box.w - 1;
        Narrow(ru, ux, -1, sw, kmin, kmax);
        Narrow(rv, vx, -1, sh, kmin, kmax);
        int k0 = int(std::ceil(kmin)), k1 = int(std::floor(kmax));
        if (k0 > k1) continue;
        // The fixed-point steps start at the picture's edge whatever part of the row is drawn,
        // so the bounds of its content change no pixel's weights.
        int32_t fu = Round((ru + ux * k0) * 65536), fv = Round((rv + vx * k0) * 65536);
        int first = std::max(k0, area.x - box.x), last = std::min(k1, area.x + area.w - 1 - box.x);
        if (first > last) continue;
        if (content) {
            const Content& c = *content;
            double cmin = k0, cmax = k1;
            alongU.Narrow(ru, c.x0 - ox - 2, c.x1 - ox + 2, cmin, cmax);
            alongV.Narrow(rv, c.y0 - oy - 2, c.y1 - oy + 2, cmin, cmax);
            alongSum.Narrow(ru + rv, c.s0 - ox - oy - 3, c.s1 - ox - oy + 3, cmin, cmax);
            alongDiff.Narrow(ru - rv, c.d0 - ox + oy - 3, c.d1 - ox + oy + 3, cmin, cmax);
            first = std::max(first, int(std::ceil(cmin))), last = std::min(last, int(std::floor(cmax)));
            if (first > last) continue;
        }
        uint32_t* d = Row(dst, y);  // pixel k of the span is d[box.x + k]
        // Where all four taps are inside the picture no pixel needs a bounds check: found in
        // floating point, then made sure of in the fixed-point steps at both ends (the steps are
        // even, so every pixel between is inside as well).
        double imin = first, imax = last;
        alongU.Narrow(ru, 0, sw - 1, imin, imax);
        alongV.Narrow(rv, 0, sh - 1, imin, imax);
        int i0 = std::max(first, int(std::ceil(imin)) + 1), i1 = std::min(last, int(std::floor(imax)) - 1);
        auto inside = [&](int k) {
            int32_t u = fu + (k - k0) * du, v = fv + (k - k0) * dv;
            return unsigned(u >> 16) < unsigned(sw - 1) && unsigned(v >> 16) < unsigned(sh - 1);
        };
        while (i0 <= i1 && !inside(i0)) ++i0;
        while (i1 >= i0 && !inside(i1)) --i1;
        if (i0 > i1) i0 = last + 1, i1 = last;
        auto edge = [&](int k) {
            Put<Tinted>(d[box.x + k], BilinearEdge(base, stride, sw, sh, fu + (k - k0) * du, fv + (k - k0) * dv), t);
        };
        for (int k = first; k < i0; ++k) edge(k);
        if (i0 <= i1)
            TurnedSpan<Tinted>(d + box.x + i0, base, stride, fu + (i0 - k0) * du, fv + (i0 - k0) * dv, du, dv,
                               i1 - i0 + 1, t);
        for (int k = i1 + 1; k <= last; ++k) edge(k);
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

namespace {

// The opaque rectangle of ContentOf: on each row, the run of opaque pixels through the middle
// column; then, from the middle row out, the rows where those runs overlap, grown a row at a time
// on the side that keeps the overlap wider, as long as that makes the rectangle larger.
SDL_Rect OpaqueMiddle(const SDL_Surface* p) {
    const int w = p->w, h = p->h, mx = w / 2, my = h / 2;
    if (w <= 0 || h <= 0) return {0, 0, 0, 0};
    std::vector<int> left(size_t(h), 1), right(size_t(h), 0);  // left > right: no run
    for (int y = 0; y < h; ++y) {
        const uint32_t* r = Row(p, y);
        if ((r[mx] >> 24) != 255) continue;
        int a = mx, b = mx;
        while (a > 0 && (r[a - 1] >> 24) == 255) --a;
        while (b + 1 < w && (r[b + 1] >> 24) == 255) ++b;
        left[size_t(y)] = a, right[size_t(y)] = b;
    }
    if (left[size_t(my)] > right[size_t(my)]) return {0, 0, 0, 0};
    int top = my, bottom = my, a = left[size_t(my)], b = right[size_t(my)];
    SDL_Rect best{a, my, b - a + 1, 1};
    for (;;) {
        auto overlap = [&](int y) {
            return y < 0 || y >= h ? -1 : std::min(b, right[size_t(y)]) - std::max(a, left[size_t(y)]);
        };
        const int up = overlap(top - 1), down = overlap(bottom + 1);
        if (up < 0 && down < 0) break;
        const int y = up >= down ? --top : ++bottom;
        a = std::max(a, left[size_t(y)]), b = std::min(b, right[size_t(y)]);
        const long long area = (long long)(b - a + 1) * (bottom - top + 1);
        if (area > (long long)best.w * best.h) best = {a, top, b - a + 1, bottom - top + 1};
    }
    return best;
}

}  // namespace

Content ContentOf(const SDL_Surface* p) {
    Content c;
    if (!p || !p->pixels) return c;
    for (int y = 0; y < p->h; ++y) {
        const uint32_t* r = Row(p, y);
        for (int x = 0; x < p->w; ++x) {
            if ((r[x] >> 24) == 0) continue;
            if (c.empty) {
                c = {false, x, x, y, y, x + y, x + y, x - y, x - y};
                continue;
            }
            c.x0 = std::min(c.x0, x), c.x1 = std::max(c.x1, x);
            c.y1 = y;  // rows come in order
            c.s0 = std::min(c.s0, x + y), c.s1 = std::max(c.s1, x + y);
            c.d0 = std::min(c.d0, x - y), c.d1 = std::max(c.d1, x - y);
        }
    }
    if (!c.empty) c.opaque = OpaqueMiddle(p);
    return c;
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
                const SDL_Rect& to, double degrees, bool flipX, bool flipY, Tint t, const Content* content) {
    if (t.a == 0 || to.w <= 0 || to.h <= 0 || from.w <= 0 || from.h <= 0) return;
    if (content && content->empty) return;
    double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    double cx = to.x + to.w / 2.0, cy = to.y + to.h / 2.0, hw = to.w / 2.0, hh = to.h / 2.0;
    const SDL_Rect box = TurnedBounds(to, degrees);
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
        TurnedRows<true>(dst, box, area, src, from, u0, ux, uy, v0, vx, vy, t, content);
    else
        TurnedRows<false>(dst, box, area, src, from, u0, ux, uy, v0, vx, vy, t, content);
}

SDL_Rect TurnedBounds(const SDL_Rect& to, double degrees) {
    double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    double cx = to.x + to.w / 2.0, cy = to.y + to.h / 2.0, hw = to.w / 2.0, hh = to.h / 2.0;
    double ex = std::fabs(hw * c) + std::fabs(hh * s), ey = std::fabs(hw * s) + std::fabs(hh * c);
    SDL_Rect box{int(std::floor(cx - ex)), int(std::floor(cy - ey)), 0, 0};
    box.w = int(std::ceil(cx + ex)) - box.x;
    box.h = int(std::ceil(cy + ey)) - box.y;
    return box;
}

void Stretch(const SDL_Surface* src, const SDL_Rect& from, SDL_Surface* out) {
    if (!out || out->w <= 0 || out->h <= 0 || from.w <= 0 || from.h <= 0) return;
    std::vector<Taps> cols, rows;
    StretchTaps(cols, out->w, from.w, 0, out->w, false);
    StretchTaps(rows, out->h, from.h, 0, out->h, false);
    StretchArea<false, true>(Row(out, 0), out->pitch / 4, src, from, cols.data(), out->w, rows.data(), out->h, {});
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

Path WidestPath() { return Widest(); }

Path UsePath(Path want) {
    Path use = std::min(want, Widest());
    active.store(use, std::memory_order_relaxed);
    return use;
}

}  // namespace zest::soft
