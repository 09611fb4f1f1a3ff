// blend.h: the weighted mean of two pixel rows, in 16.16 fixed point.
#ifndef FADEBLEND_BLEND_H
#define FADEBLEND_BLEND_H

#include "ovlix/ppm.h"

#include <cstddef>
#include <cstdint>

// The fade factor, 0.0 to 1.0, as a weight from 0 to 65536, where 65536
// stands for 1.0. The product is truncated toward zero.
std::int32_t fade_weight(double factor);

// The mean of a and b weighted by weight / 65536 toward b, rounded down.
pixval blend_sample(pixval a, pixval b, std::int32_t weight);

// Sets each of the first cols pixels of out to the blend of the pixels at
// the same place in first and second; none when cols is 0 or less.
void blend_row(const pixel* first, const pixel* second, pixel* out, int cols, std::int32_t weight);

// Sets each of the first count samples of out to the blend of the samples at
// the same place in first and second, as blend_sample does, in rows of the
// raw layout (ppm_readrow_raw): one byte a sample below maxval 256, two from
// 256 up, most significant first. The rows may lie at any address; out may
// not overlap the inputs.
void blend_samples8(const unsigned char* first, const unsigned char* second, unsigned char* out,
                    std::size_t count, std::int32_t weight);
void blend_samples16(const unsigned char* first, const unsigned char* second, unsigned char* out,
                     std::size_t count, std::int32_t weight);

// Writes each of the first cols gray samples three times over, as the
// pixels of a pixmap row: g becomes (g, g, g).
void spread_gray8(const unsigned char* gray, unsigned char* rgb, std::size_t cols);
void spread_gray16(const unsigned char* gray, unsigned char* rgb, std::size_t cols);

#endif
