#include "ui/premultiply.h"

#if defined(__i386__) || defined(__x86_64__)
// The intrinsics are usable in functions that ask for SSE2, whatever the
// whole file is built for.
#include <emmintrin.h>
#define KTS_PREMULTIPLY_SSE2 1
#endif

#include "base/cpu.h"

namespace SkinUI {
namespace {

// round(c * a / 255) as (x + (x >> 8)) >> 8 with x = c * a + 128, which
// stays below 2^16. Red and blue go side by side in one 32-bit word, each in
// a 16-bit lane; the word is the pixel's bytes in memory order.
uint32_t PremultiplyPixel(uint32_t rgba, uint32_t a) {
    uint32_t rb = (rgba & 0x00FF00FFu) * a + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t g = ((rgba >> 8) & 0xFFu) * a + 0x80u;
    g = (g + (g >> 8)) >> 8;
    return (rb >> 16) | (g << 8) | ((rb & 0xFFu) << 16) | (a << 24);
}

#if defined(KTS_PREMULTIPLY_SSE2)
// Two pixels widened to 16-bit lanes (R G B A R G B A): the colours
// reordered to B G R and multiplied by alpha, alpha by 255, which keeps it.
// (x + (x >> 8)) >> 8 is the high half of x * 257.
__attribute__((target("sse2"))) __m128i PremultiplyTwo(__m128i pixels) {
    constexpr int kAlpha = _MM_SHUFFLE(3, 3, 3, 3);
    constexpr int kBgra = _MM_SHUFFLE(3, 0, 1, 2);
    __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, kAlpha), kAlpha);
    alpha = _mm_or_si128(alpha, _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0));
    const __m128i bgra = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, kBgra), kBgra);
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(bgra, alpha), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(x, _mm_set1_epi16(257));
}

// Four pixels at a time, as PremultiplyPixel does each; returns how many
// pixels it did and whether all of them are opaque. Four opaque pixels only
// swap red and blue, four transparent ones become zero. Called from code
// built without SSE2, whose stack may be aligned to four bytes only.
__attribute__((target("sse2"), force_align_arg_pointer)) size_t PremultiplyFours(
    const uint8_t* rgba, uint8_t* bgra, size_t count, bool* opaque) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i redBlue = _mm_set1_epi32(0x00FF00FF);
    __m128i alphas = alphaBytes;
    size_t i = 0;
    for (; count - i >= 4; i += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 4 * i));
        const __m128i alpha = _mm_and_si128(pixels, alphaBytes);
        alphas = _mm_and_si128(alphas, alpha);
        __m128i out = zero;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaBytes)) == 0xFFFF) {
            const __m128i rb = _mm_and_si128(pixels, redBlue);
            out = _mm_or_si128(_mm_andnot_si128(redBlue, pixels),
                               _mm_or_si128(_mm_srli_epi32(rb, 16), _mm_slli_epi32(rb, 16)));
        } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) != 0xFFFF) {
            const __m128i low = PremultiplyTwo(_mm_unpacklo_epi8(pixels, zero));
            const __m128i high = PremultiplyTwo(_mm_unpackhi_epi8(pixels, zero));
            out = _mm_packus_epi16(low, high);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bgra + 4 * i), out);
    }
    *opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(alphas, alphaBytes)) == 0xFFFF;
    return i;
}
#endif

}  // namespace

// Four pixels at a time where the processor has SSE2; a pixel at a time
// without it, for a mask and for the last pixels.
bool PremultiplyPixels(const uint8_t* rgba, uint8_t* bgra, size_t count, uint32_t mask) {
    const bool masked = (mask & 0xFF000000u) != 0;
    mask &= 0x00FFFFFFu;
    size_t i = 0;
    bool opaque = true;
#if defined(KTS_PREMULTIPLY_SSE2)
    if (!masked && kts::CpuHasSse2()) i = PremultiplyFours(rgba, bgra, count, &opaque);
#endif
    uint32_t allAlpha = 255;
    for (; i < count; ++i) {
        const uint8_t* const in = rgba + 4 * i;
        const uint32_t pixel =
            in[0] | (uint32_t{in[1]} << 8) | (uint32_t{in[2]} << 16) | (uint32_t{in[3]} << 24);
        uint32_t a = pixel >> 24;
        if (masked && ((uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2]) == mask) a = 0;
        const uint32_t out = PremultiplyPixel(pixel, a);
        bgra[4 * i] = static_cast<uint8_t>(out);
        bgra[4 * i + 1] = static_cast<uint8_t>(out >> 8);
        bgra[4 * i + 2] = static_cast<uint8_t>(out >> 16);
        bgra[4 * i + 3] = static_cast<uint8_t>(out >> 24);
        allAlpha &= a;
    }
    return !opaque || allAlpha != 255;
}

}  // namespace SkinUI
