// ovlix_testing.h: what the library's tests, fuzzers and micro-benchmarks see
// inside the library, which no program needs; the build gives this header to
// them alone. Everything else they do through ovlix/ppm.h.
#ifndef OVLIX_TESTING_H
#define OVLIX_TESTING_H

#include "../messages.h"
#include "ovlix/ppm.h"

#include <cstddef>
#include <string>

// The streams and rows this thread holds, handed out and not yet released
// (see ppm.h): only these counts show what pm_endrun and ppm_init release.
std::size_t ovlix_held_files();
std::size_t ovlix_held_rows();

// Ends the thread's run (pm_endrun) and forgets it, leaving the thread as
// one that never called ppm_init, so that a test that called ppm_init
// leaves the next test as it found it. The handler and the rest of the
// process's part stay.
void ovlix_forget_run();

// The micro-benchmarks time the row loops and the output buffer without a
// system call, which the public interface cannot: a stream over size bytes
// of raster in memory, as a file whose raster the read buffer already holds,
// with the header that cols, rows and maxval, the format code, the samples a
// pixel holds in the file (depth) and plain or raw text would have said.
// Reading past the bytes reaches the end of an empty file. The bytes stay the
// caller's, and must outlive the stream.
pm_file* ovlix_memory_stream(unsigned char* bytes, std::size_t size, int cols, int rows,
                             pixval maxval, int format, int depth, bool plain);

// The plain samples of the stream that the fast parser of plain rows left to
// the slower one, which takes any sample but one byte at a time: a
// well-formed sample goes the slow way only near the end of the data read.
std::size_t ovlix_slow_plain_samples(const pm_file* file);

// Starts the stream's raster again once every row has been read.
void ovlix_rewind_at_end(pm_file* file);

// Releases a stream from ovlix_memory_stream.
void ovlix_close_memory_stream(pm_file* file);

// Hands the output buffer's pending bytes to their stream, for an image the
// benchmark leaves unfinished. Returns false when the stream refuses them.
bool ovlix_flush_output();

// The library's table of messages (messages.h) is read by the fuzz targets,
// whose pattern of the reader's reports and whose reference reader's
// expectations are made from it, so that a message's words stand once. This
// is a message as the library reports it after a file's name: "row N: "
// first for a message about a row, then the text with the message's own
// arguments written in, which must be of the types its format says.
std::string ovlix_message_text(int row, ovl_message message, ...);

#endif
