// header.cpp: the magic number, width, height and maxval at an image's start.
#include "internal.h"

#include <climits>

namespace {

[[noreturn]] void header_end(pm_file* file)
{
    pm_error("%s: unexpected end of file in header", file->name.c_str());
}

// Skips whitespace and comments up to the next token's first byte.
int skip_to_token(pm_file* file)
{
    int c = ovl_skip_space(file);
    if (c == -1)
        header_end(file);
    return c;
}

// Reads one unsigned decimal number; one above limit stands for any larger
// value, which is never wrapped into range. What follows it must be
// whitespace, or a comment where comment_may_follow; a comment is left for
// the next token's whitespace, a whitespace byte is consumed.
long long read_number(pm_file* file, const char* what, long long limit, bool comment_may_follow)
{
    int c = skip_to_token(file);
    if (c < '0' || c > '9')
        pm_error("%s: malformed %s in header", file->name.c_str(), what);
    long long value = 0;
    for (; c >= '0' && c <= '9'; c = ovl_getc(file)) {
        // Saturate rather than wrap, so that 2^32 + 1 is never read as 1.
        if (value <= limit)
            value = value * 10 + (c - '0');
    }
    if (c == -1)
        header_end(file);
    if (!ovl_isspace(c) && (!comment_may_follow || c != '#'))
        pm_error("%s: malformed %s in header", file->name.c_str(), what);
    if (c == '#')
        --file->pos;
    return value > limit ? limit + 1 : value;
}

} // namespace

void ppm_readppminit(pm_file* file, int* cols, int* rows, pixval* maxval, int* format)
{
    int p = ovl_getc(file);
    if (p == -1)
        pm_error("%s: empty file", file->name.c_str());
    int digit = ovl_getc(file);
    int after = ovl_getc(file);
    if (after == -1 && p == 'P' && digit >= '1' && digit <= '6')
        header_end(file);
    if (p != 'P' || digit < '1' || digit > '6' || (!ovl_isspace(after) && after != '#'))
        pm_error("%s: not a portable-map image (bad magic number)", file->name.c_str());
    --file->pos; // whitespace or comment, skipped before the width
    file->plain = digit <= '3';
    file->format = (digit - '1') % 3 + 1;

    // A bitmap has no maxval; its height is the header's last token. The one
    // byte after the last token ends the header: in a raw image the next
    // byte is the raster's first, whatever it looks like. In a plain raster a
    // comment counts as whitespace, so one may follow the last token at once.
    bool bitmap = file->format == PBM_FORMAT;
    long long width = read_number(file, "width", INT_MAX, true);
    if (width > INT_MAX)
        pm_error("%s: width is too large", file->name.c_str());
    long long height = read_number(file, "height", INT_MAX, !bitmap || file->plain);
    if (height > INT_MAX)
        pm_error("%s: height is too large", file->name.c_str());
    long long top = bitmap ? 1 : read_number(file, "maxval", PPM_MAXMAXVAL, file->plain);
    if (top == 0 || top > PPM_MAXMAXVAL)
        pm_error("%s: maxval must be from 1 to %u", file->name.c_str(), PPM_MAXMAXVAL);
    file->cols = int(width);
    file->rows = int(height);
    file->maxval = pixval(top);
    file->row = 0;

    *cols = file->cols;
    *rows = file->rows;
    *maxval = file->maxval;
    *format = file->format;
}
