#include "blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

TEST(fade_weight, truncates_the_factor_in_16_16)
{
    struct {
        double factor;
        std::int32_t want;
    } cases[] = {
        {0.0, 0},         {-0.0, 0},        {0.5, 32768}, {0.99999, 65535}, {1.0, 65536},
        {1.0 / 65536, 1}, {0.9 / 65536, 0}, {0.3, 19660}, {0.25, 16384},
    };
    for (auto c : cases)
        EXPECT_EQ(fade_weight(c.factor), c.want) << "factor=" << c.factor;
}

TEST(blend_sample, rounds_down_and_reaches_both_ends)
{
    struct {
        pixval a, b;
        std::int32_t w;
        pixval want;
    } cases[] = {
        {0, 255, 0, 0},           {0, 255, 65536, 255}, {77, 77, 12345, 77},
        {0, 255, 32768, 127},     {255, 0, 32768, 127}, {100, 201, 32768, 150},
        {201, 100, 32768, 150},   {0, 255, 65535, 254}, {255, 0, 65535, 0},
        {0, 65535, 65536, 65535}, {65535, 0, 65536, 0}, {65535, 0, 1, 65534},
        {0, 65535, 65535, 65534}, {1, 0, 1, 0},         {0, 1, 65535, 0},
    };
    for (auto c : cases) {
        EXPECT_EQ(blend_sample(c.a, c.b, c.w), c.want)
            << "a=" << c.a << " b=" << c.b << " w=" << c.w;
        // The same through the rows' own loop, which the tool runs, on a row
        // of one pixel: red blends a toward b, green b toward a, and blue a
        // toward itself, each as blend_sample does.
        pixel first = {c.a, c.b, c.a}, second = {c.b, c.a, c.a}, out = {7, 7, 7};
        blend_row(&first, &second, &out, 1, c.w);
        EXPECT_TRUE(out.r == blend_sample(c.a, c.b, c.w) && out.g == blend_sample(c.b, c.a, c.w) &&
                    out.b == c.a)
            << "blend_row, a=" << c.a << " b=" << c.b << " w=" << c.w << ": " << out.r << ","
            << out.g << "," << out.b;
    }
}

// Every pair of 8-bit samples at a spread of weights, against the other form
// of the mean: floor(((65536 - w) a + w b) / 65536).
TEST(blend_sample, matches_the_weighted_mean_everywhere)
{
    for (std::int32_t w : {0, 1, 255, 19660, 32767, 32768, 32769, 65535, 65536})
        for (pixval a = 0; a < 256; ++a)
            for (pixval b = 0; b < 256; ++b) {
                std::uint64_t mean = (std::uint64_t(65536 - w) * a + std::uint64_t(w) * b) >> 16;
                ASSERT_EQ(blend_sample(a, b, w), mean) << "a=" << a << " b=" << b << " w=" << w;
            }
    for (pixval a : {0u, 1u, 255u, 256u, 32767u, 32768u, 65534u, 65535u})
        for (pixval b : {0u, 1u, 255u, 256u, 32767u, 32768u, 65534u, 65535u})
            for (std::int32_t w : {1, 32768, 65535}) {
                std::uint64_t mean = (std::uint64_t(65536 - w) * a + std::uint64_t(w) * b) >> 16;
                ASSERT_EQ(blend_sample(a, b, w), mean) << "a=" << a << " b=" << b << " w=" << w;
            }
}

TEST(blend_row, blends_each_channel_of_the_first_cols_pixels_only)
{
    std::vector<pixel> first = {{0, 100, 255}, {10, 20, 30}, {1, 1, 1}};
    std::vector<pixel> second = {{255, 201, 0}, {30, 20, 10}, {9, 9, 9}};
    std::vector<pixel> out(3, pixel{7, 7, 7});
    blend_row(first.data(), second.data(), out.data(), 2, 32768);
    EXPECT_EQ(out[0].r, 127u);
    EXPECT_EQ(out[0].g, 150u);
    EXPECT_EQ(out[0].b, 127u);
    EXPECT_EQ(out[1].r, 20u);
    EXPECT_EQ(out[1].g, 20u);
    EXPECT_EQ(out[1].b, 20u);
    EXPECT_EQ(out[2].r, 7u) << "a pixel past cols was written";

    for (int cols : {0, -1}) {
        blend_row(first.data(), second.data(), out.data(), cols, 32768);
        EXPECT_EQ(out[0].r, 127u) << "cols " << cols << " wrote a pixel";
    }
}

// The rows' own loop against a + floor((b - a) w / 65536) in 64 bits: every
// pair of 8-bit samples, and pairs of 16-bit extremes, at the weights' ends
// and around their middle. Each pair is one pixel of a long row, so that the
// loop runs its vector body; red blends a toward b, green b toward a, and
// blue a toward itself.
TEST(blend_row, matches_the_formula_for_every_8_bit_pair_and_16_bit_extremes)
{
    std::vector<pixval> eight_bit;
    for (pixval s = 0; s < 256; ++s)
        eight_bit.push_back(s);
    std::vector<pixval> extremes = {0, 1, 2, 255, 256, 32767, 32768, 65533, 65534, 65535};
    for (const std::vector<pixval>* samples : {&eight_bit, &extremes}) {
        std::vector<pixel> first, second;
        for (pixval a : *samples)
            for (pixval b : *samples) {
                first.push_back({a, b, a});
                second.push_back({b, a, a});
            }
        auto want = [](pixval a, pixval b, std::int32_t w) {
            return pixval(std::int64_t(a) + (((std::int64_t(b) - a) * w) >> 16));
        };
        for (std::int32_t w :
             {0, 1, 2, 255, 256, 19660, 32767, 32768, 32769, 65280, 65534, 65535, 65536}) {
            std::vector<pixel> out(first.size());
            blend_row(first.data(), second.data(), out.data(), int(out.size()), w);
            for (std::size_t i = 0; i < out.size(); ++i) {
                pixval a = first[i].r, b = second[i].r;
                ASSERT_TRUE(out[i].r == want(a, b, w) && out[i].g == want(b, a, w) && out[i].b == a)
                    << "a=" << a << " b=" << b << " w=" << w << ": " << out[i].r << "," << out[i].g
                    << "," << out[i].b << ", want " << want(a, b, w) << "," << want(b, a, w) << ","
                    << a;
            }
        }
    }
}

// The largest differences a maxval allows, through the rows' own loop with
// blend_sample as the oracle, around the weight at which the loop turns to
// blend the other way and at both ends. Beyond maxval 32767 a product of a
// difference and a weight above 32768 would pass 32 bits. Every width up to
// 100 pixels runs the vector body and each of its tails; each sample takes
// its turn at 0 toward maxval, maxval toward 0, and either held.
TEST(blend_row, matches_blend_sample_at_the_largest_differences)
{
    for (pixval maxval : {32767u, 32768u, 65535u})
        for (std::int32_t w : {0, 1, 32767, 32768, 32769, 65535, 65536}) {
            const pixval pairs[4][2] = {{0, maxval}, {maxval, 0}, {0, 0}, {maxval, maxval}};
            std::vector<pixval> a(300), b(300);
            for (std::size_t j = 0; j < a.size(); ++j) {
                a[j] = pairs[j % 4][0];
                b[j] = pairs[j % 4][1];
            }
            std::vector<pixel> first, second;
            for (std::size_t j = 0; j < a.size(); j += 3) {
                first.push_back({a[j], a[j + 1], a[j + 2]});
                second.push_back({b[j], b[j + 1], b[j + 2]});
            }
            for (int cols = 1; cols <= int(first.size()); ++cols) {
                std::vector<pixel> out(first.size());
                blend_row(first.data(), second.data(), out.data(), cols, w);
                for (std::size_t i = 0; i < std::size_t(cols); ++i) {
                    pixval got[3] = {out[i].r, out[i].g, out[i].b};
                    for (std::size_t c = 0; c < 3; ++c) {
                        std::size_t j = 3 * i + c;
                        ASSERT_EQ(got[c], blend_sample(a[j], b[j], w))
                            << "maxval " << maxval << ", a=" << a[j] << " b=" << b[j] << " w=" << w
                            << ", sample " << j << " of a row of " << cols;
                    }
                }
            }
        }
}

namespace {

// The pairs of samples the packed kernels are checked on, for a maxval: below
// 256, every difference the maxval allows, -maxval to maxval, once from the
// bottom of the range and once from its top; from 256 up, the extremes around
// 0, 255 and 256, the middle and maxval, each with each.
void pairs_for(pixval maxval, std::vector<pixval>& a, std::vector<pixval>& b)
{
    a.clear();
    b.clear();
    if (maxval < 256) {
        for (int d = -int(maxval); d <= int(maxval); ++d) {
            auto low = pixval(std::max(0, -d)), high = pixval(int(maxval) - std::max(0, d));
            a.insert(a.end(), {low, high});
            b.insert(b.end(), {pixval(int(low) + d), pixval(int(high) + d)});
        }
        return;
    }
    for (pixval x : {0u, 1u, 2u, 255u, 256u, maxval / 2, maxval / 2 + 1, maxval - 1, maxval})
        for (pixval y : {0u, 1u, 2u, 255u, 256u, maxval / 2, maxval / 2 + 1, maxval - 1, maxval})
            a.push_back(x), b.push_back(y);
}

// The kernel of a maxval's width on the first count samples of a and b, in
// the raw layout (one byte a sample, or two, most significant first), into
// a row one sample longer whose last sample must stay as it was. The rows
// start one byte past an even address, as a row of a raw file may.
std::vector<pixval> blend_packed(const std::vector<pixval>& a, const std::vector<pixval>& b,
                                 std::size_t count, pixval maxval, std::int32_t weight)
{
    std::size_t size = maxval < 256 ? 1 : 2;
    std::vector<unsigned char> first(1 + size * count), second(first.size());
    std::vector<unsigned char> out(1 + size * (count + 1), 77);
    for (std::size_t j = 0; j < count; ++j)
        for (std::size_t k = 0; k < size; ++k) {
            std::size_t shift = 8 * (size - 1 - k);
            first[1 + size * j + k] = static_cast<unsigned char>(a[j] >> shift);
            second[1 + size * j + k] = static_cast<unsigned char>(b[j] >> shift);
        }
    (size == 1 ? blend_samples8 : blend_samples16)(first.data() + 1, second.data() + 1,
                                                   out.data() + 1, count, weight);
    std::vector<pixval> got(count + 1);
    for (std::size_t j = 0; j <= count; ++j)
        for (std::size_t k = 0; k < size; ++k)
            got[j] = got[j] << 8 | out[1 + size * j + k];
    EXPECT_EQ(got[count], size == 1 ? 77u : 77u * 257) << "a sample past count was written";
    got.pop_back();
    return got;
}

} // namespace

// The packed kernels against blend_sample, in each class of maxval (1, below
// 256 in bytes, 256 and up in two bytes), at the weights where the
// arithmetic turns: the ends and one step from them, the quarters and the
// half and the steps around them, where the kernels turn to blend the other
// way. Rows of every length up to 100 samples run the vector bodies and
// every tail.
TEST(blend_samples, match_blend_sample_in_every_class_of_maxval)
{
    std::vector<pixval> a, b;
    for (pixval maxval : {1u, 2u, 200u, 255u, 256u, 1000u, 32767u, 32768u, 65535u}) {
        pairs_for(maxval, a, b);
        std::vector<std::size_t> counts;
        for (std::size_t count = 0; count < 100 && count < a.size(); ++count)
            counts.push_back(count);
        counts.push_back(a.size());
        for (std::int32_t w : {0, 1, 2, 255, 256, 16383, 16384, 16385, 19660, 32767, 32768, 32769,
                               49151, 49152, 49153, 65280, 65534, 65535, 65536})
            for (std::size_t count : counts) {
                std::vector<pixval> got = blend_packed(a, b, count, maxval, w);
                for (std::size_t j = 0; j < count; ++j)
                    ASSERT_EQ(got[j], blend_sample(a[j], b[j], w))
                        << "maxval " << maxval << ", a=" << a[j] << " b=" << b[j] << " w=" << w
                        << ", sample " << j << " of a row of " << count;
            }
    }
}

// Every weight, 0 to 65536: the one-byte kernel multiplies in 16-bit lanes
// and the two-byte one in the 16-bit halves of its products, which must be
// exact at every weight, not only at those above. For one-byte samples the
// step from a depends on the weight and the difference alone, and every
// difference is among the pairs; for two-byte samples, the largest
// differences and their neighbours.
TEST(blend_samples, are_exact_at_every_weight)
{
    std::vector<pixval> a8, b8, a16, b16;
    pairs_for(255, a8, b8);
    pairs_for(65535, a16, b16);
    // Each difference once, from the bottom of the range: a one-byte result,
    // a + floor(d w / 65536), lies within 0..255 whatever a is.
    for (std::size_t j = 0; 2 * j < a8.size(); ++j)
        a8[j] = a8[2 * j], b8[j] = b8[2 * j];
    a8.resize(a8.size() / 2), b8.resize(b8.size() / 2);
    // One comparison a sample and one assertion a row: an assertion a sample
    // would take most of the test's time in a build without optimisation.
    auto first_wrong = [](const std::vector<pixval>& got, const std::vector<pixval>& a,
                          const std::vector<pixval>& b, std::int32_t w) {
        std::size_t j = 0;
        while (j < got.size() && got[j] == blend_sample(a[j], b[j], w))
            ++j;
        return j;
    };
    for (std::int32_t w = 0; w <= 65536; ++w) {
        std::size_t j = first_wrong(blend_packed(a8, b8, a8.size(), 255, w), a8, b8, w);
        ASSERT_EQ(j, a8.size()) << "a=" << a8[j] << " b=" << b8[j] << " w=" << w;
        j = first_wrong(blend_packed(a16, b16, a16.size(), 65535, w), a16, b16, w);
        ASSERT_EQ(j, a16.size()) << "a=" << a16[j] << " b=" << b16[j] << " w=" << w;
    }
}

// A gray sample becomes a pixel of three, the first cols of them only; a
// two-byte sample keeps its bytes in their order.
TEST(spread_gray, writes_each_sample_three_times)
{
    for (std::size_t cols : {0u, 1u, 2u, 17u, 64u, 100u}) {
        std::vector<unsigned char> gray8(cols), gray16(2 * cols);
        for (std::size_t i = 0; i < cols; ++i) {
            gray8[i] = static_cast<unsigned char>(i * 7);
            gray16[2 * i] = static_cast<unsigned char>(i * 3 + 1);
            gray16[2 * i + 1] = static_cast<unsigned char>(i * 5 + 2);
        }
        std::vector<unsigned char> rgb8(3 * cols + 1, 9), rgb16(6 * cols + 2, 9);
        spread_gray8(gray8.data(), rgb8.data(), cols);
        spread_gray16(gray16.data(), rgb16.data(), cols);
        for (std::size_t j = 0; j < 3 * cols; ++j)
            ASSERT_TRUE(rgb8[j] == gray8[j / 3] && rgb16[2 * j] == gray16[2 * (j / 3)] &&
                        rgb16[2 * j + 1] == gray16[2 * (j / 3) + 1])
                << "sample " << j << " of " << cols << " pixels";
        EXPECT_TRUE(rgb8[3 * cols] == 9 && rgb16[6 * cols] == 9 && rgb16[6 * cols + 1] == 9)
            << "a sample past cols was written";
    }
}
