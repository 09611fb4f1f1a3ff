// reference_reader.h: a second reader of portable-map images, for the fuzz
// targets only. It is written for being obviously right rather than fast:
// one byte at a time from a buffer in memory, one small function per rule
// of the format, no vector loads and no word-at-a-time parsing. read_fuzz
// requires the library to reach the same outcome on every input, so that a
// misreading in the library's fast paths that its own writer would repeat
// (and a round trip would therefore miss) still shows.
//
// It reads the first image of the bytes as the tool reads it: the same
// header record (width, height, maxval and format code, a bitmap on maxval
// 1), every pixel as three samples, and, for an input the tool refuses, the
// same report the library would print after "program: file: ".
#ifndef FUZZ_REFERENCE_READER_H
#define FUZZ_REFERENCE_READER_H

#include "ovlix/ppm.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct reference_image {
    // The header, valid once header_read is true.
    bool header_read = false;
    int cols = 0, rows = 0, format = 0;
    pixval maxval = 0;
    // False when the header was read but its size is past what the caller
    // allows; no row is read then.
    bool size_allowed = false;
    // The pixels of every row read in full, row after row.
    std::vector<pixel> pixels;
    // Empty when the image was read; otherwise the report, such as
    // "row 3: unexpected end of file", without the file name or line feed.
    std::string failure;
    // The row the failure is in, or -1 for a failure in the header.
    int failed_row = -1;
};

// Reads the first image of the size bytes at data. Once the header is
// read, allowed(cols, rows) decides whether the rows are read at all.
reference_image reference_read(const std::uint8_t* data, std::size_t size,
                               bool (*allowed)(int cols, int rows));

#endif
