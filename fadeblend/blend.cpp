// blend.cpp: fixed-point fading of samples and rows.
#include "blend.h"
#include "clones.h"

#include <cstring>
#include <utility>

std::int32_t fade_weight(double factor)
{
    // factor * 65536 is exact, and the conversion truncates toward zero
    // whatever the rounding mode.
    return static_cast<std::int32_t>(factor * 65536.0);
}

// The product reaches 65535 * 65536, past 32 bits, so widen first; the
// arithmetic shift floors, so the mean rounds down whichever sample is larger.
pixval blend_sample(pixval a, pixval b, std::int32_t weight)
{
    std::int64_t difference = std::int64_t(b) - std::int64_t(a);
    return pixval(std::int64_t(a) + ((difference * weight) >> 16));
}

namespace {

// The same formula in one 32-bit multiply a sample, which vectorises: for a
// weight up to 32768 the product of a difference of two samples (at most
// 65535 either way) and the weight lies within 65535 * 32768, inside 2^31.
// The right shift of a negative product floors because the compilers this
// builds with (g++ and clang) shift signed integers arithmetically.
inline pixval mix(pixval a, pixval b, std::int32_t weight)
{
    std::int32_t difference = std::int32_t(b) - std::int32_t(a);
    return pixval(std::int32_t(a) + ((difference * weight) >> 16));
}

VECTOR_CLONES
void blend_pixels(const pixel* from, const pixel* toward, pixel* out, int cols, std::int32_t weight)
{
    for (int i = 0; i < cols; ++i) {
        out[i].r = mix(from[i].r, toward[i].r, weight);
        out[i].g = mix(from[i].g, toward[i].g, weight);
        out[i].b = mix(from[i].b, toward[i].b, weight);
    }
}

// Packed samples, a row's worth in one run. A byte sample's difference,
// -255 to 255, and a weight up to 32767 both fit 16 bits, and the top half
// of their 32-bit product is floor(d w / 65536): the compilers make that one
// multiply of 16-bit lanes (pmulhw on x86-64), twice as many lanes as 32-bit
// ones. The weight 32768 does not fit, and blend_samples8 gives it to
// halve_bytes.
VECTOR_CLONES
void blend_bytes(const std::uint8_t* from, const std::uint8_t* toward, std::uint8_t* out,
                 std::size_t count, std::int16_t weight)
{
    for (std::size_t j = 0; j < count; ++j) {
        auto difference = std::int16_t(toward[j] - from[j]);
        auto step = std::int16_t((std::int32_t(difference) * weight) >> 16);
        out[j] = std::uint8_t(from[j] + step);
    }
}

// The weight 32768: a + floor((b - a) / 2), which is floor((a + b) / 2).
VECTOR_CLONES
void halve_bytes(const std::uint8_t* from, const std::uint8_t* toward, std::uint8_t* out,
                 std::size_t count)
{
    for (std::size_t j = 0; j < count; ++j)
        out[j] = std::uint8_t((from[j] + toward[j]) >> 1);
}

// A two-byte sample, most significant byte first, as a number, and back:
// one 16-bit load or store, and on a little-endian host a swap of its
// bytes, which the compilers make two shifts and an or a vector.
inline std::uint16_t load_word(const unsigned char* bytes)
{
    std::uint16_t s;
    std::memcpy(&s, bytes, sizeof s);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
    s = std::uint16_t(s << 8 | s >> 8);
#endif
    return s;
}

inline void store_word(unsigned char* bytes, std::uint16_t s)
{
    s = load_word(reinterpret_cast<const unsigned char*>(&s));
    std::memcpy(bytes, &s, sizeof s);
}

// Two-byte samples in 16-bit lanes too, though their difference needs 17
// bits. With the weight below 65536, each product of a sample and the weight
// splits into a high and a low half, s w = 65536 H + L, and
// floor((b w - a w) / 65536) = Hb - Ha - (Lb < La ? 1 : 0), the borrow of
// the low halves' difference. Each half is one multiply of 16-bit lanes
// (pmulhuw and pmullw on x86-64), and the sum a + Hb - Ha - borrow, which is
// the mean and so lies within 0..65535, comes out exact in 16-bit
// arithmetic modulo 65536.
VECTOR_CLONES
void blend_words(const unsigned char* from, const unsigned char* toward, unsigned char* out,
                 std::size_t count, std::uint16_t weight)
{
    for (std::size_t j = 0; j < count; ++j) {
        std::uint32_t a = load_word(from + 2 * j), b = load_word(toward + 2 * j);
        auto high_a = std::uint16_t((a * weight) >> 16), high_b = std::uint16_t((b * weight) >> 16);
        auto low_a = std::uint16_t(a * weight), low_b = std::uint16_t(b * weight);
        store_word(out + 2 * j, std::uint16_t(a + high_b - high_a - (low_b < low_a ? 1u : 0u)));
    }
}

VECTOR_CLONES
void spread_bytes(const unsigned char* gray, unsigned char* rgb, std::size_t cols)
{
    for (std::size_t i = 0; i < cols; ++i)
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = gray[i];
}

// A two-byte sample is spread as its two bytes, whatever their order, moved
// as one 16-bit word: the compilers vectorise that as they do a byte's.
VECTOR_CLONES
void spread_words(const unsigned char* gray, unsigned char* rgb, std::size_t cols)
{
    for (std::size_t i = 0; i < cols; ++i) {
        std::uint16_t g;
        std::memcpy(&g, gray + 2 * i, sizeof g);
        for (std::size_t c = 0; c < 3; ++c)
            std::memcpy(rgb + 6 * i + 2 * c, &g, sizeof g);
    }
}

} // namespace

// The clones are called from this file only: some compilers give a cloned
// function no plain symbol that another file could call. A weight above
// 32768 blends the other way, second toward first by 65536 - weight: with
// d = b - a, b + floor(-d (65536 - w) / 65536) = b - d + floor(d w / 65536),
// the same mean, and the weight it multiplies by stays below 32768.
void blend_row(const pixel* first, const pixel* second, pixel* out, int cols, std::int32_t weight)
{
    if (weight <= 32768)
        blend_pixels(first, second, out, cols, weight);
    else
        blend_pixels(second, first, out, cols, 65536 - weight);
}

// As blend_row, a weight above 32768 blends the other way.
void blend_samples8(const unsigned char* first, const unsigned char* second, unsigned char* out,
                    std::size_t count, std::int32_t weight)
{
    if (weight > 32768)
        std::swap(first, second), weight = 65536 - weight;
    if (weight == 32768)
        halve_bytes(first, second, out, count);
    else
        blend_bytes(first, second, out, count, std::int16_t(weight));
}

void blend_samples16(const unsigned char* first, const unsigned char* second, unsigned char* out,
                     std::size_t count, std::int32_t weight)
{
    if (weight <= 32768)
        blend_words(first, second, out, count, std::uint16_t(weight));
    else
        blend_words(second, first, out, count, std::uint16_t(65536 - weight));
}

void spread_gray8(const unsigned char* gray, unsigned char* rgb, std::size_t cols)
{
    spread_bytes(gray, rgb, cols);
}

void spread_gray16(const unsigned char* gray, unsigned char* rgb, std::size_t cols)
{
    spread_words(gray, rgb, cols);
}
