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

// The same arithmetic in 32 bits, which vectorises: samples are at most
// 65535, so the weighted sum (65536 - weight) * a + weight * b lies between
// 65536 * a and 65536 * b and stays below 2^32, and its top 16 bits are
// a + floor((b - a) * weight / 65536).
VECTOR_CLONES
void blend_pixels(const pixel* first, const pixel* second, pixel* out, int cols,
                  std::uint32_t weight)
{
    std::uint32_t to_first = 65536 - weight;
    for (int i = 0; i < cols; ++i) {
        out[i].r = (first[i].r * to_first + second[i].r * weight) >> 16;
        out[i].g = (first[i].g * to_first + second[i].g * weight) >> 16;
        out[i].b = (first[i].b * to_first + second[i].b * weight) >> 16;
    }
}

} // namespace

// The clones are called from this file only: some compilers give a cloned
// function no plain symbol that another file could call.
void blend_row(const pixel* first, const pixel* second, pixel* out, int cols, std::int32_t weight)
{
    blend_pixels(first, second, out, cols, std::uint32_t(weight));
}
