// rows.cpp: allocation of pixel rows.
#include "internal.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

void* pm_allocrow(int count, std::size_t size)
{
    if (count < 0 || (size != 0 && std::size_t(count) > SIZE_MAX / size))
        pm_error("cannot allocate a row of %d pixels", count);
    // malloc(0) may return null, which would read as a failure.
    void* row = std::malloc(std::max<std::size_t>(std::size_t(count) * size, 1));
    if (!row)
        pm_error("out of memory for a row of %d pixels", count);
    return row;
}

void pm_freerow(void* row)
{
    std::free(row);
}
