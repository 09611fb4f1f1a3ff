// write.cpp: pixmap output, raw (P6) or plain (P3), through the library's
// own output buffer.
#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Whether standard output is a terminal, or on Windows a console, where an
// image's bytes would only scramble the screen. GetConsoleMode succeeds on a
// console alone; _isatty is true for the NUL device as well.
bool standard_output_is_terminal()
{
    int fd = fileno(stdout);
    if (fd < 0)
        return false;
#if defined(_WIN32)
    DWORD mode;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
#else
    return isatty(fd) != 0;
#endif
}

} // namespace

// Rows are encoded straight into the thread's output buffer, not into a
// piece of memory that stdio would then copy. The buffer goes to its stream
// in one fwrite when it is full, after an image's last row, before another
// stream is written, and before a run ends (ovl_flush_output). Standard
// output gets no stdio buffer of its own (see ppm_writeppminit), so each of
// those fwrites is a single system call.

// Hands the pending bytes to their stream, or ends the run naming it.
void ovl_flush_or_fail(ovl_thread& here)
{
    std::FILE* out = here.output.out;
    if (ovl_flush_output(here))
        return;
    if (out == stdout)
        ovl_fail_on(nullptr, ovl_message::output_failed, std::strerror(errno));
    ovl_fail_on("output", ovl_message::write_failed, std::strerror(errno));
}

unsigned char* ovl_output_room(ovl_thread& here, std::FILE* out, std::size_t want)
{
    ovl_output& pending = here.output;
    if (pending.out != out || OVL_OUTPUT_SIZE - pending.len < want)
        ovl_flush_or_fail(here);
    if (!pending.bytes)
        pending.bytes = ovl_new_buffer(OVL_OUTPUT_SIZE);
    pending.out = out;
    pending.room_out = nullptr;
    return pending.bytes + pending.len;
}

namespace {

// Appends bytes of any length.
void put(ovl_thread& here, std::FILE* out, const char* bytes, std::size_t n)
{
    while (n > 0) {
        std::size_t k = std::min(n, OVL_OUTPUT_SIZE);
        std::memcpy(ovl_output_room(here, out, k), bytes, k);
        here.output.len += k;
        bytes += k;
        n -= k;
    }
}

// Samples below 256 take one byte each, others two, most significant first.
// The samples are taken in order through the row's bytes (see internal.h):
// one plain stream, where a loop over red, green and blue would be
// vectorised with shuffles.

VECTOR_CLONES void encode_raw8(const pixel* row, std::size_t n, unsigned char* out)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(row);
    for (std::size_t j = 0; j < 3 * n; ++j) {
        pixval s;
        std::memcpy(&s, bytes + j * sizeof s, sizeof s);
        out[j] = static_cast<unsigned char>(s);
    }
}

VECTOR_CLONES void encode_raw16(const pixel* row, std::size_t n, unsigned char* out)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(row);
    for (std::size_t j = 0; j < 3 * n; ++j) {
        pixval s;
        std::memcpy(&s, bytes + j * sizeof s, sizeof s);
        out[2 * j] = static_cast<unsigned char>(s >> 8);
        out[2 * j + 1] = static_cast<unsigned char>(s);
    }
}

// Encodes a raw row in as many pieces as the buffer's free space takes.
void write_raw_row(ovl_thread& here, std::FILE* out, const pixel* row, std::size_t cols,
                   pixval maxval)
{
    bool wide = maxval > 255;
    ovl_write_raw_pieces(
        here, out, cols, wide ? 6 : 3, [=](std::size_t done, std::size_t n, unsigned char* at) {
            wide ? encode_raw16(row + done, n, at) : encode_raw8(row + done, n, at);
        });
}

// Plain samples are separated by blanks, with a line feed after each row and
// wherever a line would pass 70 characters: count samples, sample(j) the
// j-th. The line is built in an array: nothing with a destructor may be
// alive when a failed write ends the run.
template <typename SampleAt>
void write_plain(ovl_thread& here, std::FILE* out, std::size_t count, SampleAt sample)
{
    constexpr std::size_t line_max = 70;
    char line[line_max + 16];
    std::size_t len = 0;
    for (std::size_t j = 0; j < count; ++j) {
        char text[16];
        int n = std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(sample(j)));
        std::size_t size = std::size_t(n);
        if (len > 0 && len + 1 + size > line_max) {
            line[len++] = '\n';
            put(here, out, line, len);
            len = 0;
        }
        if (len > 0)
            line[len++] = ' ';
        std::memcpy(line + len, text, size);
        len += size;
    }
    line[len++] = '\n';
    put(here, out, line, len);
}

} // namespace

void ovl_write_plain_samples(ovl_thread& here, std::FILE* out, const std::uint8_t* samples,
                             std::size_t count)
{
    write_plain(here, out, count, [=](std::size_t j) { return samples[j]; });
}

void ovl_write_plain_samples(ovl_thread& here, std::FILE* out, const std::uint16_t* samples,
                             std::size_t count)
{
    write_plain(here, out, count, [=](std::size_t j) { return samples[j]; });
}

// An image whose last row has been written is handed to its stream whole.
// Only the latest header's image is counted; the rows of an image another
// header has since begun are handed over as they come.
void ovl_row_written(ovl_thread& here, std::FILE* out)
{
    ovl_output& pending = here.output;
    if (out != pending.image_out || --pending.rows_left <= 0)
        ovl_flush_or_fail(here);
}

namespace {

void write_header(std::FILE* out, int cols, int rows, pixval maxval, int forceplain)
{
    // Refused before the first byte, so that the terminal shows the reason
    // and nothing else.
    if (out == stdout && standard_output_is_terminal())
        ovl_fail_on(nullptr, ovl_message::output_is_terminal);
    // Standard output gets no stdio buffer: the library's own holds many
    // rows, and a second would only copy them. The header is the stream's
    // first output, so its buffering may still be changed here.
    if (out == stdout && !ovl_process_state.stdout_unbuffered.exchange(true)) {
        // It fails only for a bad mode; stdout would then stay buffered,
        // which costs a copy but writes the same bytes.
        std::setvbuf(stdout, nullptr, _IONBF, 0); // NOLINT(cert-err33-c): see above
    }
    char header[64];
    int n = std::snprintf(header, sizeof header, "%s\n%d %d\n%u\n", forceplain ? "P3" : "P6", cols,
                          rows, maxval);
    ovl_thread& here = ovl_here();
    put(here, out, header, std::size_t(n));
    ovl_output& pending = here.output;
    pending.image_out = out;
    pending.rows_left = rows;
    // A raw image without rows or columns is its header alone; plain rows
    // of width 0 are still line feeds.
    if (rows <= 0 || (cols <= 0 && !forceplain))
        ovl_flush_or_fail(here);
}

void write_row(std::FILE* out, const pixel* row, int cols, pixval maxval, int forceplain)
{
    ovl_thread& here = ovl_here();
    if (forceplain)
        write_plain(here, out, 3 * std::size_t(std::max(cols, 0)), [=](std::size_t j) {
            const pixel& p = row[j / 3];
            return j % 3 == 0 ? p.r : j % 3 == 1 ? p.g : p.b;
        });
    else
        write_raw_row(here, out, row, std::size_t(std::max(cols, 0)), maxval);
    ovl_row_written(here, out);
}

} // namespace

int ovlix_writeinit(FILE* out, int cols, int rows, pixval maxval, int forceplain)
{
    return ovl_returning([&] { write_header(out, cols, rows, maxval, forceplain); });
}

void ppm_writeppminit(std::FILE* out, int cols, int rows, pixval maxval, int forceplain)
{
    ovl_or_exit(ovlix_writeinit(out, cols, rows, maxval, forceplain));
}

int ovlix_writerow(FILE* out, const pixel* row, int cols, pixval maxval, int forceplain)
{
    return ovl_returning([&] { write_row(out, row, cols, maxval, forceplain); });
}

void ppm_writeppmrow(std::FILE* out, const pixel* row, int cols, pixval maxval, int forceplain)
{
    ovl_or_exit(ovlix_writerow(out, row, cols, maxval, forceplain));
}
