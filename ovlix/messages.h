// messages.h: every message the library prints, each written once, in one
// table, with the kind of failure it reports (ppm.h's enum pm_failure),
// which the handler is given beside the text. A failure's report is
// "program: " (once ppm_init has named the program), then what the message
// is about, then its text and a line feed; ovl_fail (report.cpp) puts them
// together. The manual's check, the fuzz targets' pattern of the reader's
// reports and the reference reader's expectations are all made from this
// table.
#ifndef OVLIX_MESSAGES_H
#define OVLIX_MESSAGES_H

#include "ovlix/ppm.h"

// What a message is about, which says what comes before its text:
//   header       a refused header: "file: "
//   row          a refused row: "file: row N: "
//   file         opening, reading or writing a file: "file: "
//   misuse_file  a caller breaking the library's rules: "file: "
//   misuse_row   the same, in a row: "file: row N: "
//   plain        nothing
//   usage        the usage and its last line (see pm_usage), which carry
//                the program's name in their text
//   help         what --help adds after the usage
//   version      the answers to --version, whole
enum class ovl_about { header, row, file, misuse_file, misuse_row, plain, usage, help, version };

// M(name, about, failure, text) for each message; failure is the PM_FAIL_
// code's last part, and text is printf's format for the message's own
// arguments.
#define OVL_MESSAGES(M)                                                                            \
    M(empty_file, header, END_OF_FILE, "empty file")                                               \
    M(bad_magic, header, BAD_HEADER, "not a portable-map image (bad magic number)")                \
    M(header_end, header, END_OF_FILE, "unexpected end of file in header")                         \
    M(malformed_field, header, BAD_HEADER, "malformed %s in header")                               \
    M(comment_ends_raw_header, header, BAD_HEADER,                                                 \
      "comment where one whitespace byte must end the header")                                     \
    M(size_too_large, header, UNSUPPORTED, "%s is too large")                                      \
    M(maxval_range, header, BAD_HEADER, "maxval must be from 1 to %u")                             \
    M(text_after, header, BAD_HEADER, "text after %s in header")                                   \
    M(unknown_keyword_named, header, BAD_HEADER, "unknown keyword in header: %s")                  \
    M(unknown_keyword, header, BAD_HEADER, "unknown keyword in header")                            \
    M(unknown_keyword_named_or_raster, header, BAD_HEADER,                                         \
      "unknown keyword in header: %s (ENDHDR may be missing)")                                     \
    M(unknown_keyword_or_raster, header, BAD_HEADER,                                               \
      "unknown keyword in header (ENDHDR may be missing)")                                         \
    M(missing_endhdr, header, BAD_HEADER, "missing ENDHDR in header")                              \
    M(missing_field, header, BAD_HEADER, "missing %s in header")                                   \
    M(repeated_field, header, BAD_HEADER, "repeated %s in header")                                 \
    M(tuple_depth, header, BAD_HEADER, "depth must be %d for tuple type %s")                       \
    M(tuple_unsupported, header, UNSUPPORTED, "tuple type %s is not supported")                    \
    M(depth_without_tuple, header, UNSUPPORTED, "depth must be 1 or 3 without a known tuple type") \
    M(tuple_maxval, header, BAD_HEADER, "maxval must be 1 for tuple type %s")                      \
    M(row_end, row, END_OF_FILE, "unexpected end of file")                                         \
    M(above_maxval, row, ABOVE_MAXVAL, "sample above maxval %u")                                   \
    M(malformed_sample, row, BAD_SAMPLE, "malformed sample")                                       \
    M(bitmap_pixel, row, BAD_SAMPLE, "bitmap pixel must be 0 or 1")                                \
    M(open_failed, file, OPEN, "%s")                                                               \
    M(read_failed, file, READ, "%s")                                                               \
    M(write_failed, file, WRITE, "%s")                                                             \
    M(standard_input_once, file, INPUT_REFUSED, "standard input can be read only once")            \
    M(input_is_output, file, INPUT_REFUSED, "input file is also the output")                       \
    M(input_is_output_emptied, file, INPUT_REFUSED,                                                \
      "input file is also the output (the shell has already emptied it)")                          \
    M(read_other_image, misuse_row, MISUSE, "read with another image's width, maxval or format")   \
    M(read_past_end, misuse_file, MISUSE, "read past the last row")                                \
    M(read_after_failure, misuse_file, MISUSE, "read after a failed read")                         \
    M(row_without_room, misuse_file, MISUSE, "row written in place without its room")              \
    M(output_is_terminal, plain, OUTPUT_TERMINAL,                                                  \
      "standard output is a terminal: send the image to a file or a pipe")                         \
    M(row_too_large, plain, OUT_OF_MEMORY, "cannot allocate a row of %d pixels")                   \
    M(row_out_of_memory, plain, OUT_OF_MEMORY, "out of memory for a row of %d pixels")             \
    M(output_failed, plain, WRITE, "standard output: %s")                                          \
    M(out_of_memory, plain, OUT_OF_MEMORY, "out of memory")                                        \
    M(library_fault, plain, SYSTEM, "unexpected failure in the library")                           \
    M(exit_check_unavailable, plain, SYSTEM,                                                       \
      "cannot arrange the check of standard output at exit")                                       \
    M(usage, usage, USAGE, "usage: %s")                                                            \
    M(try_help, usage, USAGE, "Try '%s --help' for more information.\n")                           \
    M(version, version, NONE, "%s%s\n")                                                            \
    M(library_version_of, version, NONE, "%s uses the ovlix library %s\n")                         \
    M(library_version, version, NONE, "the ovlix library %s\n")                                    \
    M(help, help, NONE, "\n%s")

enum class ovl_message {
#define OVL_MESSAGE_NAME(name, about, failure, text) name,
    OVL_MESSAGES(OVL_MESSAGE_NAME)
#undef OVL_MESSAGE_NAME
};

struct ovl_message_form {
    ovl_about about;
    int failure;
    const char* text;
};

// The table, in the order of ovl_message.
constexpr ovl_message_form ovl_message_forms[] = {
#define OVL_MESSAGE_FORM(name, about, failure, text) {ovl_about::about, PM_FAIL_##failure, text},
    OVL_MESSAGES(OVL_MESSAGE_FORM)
#undef OVL_MESSAGE_FORM
};

constexpr const ovl_message_form& ovl_form_of(ovl_message message)
{
    return ovl_message_forms[static_cast<int>(message)];
}

#endif
