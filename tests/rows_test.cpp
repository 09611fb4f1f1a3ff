// rows_test.cpp: rows from pm_allocrow, in process: the sizes it refuses
// and where the rows it hands out start.
#include "image_file.h"
#include "ovlix/ppm.h"

#include <climits>
#include <cstdint>
#include <string>

// Sanitizer builds fail an allocation as the ordinary allocator does, with
// null, instead of ending the process, so that the rows tests below see the
// library's own report of it. AddressSanitizer calls this at start-up.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): its name
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

TEST(rows, refuse_sizes_that_cannot_be_had)
{
    // A row is at most SIZE_MAX - 63 bytes, the largest size that the
    // allocation can round up to a whole number of 64-byte cache lines.
    // Sizes up to that are asked of the allocator, which has not that much
    // memory; larger ones, or ones whose product overflows, are refused
    // before it is asked.
    const std::size_t largest = SIZE_MAX - 63;
    struct {
        int count;
        std::size_t size;
        std::string want;
    } cases[] = {
        {-1, sizeof(pixel), "cannot allocate a row of -1 pixels\n"},
        {INT_MAX, SIZE_MAX / 4, "cannot allocate a row of 2147483647 pixels\n"},
        // The round-up's edge.
        {1, largest, "out of memory for a row of 1 pixels\n"},
        {1, largest + 1, "cannot allocate a row of 1 pixels\n"},
        {1, SIZE_MAX - 3, "cannot allocate a row of 1 pixels\n"},
        {1, SIZE_MAX, "cannot allocate a row of 1 pixels\n"},
        // The product's edge: 64 of these are the largest row, and 65 pass
        // 2^64, which a product taken without care wraps to 2^58 - 65.
        {64, largest / 64, "out of memory for a row of 64 pixels\n"},
        {65, largest / 64, "cannot allocate a row of 65 pixels\n"},
        // A product of exactly SIZE_MAX, which the round-up would wrap.
        {255, SIZE_MAX / 255, "cannot allocate a row of 255 pixels\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure_of([&] { pm_freerow(pm_allocrow(c.count, c.size)); }), c.want)
            << c.count << " of " << c.size << " bytes";
    void* empty = pm_allocrow(0, sizeof(pixel));
    EXPECT_NE(empty, nullptr);
    pm_freerow(empty);
}

TEST(rows, start_on_a_cache_line)
{
    // The row loops run fastest so: their vector loads and stores never
    // straddle two lines.
    for (int count : {1, 3, 1000}) {
        void* row = pm_allocrow(count, sizeof(pixel));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(row) % 64, 0u) << count;
        pm_freerow(row);
    }
}
