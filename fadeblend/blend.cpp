// blend.cpp: fixed-point fading of samples and rows.
#include "blend.h"
#include "clones.h"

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
