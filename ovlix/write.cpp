// write.cpp: pixmap output, raw (P6) or plain (P3).
#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Rows are encoded into this buffer a piece at a time, so that memory stays
// the same whatever the width.
constexpr std::size_t PIECE_PIXELS = 8192;
unsigned char piece[PIECE_PIXELS * 6];

void put(std::FILE* out, const void* bytes, std::size_t n)
{
    if (std::fwrite(bytes, 1, n, out) != n)
        pm_error("%s: %s", out == stdout ? "standard output" : "output", std::strerror(errno));
}

std::size_t encode_raw(const pixel* row, std::size_t n, pixval maxval, unsigned char* out)
{
    if (maxval < 256) {
        for (std::size_t i = 0; i < n; ++i) {
            out[3 * i] = static_cast<unsigned char>(row[i].r);
            out[3 * i + 1] = static_cast<unsigned char>(row[i].g);
            out[3 * i + 2] = static_cast<unsigned char>(row[i].b);
        }
        return 3 * n;
    }
    for (std::size_t i = 0; i < n; ++i) {
        pixval s[3] = {row[i].r, row[i].g, row[i].b};
        for (std::size_t c = 0; c < 3; ++c) {
            out[6 * i + 2 * c] = static_cast<unsigned char>(s[c] >> 8);
            out[6 * i + 2 * c + 1] = static_cast<unsigned char>(s[c]);
        }
    }
    return 6 * n;
}

// Plain samples are separated by blanks, with a line feed after each row and
// wherever a line would pass 70 characters.
void write_plain_row(std::FILE* out, const pixel* row, int cols)
{
    std::string line;
    for (int i = 0; i < cols; ++i) {
        for (pixval s : {row[i].r, row[i].g, row[i].b}) {
            std::string text = std::to_string(s);
            if (!line.empty() && line.size() + 1 + text.size() > 70) {
                line += '\n';
                put(out, line.data(), line.size());
                line.clear();
            }
            if (!line.empty())
                line += ' ';
            line += text;
        }
    }
    line += '\n';
    put(out, line.data(), line.size());
}

} // namespace

void ppm_writeppminit(std::FILE* out, int cols, int rows, pixval maxval, int forceplain)
{
    char header[64];
    int n = std::snprintf(header, sizeof header, "%s\n%d %d\n%u\n", forceplain ? "P3" : "P6",
                          cols, rows, maxval);
    put(out, header, std::size_t(n));
}

void ppm_writeppmrow(std::FILE* out, const pixel* row, int cols, pixval maxval, int forceplain)
{
    if (forceplain) {
        write_plain_row(out, row, cols);
        return;
    }
    for (std::size_t done = 0; done < std::size_t(std::max(cols, 0));) {
        std::size_t n = std::min(std::size_t(cols) - done, PIECE_PIXELS);
        put(out, piece, encode_raw(row + done, n, maxval, piece));
        done += n;
    }
}
