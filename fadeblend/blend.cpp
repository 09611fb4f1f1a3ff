// blend.cpp: fixed-point fading of samples and rows.
#include "blend.h"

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

void blend_row(const pixel* first, const pixel* second, pixel* out, int cols,
               std::int32_t weight)
{
    for (int i = 0; i < cols; ++i) {
        out[i].r = blend_sample(first[i].r, second[i].r, weight);
        out[i].g = blend_sample(first[i].g, second[i].g, weight);
        out[i].b = blend_sample(first[i].b, second[i].b, weight);
    }
}
