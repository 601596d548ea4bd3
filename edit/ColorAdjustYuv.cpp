#include "edit/ColorAdjustYuv.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <cstring>
#include <type_traits>
#include <vector>

#include "edit/ColorAdjustBands.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The row loops below are written for the compiler's vectoriser, which the build's -O2 leaves
// out; on x86-64 they also get a copy for AVX2, picked at load time.
// The clones are chosen by resolvers that run before ThreadSanitizer is set up, which they
// would call into: a thread-sanitized build keeps one copy.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define VEXLO_VECTOR_LOOP [[gnu::target_clones("arch=x86-64-v4", "avx2", "default"), gnu::optimize("O3")]]
#else
#define VEXLO_VECTOR_LOOP [[gnu::optimize("O3")]]
#endif

namespace vexlo {
namespace {

constexpr int kOne = 1 << 16;  // fixed point: 16 bits of fraction
constexpr int kHalf = 1 << 15;

int Fixed(double v) { return static_cast<int>(std::lrint(v * kOne)); }

// Per range, the conversion's terms by sample value, and the way back's coefficients.
// BT.601 in 16-bit fixed point, per range; the limited range spreads 16..235 and 16..240
// over 0..255.
struct TCoefficients {
    int y, rv, gu, gv, bu, low;              // to RGB: R = y (Y - low) + rv (V - 128), ...
    int yr, yg, yb, ur, ug, ub, vr, vg, vb;  // back: Y = yr R + yg G + yb B + low, ...
};

TCoefficients Coefficients(bool full) {
    const double ky = full ? 1.0 : 255.0 / 219.0, kc = full ? 1.0 : 255.0 / 224.0;
    const double sy = full ? 1.0 : 219.0 / 255.0, sc = full ? 1.0 : 224.0 / 255.0;
    TCoefficients k;
    k.y = Fixed(ky), k.rv = Fixed(kc * 1.402), k.gu = -Fixed(kc * 0.344136), k.gv = -Fixed(kc * 0.714136);
    k.bu = Fixed(kc * 1.772), k.low = full ? 0 : 16;
    k.yr = Fixed(0.299 * sy), k.yg = Fixed(0.587 * sy), k.yb = Fixed(0.114 * sy);
    k.ur = Fixed(-0.168736 * sc), k.ug = Fixed(-0.331264 * sc), k.ub = Fixed(0.5 * sc);
    k.vr = Fixed(0.5 * sc), k.vg = Fixed(-0.418688 * sc), k.vb = Fixed(-0.081312 * sc);
    return k;
}

inline int ClampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// One row's way through, in passes written for the compiler's vector units (the table
// lookups between them stay one pixel at a time). A chroma sample covers 2^SX pixels of the
// row; the row's buffers hold whole blocks.
struct TRowScratch {
    std::vector<uint8_t> u, v, r, g, b, average;
    std::vector<int32_t> sumU, sumV;  // per block, over its rows
    void Size(int paddedWidth) {
        for (auto* v : {&u, &v, &r, &g, &b, &average}) v->resize(static_cast<size_t>(paddedWidth) + 1);
        for (auto* v : {&sumU, &sumV}) v->resize(static_cast<size_t>(paddedWidth));
    }
};

// Each of n chroma samples repeated for the 2^SX pixels of its block.
template <int SX>
VEXLO_VECTOR_LOOP void ExpandChroma(const uint8_t* __restrict c, int n, uint8_t* __restrict out) {
    using TBlock = std::conditional_t<SX == 1, uint16_t, uint32_t>;
    constexpr TBlock kSpread = SX == 1 ? 0x0101 : 0x01010101;
    for (int i = 0; i < n; ++i) {
        const TBlock block = static_cast<TBlock>(c[i] * kSpread);
        std::memcpy(out + (static_cast<size_t>(i) << SX), &block, sizeof block);
    }
}

// RGB of n pixels from their samples.
VEXLO_VECTOR_LOOP void DecodeRow(const TCoefficients& k, const uint8_t* __restrict y, const uint8_t* __restrict u,
                                 const uint8_t* __restrict v, int n, uint8_t* __restrict r, uint8_t* __restrict g,
                                 uint8_t* __restrict b) {
    const int cy = k.y, low = k.low, crv = k.rv, cgu = k.gu, cgv = k.gv, cbu = k.bu;
    for (int i = 0; i < n; ++i) {
        const int uu = u[i] - 128, vv = v[i] - 128, yy = cy * (y[i] - low) + kHalf;
        r[i] = static_cast<uint8_t>(ClampByte((yy + crv * vv) >> 16));
        g[i] = static_cast<uint8_t>(ClampByte((yy + cgu * uu + cgv * vv) >> 16));
        b[i] = static_cast<uint8_t>(ClampByte((yy + cbu * uu) >> 16));
    }
}

// Y of width pixels from the adjusted RGB.
VEXLO_VECTOR_LOOP void EncodeLuma(const TCoefficients& k, const uint8_t* __restrict r, const uint8_t* __restrict g,
                                  const uint8_t* __restrict b, int width, uint8_t* __restrict y) {
    const int yr = k.yr, yg = k.yg, yb = k.yb, low = k.low;
    for (int i = 0; i < width; ++i)
        y[i] = static_cast<uint8_t>(ClampByte(((yr * r[i] + yg * g[i] + yb * b[i] + kHalf) >> 16) + low));
}

// The blocks' shares in U and V (fixed point) added up over their pixels in this row; first:
// the blocks' first row. Sums of at most 8 pixels of shares below 2^15 x 255 fit in 32 bits.
template <int SX>
VEXLO_VECTOR_LOOP void AddChroma(const TCoefficients& k, const uint8_t* __restrict r, const uint8_t* __restrict g,
                                 const uint8_t* __restrict b, int n, bool first, int32_t* __restrict su,
                                 int32_t* __restrict sv) {
    const int ur = k.ur, ug = k.ug, ub = k.ub, vr = k.vr, vg = k.vg, vb = k.vb;
    // A block's bytes read as one word and added up inside it.
    auto sum = [](const uint8_t* p, int i) -> int {
        if constexpr (SX == 0) {
            return p[i];
        } else if constexpr (SX == 1) {
            uint16_t w;
            std::memcpy(&w, p + 2 * static_cast<size_t>(i), 2);
            return (w & 0xFF) + (w >> 8);
        } else {
            uint32_t w;
            std::memcpy(&w, p + 4 * static_cast<size_t>(i), 4);
            w = (w & 0x00FF00FF) + ((w >> 8) & 0x00FF00FF);
            return static_cast<int>((w & 0xFFFF) + (w >> 16));
        }
    };
    for (int i = 0; i < n; ++i) {
        const int rs = sum(r, i), gs = sum(g, i), bs = sum(b, i);
        const int us = ur * rs + ug * gs + ub * bs, vs = vr * rs + vg * gs + vb * bs;
        su[i] = first ? us : su[i] + us;
        sv[i] = first ? vs : sv[i] + vs;
    }
}

// U and V of n blocks from their sums; Shift takes off the fixed point and the pixel count.
VEXLO_VECTOR_LOOP void ChromaOut(const int32_t* __restrict su, const int32_t* __restrict sv, int n, int shift,
                                 uint8_t* __restrict u, uint8_t* __restrict v) {
    const int round = (128 << shift) + (1 << (shift - 1));
    for (int i = 0; i < n; ++i) {
        u[i] = static_cast<uint8_t>(ClampByte((su[i] + round) >> shift));
        v[i] = static_cast<uint8_t>(ClampByte((sv[i] + round) >> shift));
    }
}

// The channel average (sum div 3) of n pixels; the product is exact for sums up to 765.
VEXLO_VECTOR_LOOP void AverageRow(const uint8_t* __restrict r, const uint8_t* __restrict g, const uint8_t* __restrict b,
                                  int n, uint8_t* __restrict average) {
    for (int i = 0; i < n; ++i) average[i] = static_cast<uint8_t>(((r[i] + g[i] + b[i]) * 21846) >> 16);
}

// The adjustment of n pixels (n even). Without a saturation change two bytes of a channel go
// through the pair table at once.
template <bool Average>
void LookUpRow(const TColorAdjustTable& table, int n, uint8_t* __restrict r, uint8_t* __restrict g,
               uint8_t* __restrict b, uint8_t* __restrict average) {
    if constexpr (Average) {
        AverageRow(r, g, b, n, average);
        for (int i = 0; i < n; ++i) {
            const uint8_t* t = table.at[average[i]];
            r[i] = t[r[i]], g[i] = t[g[i]], b[i] = t[b[i]];
        }
    } else {
        const uint16_t* const pairs = table.Pairs.data();
        for (uint8_t* c : {r, g, b})
            for (int i = 0; i < n; i += 2) {
                uint16_t w;
                std::memcpy(&w, c + i, 2);
                w = pairs[w];
                std::memcpy(c + i, &w, 2);
            }
    }
}

#if defined(__x86_64__)
// The compiler's own headers fill unused halves with "undefined" registers it then warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Processors with byte permutes over two registers look a byte up in a 256-byte table with
// three instructions for 64 pixels: the table lookups then cost next to nothing.
std::atomic<bool> gPermutesAllowed{true};

bool HasBytePermutes() {
    if (!gPermutesAllowed.load(std::memory_order_relaxed)) return false;
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    return has;
}

struct alignas(64) TTone {
    uint8_t at[256];
};

[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi")]] inline __m512i LookUp64(__m512i index, const __m512i t[4]) {
    const __m512i low = _mm512_permutex2var_epi8(t[0], index, t[1]);
    const __m512i high = _mm512_permutex2var_epi8(t[2], index, t[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// S(v) = (v + 1) * saturation div 256, as the high half of ((v + 1) * 128) * (saturation * 2).
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi")]] inline __m512i Saturated(__m512i v, __m512i gain) {
    return _mm512_mulhi_epu16(_mm512_slli_epi16(_mm512_add_epi16(v, _mm512_set1_epi16(1)), 7), gain);
}

// 32 bytes (the first of m when not full) in 16-bit lanes.
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi")]] inline __m512i Widened(const uint8_t* p, bool full,
                                                                               __mmask32 m) {
    return _mm512_cvtepu8_epi16(full ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
                                     : _mm256_maskz_loadu_epi8(m, p));
}

// The table's result for n pixels: Tone[c] per channel without a saturation change, else
// Tone[a - S(a) + S(c)] (see TColorAdjustTable), in 16-bit lanes, 32 pixels at a time.
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi")]] void LookUpRowPermutes(const TTone& tone, int saturation, int n,
                                                                               uint8_t* r, uint8_t* g, uint8_t* b) {
    __m512i t[4];
    for (int i = 0; i < 4; ++i) t[i] = _mm512_load_si512(tone.at + 64 * i);
    // Masked loads and stores are slow on some of these processors: only the row's last,
    // partial block takes them.
    if (saturation < 0) {
        for (uint8_t* c : {r, g, b}) {
            int i = 0;
            for (; n - i >= 64; i += 64) _mm512_storeu_si512(c + i, LookUp64(_mm512_loadu_si512(c + i), t));
            if (i < n) {
                const __mmask64 m = (__mmask64{1} << (n - i)) - 1;
                _mm512_mask_storeu_epi8(c + i, m, LookUp64(_mm512_maskz_loadu_epi8(m, c + i), t));
            }
        }
        return;
    }
    const __m512i third = _mm512_set1_epi16(21846), gain = _mm512_set1_epi16(static_cast<short>(saturation * 2));
    const __m512i zero = _mm512_setzero_si512(), top = _mm512_set1_epi16(255);
    for (int i = 0; i < n; i += 32) {
        const bool full = n - i >= 32;
        const __mmask32 m = full ? ~__mmask32{0} : (__mmask32{1} << (n - i)) - 1;
        const __m512i rr = Widened(r + i, full, m), gg = Widened(g + i, full, m), bb = Widened(b + i, full, m);
        const __m512i a = _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_add_epi16(rr, gg), bb), third);
        const __m512i grey = _mm512_sub_epi16(a, Saturated(a, gain));
        for (auto [c, v] : {std::pair{r, rr}, std::pair{g, gg}, std::pair{b, bb}}) {
            const __m512i j = _mm512_min_epi16(_mm512_max_epi16(_mm512_add_epi16(grey, Saturated(v, gain)), zero), top);
            const __m512i bytes = _mm512_zextsi256_si512(_mm512_cvtepi16_epi8(j));
            const __m256i out = _mm512_castsi512_si256(LookUp64(bytes, t));
            if (full)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + i), out);
            else
                _mm256_mask_storeu_epi8(c + i, m, out);
        }
    }
}
#pragma GCC diagnostic pop
#endif

// Chroma rows [c0, c1) and the luma rows under them.
template <bool Average>
void AdjustRows(const TYuvPlanes& p, const TColorAdjustTable& table, int c0, int c1) {
    const TCoefficients k = Coefficients(p.FullRange);
    const int sx = p.ChromaShiftX, sy = p.ChromaShiftY, bw = 1 << sx, bh = 1 << sy;
    const int chromaWidth = (p.Width + bw - 1) >> sx, paddedWidth = chromaWidth << sx;
    const int evenWidth = (paddedWidth + 1) & ~1;  // for the pair table
    thread_local TRowScratch s;
    s.Size(paddedWidth);
    const int shift = 16 + sx + sy;
    auto* const expand = sx == 1 ? ExpandChroma<1> : ExpandChroma<2>;
#if defined(__x86_64__)
    const bool permutes = HasBytePermutes() && (!Average || table.Saturation >= 0);
    std::unique_ptr<TTone> tone;
    if (permutes) {
        tone = std::make_unique<TTone>();
        for (int j = 0; j < 256; ++j) tone->at[j] = table.at[j][j];
    }
#endif
    auto* const addChroma = sx == 0 ? AddChroma<0> : sx == 1 ? AddChroma<1> : AddChroma<2>;
    const bool apart = p.Source[0] != nullptr;
    const uint8_t* const* in = apart ? p.Source : p.Data;
    const int* inLinesize = apart ? p.SourceLinesize : p.Linesize;
    for (int cy = c0; cy < c1; ++cy) {
        uint8_t* uRow = p.Data[1] + static_cast<ptrdiff_t>(cy) * p.Linesize[1];
        uint8_t* vRow = p.Data[2] + static_cast<ptrdiff_t>(cy) * p.Linesize[2];
        const uint8_t* u = in[1] + static_cast<ptrdiff_t>(cy) * inLinesize[1];
        const uint8_t* v = in[2] + static_cast<ptrdiff_t>(cy) * inLinesize[2];
        if (sx > 0) {
            expand(u, chromaWidth, s.u.data());
            expand(v, chromaWidth, s.v.data());
            u = s.u.data(), v = s.v.data();
        }
        const int y0 = cy << sy, rows = std::min(bh, p.Height - y0);
        for (int row = 0; row < rows; ++row) {
            uint8_t* line = p.Data[0] + static_cast<ptrdiff_t>(y0 + row) * p.Linesize[0];
            const uint8_t* lineIn = in[0] + static_cast<ptrdiff_t>(y0 + row) * inLinesize[0];
            DecodeRow(k, lineIn, u, v, p.Width, s.r.data(), s.g.data(), s.b.data());
#if defined(__x86_64__)
            if (permutes)
                LookUpRowPermutes(*tone, Average ? table.Saturation : -1, p.Width, s.r.data(), s.g.data(), s.b.data());
            else
#endif
                LookUpRow<Average>(table, evenWidth, s.r.data(), s.g.data(), s.b.data(), s.average.data());
            // Black has no share in U and V: pixels past the right edge count for nothing.
            for (int x = p.Width; x < paddedWidth; ++x) s.r[x] = s.g[x] = s.b[x] = 0;
            EncodeLuma(k, s.r.data(), s.g.data(), s.b.data(), p.Width, line);
            addChroma(k, s.r.data(), s.g.data(), s.b.data(), chromaWidth, row == 0, s.sumU.data(), s.sumV.data());
        }
        // A block cut by the bottom edge (at most 2 rows high) has its one row count twice, one
        // cut by the right edge its columns count for the missing ones.
        if (rows < bh)
            for (int x = 0; x < chromaWidth; ++x) s.sumU[x] *= 2, s.sumV[x] *= 2;
        if (const int cols = p.Width - ((chromaWidth - 1) << sx); cols < bw) {
            s.sumU[chromaWidth - 1] = static_cast<int32_t>(int64_t{s.sumU[chromaWidth - 1]} * bw / cols);
            s.sumV[chromaWidth - 1] = static_cast<int32_t>(int64_t{s.sumV[chromaWidth - 1]} * bw / cols);
        }
        ChromaOut(s.sumU.data(), s.sumV.data(), chromaWidth, shift, uRow, vRow);
    }
}

}  // namespace

bool AdjustablePlanes(const TYuvPlanes& p) {
    if (!p.Data[0] || !p.Data[1] || !p.Data[2] || p.Width <= 0 || p.Height <= 0) return false;
    if (p.ChromaShiftX < 0 || p.ChromaShiftX > 2 || p.ChromaShiftY < 0 || p.ChromaShiftY > 1) return false;
    const int64_t chromaWidth = (int64_t{p.Width} + (1 << p.ChromaShiftX) - 1) >> p.ChromaShiftX;
    auto fits = [&](const int* linesize) {
        return linesize[0] >= p.Width && linesize[1] >= chromaWidth && linesize[2] >= chromaWidth;
    };
    if (p.Source[0] && (!p.Source[1] || !p.Source[2] || !fits(p.SourceLinesize))) return false;
    return fits(p.Linesize);
}

void ApplyColorAdjustTable(const TYuvPlanes& Planes, const TColorAdjustTable& Table, TRowBands* Bands) {
    if (!AdjustablePlanes(Planes)) return;
    const int chromaRows = (Planes.Height + (1 << Planes.ChromaShiftY) - 1) >> Planes.ChromaShiftY;
    // More bands than threads: a helper that another program keeps waiting holds up little.
    const int bands = Bands ? std::clamp(Bands->Threads() * 4, 1, chromaRows) : 1;
    auto band = [&](int b) {
        const int c0 = static_cast<int>(int64_t{chromaRows} * b / bands);
        const int c1 = static_cast<int>(int64_t{chromaRows} * (b + 1) / bands);
        if (Table.AverageFree && Table.Pairs.size() == 65536)
            AdjustRows<false>(Planes, Table, c0, c1);
        else
            AdjustRows<true>(Planes, Table, c0, c1);
    };
    if (Bands)
        Bands->Run(bands, band);
    else
        band(0);
}

void AllowBytePermutes(bool Allowed) {
#if defined(__x86_64__)
    gPermutesAllowed = Allowed;
#else
    (void)Allowed;
#endif
}

void YuvToBgr(uint8_t Y, uint8_t U, uint8_t V, bool FullRange, uint8_t* Bgr) {
    const TCoefficients k = Coefficients(FullRange);
    const int y = k.y * (Y - k.low) + kHalf, u = U - 128, v = V - 128;
    Bgr[0] = static_cast<uint8_t>(ClampByte((y + k.bu * u) >> 16));
    Bgr[1] = static_cast<uint8_t>(ClampByte((y + k.gu * u + k.gv * v) >> 16));
    Bgr[2] = static_cast<uint8_t>(ClampByte((y + k.rv * v) >> 16));
}

}  // namespace vexlo
