// blend.h: the weighted mean of two pixel rows, in 16.16 fixed point.
#ifndef FADEBLEND_BLEND_H
#define FADEBLEND_BLEND_H

#include "ovlix/ppm.h"

#include <cstdint>

// The fade factor, 0.0 to 1.0, as a weight from 0 to 65536, where 65536
// stands for 1.0. The product is truncated toward zero.
std::int32_t fade_weight(double factor);

// The mean of a and b weighted by weight / 65536 toward b, rounded down.
pixval blend_sample(pixval a, pixval b, std::int32_t weight);

// Sets each of the first cols pixels of out to the blend of the pixels at
// the same place in first and second; none when cols is 0 or less.
void blend_row(const pixel* first, const pixel* second, pixel* out, int cols, std::int32_t weight);

#endif
