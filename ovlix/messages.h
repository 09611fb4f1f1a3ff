// messages.h: every message the library prints, each written once, in one
// table. A failure's report is "program: " (once ppm_init has named the
// program), then what the message is about, then its text and a line feed;
// ovl_fail (report.cpp) puts them together. The manual's check, the fuzz
// targets' pattern of the reader's reports and the reference reader's
// expectations are all made from this table.
#ifndef OVLIX_MESSAGES_H
#define OVLIX_MESSAGES_H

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
enum class ovl_about { header, row, file, misuse_file, misuse_row, plain, usage, help };

// M(name, about, text) for each message; text is printf's format for the
// message's own arguments.
#define OVL_MESSAGES(M)                                                                         \
    M(empty_file, header, "empty file")                                                         \
    M(bad_magic, header, "not a portable-map image (bad magic number)")                         \
    M(header_end, header, "unexpected end of file in header")                                   \
    M(malformed_field, header, "malformed %s in header")                                        \
    M(comment_ends_raw_header, header, "comment where one whitespace byte must end the header") \
    M(size_too_large, header, "%s is too large")                                                \
    M(maxval_range, header, "maxval must be from 1 to %u")                                      \
    M(text_after, header, "text after %s in header")                                            \
    M(unknown_keyword_named, header, "unknown keyword in header: %s")                           \
    M(unknown_keyword, header, "unknown keyword in header")                                     \
    M(unknown_keyword_named_or_raster, header,                                                  \
      "unknown keyword in header: %s (ENDHDR may be missing)")                                  \
    M(unknown_keyword_or_raster, header, "unknown keyword in header (ENDHDR may be missing)")   \
    M(missing_endhdr, header, "missing ENDHDR in header")                                       \
    M(missing_field, header, "missing %s in header")                                            \
    M(repeated_field, header, "repeated %s in header")                                          \
    M(tuple_depth, header, "depth must be %d for tuple type %s")                                \
    M(tuple_unsupported, header, "tuple type %s is not supported")                              \
    M(depth_without_tuple, header, "depth must be 1 or 3 without a known tuple type")           \
    M(tuple_maxval, header, "maxval must be 1 for tuple type %s")                               \
    M(row_end, row, "unexpected end of file")                                                   \
    M(above_maxval, row, "sample above maxval %u")                                              \
    M(malformed_sample, row, "malformed sample")                                                \
    M(bitmap_pixel, row, "bitmap pixel must be 0 or 1")                                         \
    M(system_error, file, "%s")                                                                 \
    M(standard_input_once, file, "standard input can be read only once")                        \
    M(input_is_output, file, "input file is also the output")                                   \
    M(input_is_output_emptied, file,                                                            \
      "input file is also the output (the shell has already emptied it)")                       \
    M(read_other_image, misuse_row, "read with another image's width, maxval or format")        \
    M(read_past_end, misuse_file, "read past the last row")                                     \
    M(output_is_terminal, plain,                                                                \
      "standard output is a terminal: send the image to a file or a pipe")                      \
    M(row_too_large, plain, "cannot allocate a row of %d pixels")                               \
    M(row_out_of_memory, plain, "out of memory for a row of %d pixels")                         \
    M(output_failed, plain, "standard output: %s")                                              \
    M(exit_check_unavailable, plain, "cannot arrange the check of standard output at exit")     \
    M(usage, usage, "usage: %s")                                                                \
    M(try_help, usage, "Try '%s --help' for more information.\n")                               \
    M(help, help,                                                                               \
      "\n"                                                                                      \
      "An operand - is standard input, for one image at most. The output image\n"               \
      "goes to standard output: redirect it to a file or a pipe, never onto an\n"               \
      "input.\n")

enum class ovl_message {
#define OVL_MESSAGE_NAME(name, about, text) name,
    OVL_MESSAGES(OVL_MESSAGE_NAME)
#undef OVL_MESSAGE_NAME
};

struct ovl_message_form {
    ovl_about about;
    const char* text;
};

// The table, in the order of ovl_message.
constexpr ovl_message_form ovl_message_forms[] = {
#define OVL_MESSAGE_FORM(name, about, text) {ovl_about::about, text},
    OVL_MESSAGES(OVL_MESSAGE_FORM)
#undef OVL_MESSAGE_FORM
};

constexpr const ovl_message_form& ovl_form_of(ovl_message message)
{
    return ovl_message_forms[static_cast<int>(message)];
}

#endif
