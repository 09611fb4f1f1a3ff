// refusals.h: the inputs the reader refuses, one table for two tests. The
// library's test (read_test.cpp) reads each in process, as the tool does;
// the binary's test (io_test.cpp) runs the tool on each, as
// `fadeblend 0 FILE FILE`. Both check the report and what comes out before
// it. A new refusal is a row here, and is then tested both ways.
#ifndef TESTS_REFUSALS_H
#define TESTS_REFUSALS_H

#include "image_bytes.h"

#include <string>
#include <vector>

// Where a file is refused, which each row says: it decides what the tool
// writes before the report and how the tests read the file.
enum class fails {
    // In the header, for the bytes up to the point where it fails, whatever
    // follows them: nothing is written, and both tests read the file as it
    // is and again with after_a_refused_header appended, and expect the same
    // report from both.
    in_header,
    // In a header that the end of the file cuts short: nothing is written,
    // and the file is read only as it is, since bytes appended there would
    // be read. Among these, a P7 header that gives every field and ends
    // where a line, ENDHDR's, should begin.
    in_short_header,
    // In a row: the raw pixmap header and the rows before the failing one
    // are written, as they were read (out).
    in_row,
};

struct refusal {
    const char* what;
    fails where;
    std::string bytes; // the file
    std::string report; // the message after "fadeblend: FILE: "
    // What the tool blending the file with itself at factor 0 writes before
    // the report, for a row that fails in a row; nothing otherwise.
    std::string out = "";
};

inline const std::string after_a_refused_header = "abc";

// What is wrong with a row of the table itself, or "": a file refused in a
// row has had at least its header written, and one refused in its header
// nothing.
inline std::string mistake_in(const refusal& c)
{
    if (c.where == fails::in_row && c.out.empty())
        return "fails in a row, but its expected output is missing: the raw pixmap header "
               "and the rows read whole before the failing one";
    if (c.where != fails::in_row && !c.out.empty())
        return "fails in its header, where nothing is written, but gives an expected output";
    return "";
}

// The files a test reads for a row: the row's bytes, and for a header that is
// refused the same bytes with a raster after them.
inline std::vector<std::string> files_of(const refusal& c)
{
    if (c.where == fails::in_header)
        return {c.bytes, c.bytes + after_a_refused_header};
    return {c.bytes};
}

// A plain raster larger than the read buffer and one sample short, whose
// last sample has eight digits and ends the file. The fast parser takes a
// sample of at most seven digits, ended within the eight bytes it looks at;
// the byte after these eight lies past the end of the data, where the buffer
// still holds a byte of its previous fill.
inline std::string eight_digits_at_the_end()
{
    std::string bytes = "P2 63001 1 65535\n";
    for (int i = 0; i < 60000; ++i)
        bytes += "1 ";
    for (int i = 0; i < 3000; ++i)
        bytes += i == 0 ? "00000005" : " 00000005";
    return bytes;
}

inline const std::vector<refusal> refusals = {
    // Inputs that end too soon: in the magic number or the header, ...
    {"empty file", fails::in_short_header, "", "empty file"},
    {"inside the magic number", fails::in_header, "P",
     "not a portable-map image (bad magic number)"},
    {"after the magic number", fails::in_short_header, "P6", "unexpected end of file in header"},
    {"P1 alone", fails::in_short_header, "P1", "unexpected end of file in header"},
    {"P2 alone", fails::in_short_header, "P2", "unexpected end of file in header"},
    {"P3 alone", fails::in_short_header, "P3", "unexpected end of file in header"},
    {"P4 alone", fails::in_short_header, "P4", "unexpected end of file in header"},
    {"P5 alone", fails::in_short_header, "P5", "unexpected end of file in header"},
    {"P7 alone", fails::in_short_header, "P7", "unexpected end of file in header"},
    {"after the width", fails::in_short_header, "P6 2", "unexpected end of file in header"},
    {"after a width of 1", fails::in_short_header, "P6 1", "unexpected end of file in header"},
    {"after the height", fails::in_short_header, "P6 2 2", "unexpected end of file in header"},
    {"after a bitmap's height", fails::in_short_header, "P4 2 2",
     "unexpected end of file in header"},
    {"after the maxval", fails::in_short_header, "P6 2 2 255", "unexpected end of file in header"},
    {"after a maxval of 255", fails::in_short_header, "P6 1 1 255",
     "unexpected end of file in header"},
    {"inside a comment", fails::in_short_header, "P6 2 2 # a comment",
     "unexpected end of file in header"},
    {"inside a comment where the maxval goes", fails::in_short_header, "P6 1 1 # no end",
     "unexpected end of file in header"},
    {"header of blanks and comments only", fails::in_short_header, "P6 \n\t# one\n# two\n",
     "unexpected end of file in header"},
    {"P7 header without ENDHDR", fails::in_short_header,
     "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n", "missing ENDHDR in header"},
    {"P7 header ending before ENDHDR", fails::in_short_header,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", "missing ENDHDR in header"},
    {"P7 header in ENDHDR's line", fails::in_short_header,
     "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR", "unexpected end of file in header"},
    {"P7 header ending in ENDHDR without a line feed", fails::in_short_header,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR", "unexpected end of file in header"},
    {"P7 ENDHDR in a comment", fails::in_short_header,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n# ENDHDR\n", "missing ENDHDR in header"},
    {"P7 ENDHDR in a comment at the end", fails::in_header,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n# ENDHDR", "missing ENDHDR in header"},
    {"P7 header inside a comment", fails::in_short_header, "P7\nWIDTH 2\n# ENDHDR",
     "unexpected end of file in header"},
    {"P7 header ending in a keyword", fails::in_short_header, "P7\nWIDTH",
     "unexpected end of file in header"},
    {"P7 header inside a keyword", fails::in_short_header, "P7\nWIDTH 2\nHEIG",
     "unexpected end of file in header"},
    {"P7 header ending inside HEIGHT", fails::in_short_header, "P7\nWIDTH 1\nHEIG",
     "unexpected end of file in header"},
    {"P7 header inside a value", fails::in_short_header, "P7\nWIDTH 2\nHEIGHT 1",
     "unexpected end of file in header"},
    {"P7 header ending inside a number", fails::in_short_header, "P7\nWIDTH 12",
     "unexpected end of file in header"},
    {"P7 header ending in a tuple type", fails::in_short_header, "P7\nWIDTH 1\nTUPLTYPE RGB",
     "unexpected end of file in header"},
    // ... or in the raster.
    {"before any row", fails::in_row, "P6 2 2 255\n", "row 0: unexpected end of file",
     "P6\n2 2\n255\n"},
    {"at a row boundary", fails::in_row, "P6 2 2 255\nabcdef", "row 1: unexpected end of file",
     "P6\n2 2\n255\nabcdef"},
    {"in the middle of a row", fails::in_row, "P6 2 2 255\nabcdefghi",
     "row 1: unexpected end of file", "P6\n2 2\n255\nabcdef"},
    {"inside a 16-bit sample", fails::in_row, BYTES("P5 2 1 65535\n\x01\x02\x03"),
     "row 0: unexpected end of file", "P6\n2 1\n65535\n"},
    {"maxval 256: one and a half samples", fails::in_row, BYTES("P6 1 1 256\n\x00\x01\x00"),
     "row 0: unexpected end of file", "P6\n1 1\n256\n"},
    // 256 takes two bytes a sample, so two bytes are one sample, not two.
    {"maxval 256 with one byte a sample", fails::in_row, BYTES("P5 2 1 256\n\x00\x01"),
     "row 0: unexpected end of file", "P6\n2 1\n256\n"},
    {"plain samples", fails::in_row, "P3 2 1 255\n1 2 3 4", "row 0: unexpected end of file",
     "P6\n2 1\n255\n"},
    {"plain pixmap second row short", fails::in_row, "P3 1 2 9\n1 2 3 4 5",
     "row 1: unexpected end of file", "P6\n1 2\n9\n\x01\x02\x03"},
    {"plain sample inside a comment", fails::in_row, "P2 2 1 9\n1 # 2\n",
     "row 0: unexpected end of file", "P6\n2 1\n9\n"},
    {"plain sample hidden in a comment at the end", fails::in_row, "P2 2 1 9\n1 # 2",
     "row 0: unexpected end of file", "P6\n2 1\n9\n"},
    {"plain sample of eight digits ending a raster larger than the buffer", fails::in_row,
     eight_digits_at_the_end(), "row 0: unexpected end of file", "P6\n63001 1\n65535\n"},
    {"raw bitmap row", fails::in_row, BYTES("P4 9 2\n\x80\x00"), "row 1: unexpected end of file",
     BYTES("P6\n9 2\n1\n\0\0\0\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1")},
    {"raw bitmap row of 9 pixels in one byte", fails::in_row, "P4 9 2\n\xff",
     "row 0: unexpected end of file", "P6\n9 2\n1\n"},
    {"plain bitmap", fails::in_row, "P1 3 2 101", "row 1: unexpected end of file",
     BYTES("P6\n3 2\n1\n\0\0\0\1\1\1\0\0\0")},
    {"plain bitmap of one row short", fails::in_row, "P1 3 1 1 0", "row 0: unexpected end of file",
     "P6\n3 1\n1\n"},
    // The alpha sample of the rows written is dropped.
    {"P7 RGB_ALPHA row", fails::in_row, pam_header(2, 2, 4, 255, "RGB_ALPHA") + "abcdefghijk",
     "row 1: unexpected end of file", "P6\n2 2\n255\nabcefg"},
    {"P7 16-bit GRAYSCALE_ALPHA sample", fails::in_row,
     pam_header(1, 2, 2, 65535, "GRAYSCALE_ALPHA") + "ab", "row 0: unexpected end of file",
     "P6\n1 2\n65535\n"},
    {"P7 GRAYSCALE_ALPHA 16-bit, one and a half samples", fails::in_row,
     pam_header(1, 1, 2, 256, "GRAYSCALE_ALPHA") + BYTES("\x00\x01\x00"),
     "row 0: unexpected end of file", "P6\n1 1\n256\n"},
    {"P7 BLACKANDWHITE row", fails::in_row,
     pam_header(3, 2, 1, 1, "BLACKANDWHITE") + BYTES("\1\0\1\0"), "row 1: unexpected end of file",
     BYTES("P6\n3 2\n1\n\1\1\1\0\0\0\1\1\1")},

    // Magic numbers the reader does not know.
    {"P0", fails::in_header, "P0 1 1 255\n", "not a portable-map image (bad magic number)"},
    {"P0 alone", fails::in_header, "P0", "not a portable-map image (bad magic number)"},
    {"P8", fails::in_header, "P8 1 1 255\n", "not a portable-map image (bad magic number)"},
    {"lower-case p", fails::in_header, "p6 1 1 255\n",
     "not a portable-map image (bad magic number)"},
    {"letter after the magic", fails::in_header, "P6x 1 1 255\n",
     "not a portable-map image (bad magic number)"},
    {"digit after the magic", fails::in_header, "P61 1 255\n",
     "not a portable-map image (bad magic number)"},
    {"NUL after the magic", fails::in_header, BYTES("P6\0 1 1 255\n"),
     "not a portable-map image (bad magic number)"},
    {"whitespace before the magic number", fails::in_header, " P6 1 1 255\n",
     "not a portable-map image (bad magic number)"},
    {"line feed before P7", fails::in_header, "\n" + pam_header(1, 1, 3, 255, "RGB"),
     "not a portable-map image (bad magic number)"},
    {"P7 followed by a letter", fails::in_header, "P7x\nWIDTH 1\n",
     "not a portable-map image (bad magic number)"},
    {"a PNG signature", fails::in_header, BYTES("\x89PNG\r\n\x1a\n"),
     "not a portable-map image (bad magic number)"},
    // P7 is a line of its own.
    {"P7 header on one line", fails::in_header, "P7 1 1 255\n", "text after P7 in header"},
    {"P7 and a keyword on one line", fails::in_header,
     "P7 WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n", "text after P7 in header"},
    {"P7 and a comment", fails::in_header, "P7 # by hand\nWIDTH 1\n", "text after P7 in header"},
    {"P7 run into a comment", fails::in_header, "P7#c\n", "text after P7 in header"},

    // Numbers in headers that are not plain decimals, or out of range.
    {"plus sign before the width", fails::in_header, "P6 +1 1 255\n", "malformed width in header"},
    {"minus sign before the height", fails::in_header, "P6 1 -1 255\n",
     "malformed height in header"},
    {"hexadecimal width 0x1", fails::in_header, "P6 0x1 1 255\n", "malformed width in header"},
    {"hexadecimal width 0x10", fails::in_header, "P6 0x10 1 255\n", "malformed width in header"},
    {"exponent in the maxval", fails::in_header, "P6 1 1 2e2\n", "malformed maxval in header"},
    {"fraction in the width", fails::in_header, "P6 1.0 1 255\n", "malformed width in header"},
    {"fraction in the height", fails::in_header, "P6 1 1.0 255\n", "malformed height in header"},
    {"empty token between separators", fails::in_header, "P6 1 , 255\n",
     "malformed height in header"},
    {"number run into a letter", fails::in_header, "P2 1 1 9x 1", "malformed maxval in header"},
    // A raw header's last number ends it with one whitespace byte.
    {"comment right after a raw maxval", fails::in_header, "P6 1 1 255#c\n",
     "comment where one whitespace byte must end the header"},
    {"comment right after a raw maxval on lines", fails::in_header, "P6\n2 1\n255#c\n",
     "comment where one whitespace byte must end the header"},
    {"comment right after a raw graymap's maxval", fails::in_header, "P5 1 1 255#c\n",
     "comment where one whitespace byte must end the header"},
    {"comment right after a raw bitmap's height", fails::in_header, "P4 1 1#c\n",
     "comment where one whitespace byte must end the header"},
    {"comment right after the height of a raw bitmap 8 wide", fails::in_header, "P4 8 1#c\n",
     "comment where one whitespace byte must end the header"},
    {"comment right after a raw maxval of 0", fails::in_header, "P6 1 1 0#c\n",
     "comment where one whitespace byte must end the header"},
    {"20-digit width", fails::in_header, "P6 99999999999999999999 1 255\n", "width is too large"},
    {"20-digit height", fails::in_header, "P6 1 99999999999999999999 255\n", "height is too large"},
    {"width 2^31", fails::in_header, "P6 2147483648 1 255\n", "width is too large"},
    {"height 2^32", fails::in_header, "P6 1 4294967296 255\n", "height is too large"},
    {"height 2^32 + 1", fails::in_header, "P6 1 4294967297 255\n", "height is too large"},
    {"maxval 0", fails::in_header, "P6 1 1 0\n", "maxval must be from 1 to 65535"},
    {"maxval 65536", fails::in_header, "P6 1 1 65536\n", "maxval must be from 1 to 65535"},
    {"maxval of 11 digits", fails::in_header, "P6 1 1 99999999999\n",
     "maxval must be from 1 to 65535"},
    {"P7 plus sign", fails::in_header, "P7\nWIDTH +1\n", "malformed width in header"},
    {"P7 minus sign", fails::in_header, "P7\nHEIGHT -1\n", "malformed height in header"},
    {"P7 fractional depth", fails::in_header, "P7\nDEPTH 3.0\n", "malformed depth in header"},
    {"P7 fractional maxval", fails::in_header, "P7\nMAXVAL 2.5\n", "malformed maxval in header"},
    {"P7 hexadecimal depth", fails::in_header, "P7\nDEPTH 0x3\n", "malformed depth in header"},
    {"P7 hexadecimal maxval", fails::in_header, "P7\nMAXVAL 0xff\n", "malformed maxval in header"},
    {"P7 maxval with an exponent", fails::in_header, "P7\nMAXVAL 1e3\n",
     "malformed maxval in header"},
    {"P7 WIDTH without a value", fails::in_header, "P7\nWIDTH\n", "malformed width in header"},
    {"P7 width of two numbers", fails::in_header, "P7\nWIDTH 1 1\n", "malformed width in header"},
    {"P7 depth of two numbers", fails::in_header, "P7\nDEPTH 3 4\n", "malformed depth in header"},
    {"P7 comment after a number", fails::in_header, "P7\nWIDTH 1 # one\n",
     "malformed width in header"},
    {"P7 width 2^31", fails::in_header, "P7\nWIDTH 2147483648\n", "width is too large"},
    {"P7 20-digit height", fails::in_header, "P7\nHEIGHT 99999999999999999999\n",
     "height is too large"},
    {"P7 maxval 0", fails::in_header, "P7\nMAXVAL 0\n", "maxval must be from 1 to 65535"},
    {"P7 maxval 65536", fails::in_header, "P7\nMAXVAL 65536\n", "maxval must be from 1 to 65535"},
    {"P7 maxval 2^32 + 1", fails::in_header, "P7\nMAXVAL 4294967297\n",
     "maxval must be from 1 to 65535"},

    // P7 headers that do not say what the raster is. A report names a keyword
    // or a tuple type of printable ASCII only, its first 32 bytes and "..."
    // after them: some of these hold escape sequences that would act on a
    // terminal.
    {"P7 without WIDTH", fails::in_header, "P7\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n",
     "missing width in header"},
    {"P7 without WIDTH, of depth 1", fails::in_header,
     "P7\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n", "missing width in header"},
    {"P7 without HEIGHT", fails::in_header, "P7\nWIDTH 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n",
     "missing height in header"},
    {"P7 without HEIGHT, of depth 1", fails::in_header,
     "P7\nWIDTH 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n", "missing height in header"},
    {"P7 without DEPTH", fails::in_header,
     "P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", "missing depth in header"},
    {"P7 GRAYSCALE without DEPTH", fails::in_header,
     "P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n", "missing depth in header"},
    {"P7 without MAXVAL", fails::in_header, "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nENDHDR\n",
     "missing maxval in header"},
    {"P7 without MAXVAL, of depth 1", fails::in_header, "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nENDHDR\n",
     "missing maxval in header"},
    {"P7 with two WIDTHs", fails::in_header, "P7\nWIDTH 1\nWIDTH 1\n", "repeated width in header"},
    {"P7 with two HEIGHTs", fails::in_header, "P7\nHEIGHT 1\nWIDTH 1\nHEIGHT 1\n",
     "repeated height in header"},
    {"P7 with two DEPTHs", fails::in_header, "P7\nDEPTH 3\nDEPTH 3\n", "repeated depth in header"},
    {"P7 with two MAXVALs", fails::in_header, "P7\nMAXVAL 9\nDEPTH 1\nMAXVAL 9\n",
     "repeated maxval in header"},
    // A field given as 0 is given all the same.
    {"P7 WIDTH 0, then WIDTH 1", fails::in_header, "P7\nWIDTH 0\nWIDTH 1\n",
     "repeated width in header"},
    {"P7 HEIGHT 0, then HEIGHT 1", fails::in_header, "P7\nHEIGHT 0\nHEIGHT 1\n",
     "repeated height in header"},
    {"P7 DEPTH 0, then DEPTH 3", fails::in_header, "P7\nDEPTH 0\nDEPTH 3\n",
     "repeated depth in header"},
    {"P7 lower-case keyword", fails::in_header, "P7\nwidth 1\n",
     "unknown keyword in header: width"},
    {"P7 COMMENT keyword", fails::in_header, "P7\nWIDTH 1\nCOMMENT made by hand\n",
     "unknown keyword in header: COMMENT"},
    {"P7 TUPLTYPES", fails::in_header, "P7\nTUPLTYPES RGB\n",
     "unknown keyword in header: TUPLTYPES"},
    {"P7 TUPLETYPE", fails::in_header,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLETYPE RGB\nENDHDR\n",
     "unknown keyword in header: TUPLETYPE (ENDHDR may be missing)"},
    // ~ is the last printable byte.
    {"P7 keyword holding ~", fails::in_header, "P7\nA~B 1\n", "unknown keyword in header: A~B"},
    {"P7 keyword of 32 bytes", fails::in_header, "P7\nABCDEFGHIJKLMNOPQRSTUVWXYZ012345 1\n",
     "unknown keyword in header: ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
    {"P7 keyword of 33 bytes", fails::in_header, "P7\nABCDEFGHIJKLMNOPQRSTUVWXYZ0123456 1\n",
     "unknown keyword in header: ABCDEFGHIJKLMNOPQRSTUVWXYZ012345..."},
    // Past 8 bytes a word is no keyword, even where the file ends.
    {"P7 word of 9 bytes of no text at the end", fails::in_header,
     "P7\nWIDTH 1\n\x01"
     "BCDEFGHI",
     "unknown keyword in header"},
    {"P7 word of 8 bytes of no text at the end", fails::in_short_header,
     "P7\nWIDTH 1\n\x01"
     "BCDEFGH",
     "unexpected end of file in header"},
    {"P7 keyword with a byte above ASCII", fails::in_header, "P7\nWIDTH\xe9 1\n",
     "unknown keyword in header"},
    {"P7 keyword of escape codes", fails::in_header, "P7\n\x1b[2J\x1b]0;x\x07 1\n",
     "unknown keyword in header"},
    {"P7 keyword of an escape code", fails::in_header, "P7\n\x1b]0;owned\x07 1\n",
     "unknown keyword in header"},
    {"P7 keyword with a NUL", fails::in_header, BYTES("P7\nWIDTH\0 1\n"),
     "unknown keyword in header"},
    {"P7 ENDHDR run into a letter", fails::in_header,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDRA\n",
     "unknown keyword in header: ENDHDRA (ENDHDR may be missing)"},
    {"P7 ENDHDR followed by a NUL", fails::in_header,
     BYTES("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\0\n"),
     "unknown keyword in header (ENDHDR may be missing)"},
    // A line that begins with no text, after every field, is the raster.
    {"P7 raster where ENDHDR should be", fails::in_header,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n" + BYTES("\x01\x02\x03"),
     "missing ENDHDR in header"},
    {"P7 raster of a line feed where ENDHDR should be", fails::in_header,
     "P7\nWIDTH 1\nHEIGHT 3\nDEPTH 1\nMAXVAL 255\n" + BYTES("\x80\n\x02"),
     "missing ENDHDR in header"},
    // DEL (0x7F) is no text: a word it begins is the raster's, and one
    // where it follows a letter is a keyword's start, cut short.
    {"P7 raster of DEL where ENDHDR should be", fails::in_short_header,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n\x7f", "missing ENDHDR in header"},
    {"P7 raster of DEL and text longer than a keyword where ENDHDR should be", fails::in_header,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n\x7f"
     "ABCDEFGHI\n",
     "missing ENDHDR in header"},
    {"P7 a letter and DEL where ENDHDR should be", fails::in_short_header,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nA\x7f", "unexpected end of file in header"},
    {"P7 raster of text where ENDHDR should be", fails::in_short_header,
     "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nabc", "unexpected end of file in header"},
    {"P7 raster of text longer than a keyword where ENDHDR should be", fails::in_header,
     "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nabcdefghi\n",
     "unknown keyword in header: abcdefghi (ENDHDR may be missing)"},
    {"P7 bytes of no text before every field", fails::in_header,
     BYTES("P7\nWIDTH 1\nHEIGHT 1\n\x01\x02\x03 1\n"), "unknown keyword in header"},
    {"P7 text after ENDHDR", fails::in_header,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR \x1b[2J\n",
     "text after ENDHDR in header"},
    {"P7 text after ENDHDR and a blank", fails::in_header,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR A\n", "text after ENDHDR in header"},
    {"P7 RGB of depth 4", fails::in_header, pam_header(1, 1, 4, 255, "RGB"),
     "depth must be 3 for tuple type RGB"},
    // 2^32 + 3 is not 3.
    {"P7 RGB of depth 2^32 + 3", fails::in_header,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4294967299\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
     "depth must be 3 for tuple type RGB"},
    {"P7 RGB_ALPHA of depth 3", fails::in_header, pam_header(1, 1, 3, 255, "RGB_ALPHA"),
     "depth must be 4 for tuple type RGB_ALPHA"},
    {"P7 GRAYSCALE of depth 3", fails::in_header, pam_header(1, 1, 3, 255, "GRAYSCALE"),
     "depth must be 1 for tuple type GRAYSCALE"},
    {"P7 GRAYSCALE_ALPHA of depth 1", fails::in_header, pam_header(1, 1, 1, 255, "GRAYSCALE_ALPHA"),
     "depth must be 2 for tuple type GRAYSCALE_ALPHA"},
    {"P7 BLACKANDWHITE of depth 3", fails::in_header, pam_header(1, 1, 3, 1, "BLACKANDWHITE"),
     "depth must be 1 for tuple type BLACKANDWHITE"},
    {"P7 BLACKANDWHITE of depth 2", fails::in_header, pam_header(1, 1, 2, 1, "BLACKANDWHITE"),
     "depth must be 1 for tuple type BLACKANDWHITE"},
    {"P7 BLACKANDWHITE_ALPHA of depth 1", fails::in_header,
     pam_header(1, 1, 1, 1, "BLACKANDWHITE_ALPHA"),
     "depth must be 2 for tuple type BLACKANDWHITE_ALPHA"},
    {"P7 BLACKANDWHITE_ALPHA of depth 0", fails::in_header,
     pam_header(1, 1, 0, 1, "BLACKANDWHITE_ALPHA"),
     "depth must be 2 for tuple type BLACKANDWHITE_ALPHA"},
    {"P7 CMYK of depth 4", fails::in_header, pam_header(1, 1, 4, 255, "CMYK"),
     "tuple type CMYK is not supported"},
    {"P7 tuple type of 33 bytes", fails::in_header,
     pam_header(1, 1, 2, 255, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"),
     "tuple type ABCDEFGHIJKLMNOPQRSTUVWXYZ012345... is not supported"},
    {"P7 tuple type of 32 bytes and blanks", fails::in_header,
     pam_header(1, 1, 2, 255, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 \t "),
     "tuple type ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 is not supported"},
    {"P7 tuple type with a tab", fails::in_header, pam_header(1, 1, 2, 255, "CM\tYK"),
     "depth must be 1 or 3 without a known tuple type"},
    {"P7 empty tuple type", fails::in_header,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE\nENDHDR\n",
     "depth must be 1 or 3 without a known tuple type"},
    {"P7 tuple type of escape codes", fails::in_header, pam_header(1, 1, 2, 255, "\x1b[2J\x1b[31m"),
     "depth must be 1 or 3 without a known tuple type"},
    {"P7 tuple type of an escape code", fails::in_header, pam_header(1, 1, 2, 255, "\x1b[2J"),
     "depth must be 1 or 3 without a known tuple type"},
    {"P7 lower-case rgb_alpha", fails::in_header, pam_header(1, 1, 4, 255, "rgb_alpha"),
     "tuple type rgb_alpha is not supported"},
    // Joined with a blank, these two lines are not RGB_ALPHA.
    {"P7 RGB_ and ALPHA on two lines", fails::in_header,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_\nTUPLTYPE ALPHA\nENDHDR\n",
     "tuple type RGB_ ALPHA is not supported"},
    {"P7 depth 2 without a tuple type", fails::in_header, pam_header(1, 1, 2, 255, nullptr),
     "depth must be 1 or 3 without a known tuple type"},
    {"P7 depth 0 without a tuple type", fails::in_header, pam_header(1, 1, 0, 255, nullptr),
     "depth must be 1 or 3 without a known tuple type"},
    {"P7 depth 2^32 + 1 without a tuple type", fails::in_header,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4294967297\nMAXVAL 255\nENDHDR\n",
     "depth must be 1 or 3 without a known tuple type"},
    {"P7 BLACKANDWHITE of maxval 255", fails::in_header, pam_header(1, 1, 1, 255, "BLACKANDWHITE"),
     "maxval must be 1 for tuple type BLACKANDWHITE"},
    {"P7 BLACKANDWHITE_ALPHA of maxval 2", fails::in_header,
     pam_header(1, 1, 2, 2, "BLACKANDWHITE_ALPHA"),
     "maxval must be 1 for tuple type BLACKANDWHITE_ALPHA"},

    // Samples the format does not allow.
    {"raw 8-bit above maxval", fails::in_row, BYTES("P5 2 1 100\n\x64\x65"),
     "row 0: sample above maxval 100", "P6\n2 1\n100\n"},
    {"raw 16-bit above maxval", fails::in_row,
     BYTES("P6 1 2 1000\n\x00\x01\x00\x02\x00\x03\x03\xe8\x03\xe9\x00\x00"),
     "row 1: sample above maxval 1000", BYTES("P6\n1 2\n1000\n\x00\x01\x00\x02\x00\x03")},
    {"raw 16-bit above maxval 300", fails::in_row, "P5 1 1 300\n\x01\x2d",
     "row 0: sample above maxval 300", "P6\n1 1\n300\n"},
    {"plain above maxval", fails::in_row, "P2 2 2 9\n1 2\n3 10\n", "row 1: sample above maxval 9",
     "P6\n2 2\n9\n\1\1\1\2\2\2"},
    {"plain graymap second row above maxval", fails::in_row, "P2 1 2 9 9 10",
     "row 1: sample above maxval 9", "P6\n1 2\n9\n\x09\x09\x09"},
    {"plain above maxval by many digits", fails::in_row, "P3 1 1 65535\n1 2 99999999999999999999\n",
     "row 0: sample above maxval 65535", "P6\n1 1\n65535\n"},
    {"plain sample of 11 digits above maxval 65535", fails::in_row, "P2 1 1 65535 99999999999",
     "row 0: sample above maxval 65535", "P6\n1 1\n65535\n"},
    {"plain sample above maxval before a comment", fails::in_row, "P2 2 1 9\n1 12#c",
     "row 0: sample above maxval 9", "P6\n2 1\n9\n"},
    // Samples whose first digits are the maxval, then more digits: the
    // digits after the maxval's must still count.
    {"plain graymap sample of the maxval's digits and one more", fails::in_row,
     "P2 2 1 255\n1 2550\n", "row 0: sample above maxval 255", "P6\n2 1\n255\n"},
    {"plain pixmap sample of the maxval's digits and one more, amid blanks", fails::in_row,
     "P3 1 2 65535\n1 2 655350          \n4 5 6\n", "row 0: sample above maxval 65535",
     "P6\n1 2\n65535\n"},
    {"plain sample of the maxval's digits and zeros ending the file", fails::in_row,
     "P2 1 1 9\n9000", "row 0: sample above maxval 9", "P6\n1 1\n9\n"},
    {"plain sample of the maxval's digits and one more before a comment", fails::in_row,
     "P3 1 1 100\n1 2 1000#c\n", "row 0: sample above maxval 100", "P6\n1 1\n100\n"},
    {"plain sample of maxval 1 and a 0", fails::in_row, "P2 2 1 1\n1 10\n",
     "row 0: sample above maxval 1", "P6\n2 1\n1\n"},
    {"plain sample with a sign", fails::in_row, "P2 2 1 9\n1 +2\n", "row 0: malformed sample",
     "P6\n2 1\n9\n"},
    {"plain sample negative", fails::in_row, "P2 2 1 9 1 -2", "row 0: malformed sample",
     "P6\n2 1\n9\n"},
    {"plain sample a letter", fails::in_row, "P2 2 1 9 1 x", "row 0: malformed sample",
     "P6\n2 1\n9\n"},
    // Bytes 0xA6 to 0xAF less '0' are 0x76 to 0x7F, which only the fast
    // parser's test for values above 9 marks; the blanks after them bring it
    // the eight bytes it needs.
    {"plain sample a byte 0xA6", fails::in_row, BYTES("P2 1 1 255\n\xa6        \n"),
     "row 0: malformed sample", "P6\n1 1\n255\n"},
    {"plain sample a byte 0xAF", fails::in_row, BYTES("P2 1 1 255\n\xaf        \n"),
     "row 0: malformed sample", "P6\n1 1\n255\n"},
    {"plain sample run into a letter", fails::in_row, "P2 2 1 9\n1 2a\n", "row 0: malformed sample",
     "P6\n2 1\n9\n"},
    {"plain sample run into a letter at the end", fails::in_row, "P2 2 1 9 1 2x",
     "row 0: malformed sample", "P6\n2 1\n9\n"},
    {"plain sample run into a letter before a comment", fails::in_row, "P2 2 1 9\n1 2x#c",
     "row 0: malformed sample", "P6\n2 1\n9\n"},
    {"plain sample run into a comment's text", fails::in_row, "P2 2 1 9\n1#c\nc2\n",
     "row 0: malformed sample", "P6\n2 1\n9\n"},
    {"plain bitmap digit 2", fails::in_row, "P1 2 1 0 2", "row 0: bitmap pixel must be 0 or 1",
     "P6\n2 1\n1\n"},
    {"plain bitmap letter", fails::in_row, "P1 2 1 0a", "row 0: bitmap pixel must be 0 or 1",
     "P6\n2 1\n1\n"},
    {"plain bitmap digit 2 in a run of digits", fails::in_row, "P1 3 1 012",
     "row 0: bitmap pixel must be 0 or 1", "P6\n3 1\n1\n"},
    {"plain bitmap digit 2 after a comment", fails::in_row, "P1 2 1 0#c\n2",
     "row 0: bitmap pixel must be 0 or 1", "P6\n2 1\n1\n"},
    {"plain bitmap digit 2 after a comment in the row", fails::in_row, "P1 3 1 0#c\n12",
     "row 0: bitmap pixel must be 0 or 1", "P6\n3 1\n1\n"},
    {"P7 8-bit above maxval", fails::in_row,
     pam_header(2, 1, 3, 100, "RGB") + "\x01\x02\x03\x04\x65\x06", "row 0: sample above maxval 100",
     "P6\n2 1\n100\n"},
    {"P7 16-bit above maxval", fails::in_row,
     pam_header(1, 2, 1, 1000, nullptr) + BYTES("\x03\xe8\x03\xe9"),
     "row 1: sample above maxval 1000", BYTES("P6\n1 2\n1000\n\x03\xe8\x03\xe8\x03\xe8")},
    {"P7 depth 3 16-bit second row above maxval", fails::in_row,
     pam_header(1, 2, 3, 1000, nullptr) + BYTES("\x03\xe8\x00\x00\x00\x00\x00\x00\x03\xe9\x00\x00"),
     "row 1: sample above maxval 1000", BYTES("P6\n1 2\n1000\n\x03\xe8\x00\x00\x00\x00")},
    {"P7 black-and-white sample 2", fails::in_row, pam_header(2, 1, 1, 1, "BLACKANDWHITE") + "\1\2",
     "row 0: sample above maxval 1", "P6\n2 1\n1\n"},
    {"P7 BLACKANDWHITE third sample 2", fails::in_row,
     pam_header(3, 1, 1, 1, "BLACKANDWHITE") + BYTES("\x01\x00\x02"),
     "row 0: sample above maxval 1", "P6\n3 1\n1\n"},
    // Alpha samples are held to the maxval too.
    {"P7 alpha above maxval", fails::in_row,
     pam_header(2, 1, 4, 100, "RGB_ALPHA") + "\1\2\3\x64\1\2\3\x65",
     "row 0: sample above maxval 100", "P6\n2 1\n100\n"},
    {"P7 gray alpha above maxval", fails::in_row,
     pam_header(1, 1, 2, 300, "GRAYSCALE_ALPHA") + BYTES("\x00\x01\x01\x2d"),
     "row 0: sample above maxval 300", "P6\n1 1\n300\n"},
    {"P7 16-bit gray alpha above maxval", fails::in_row,
     pam_header(1, 1, 2, 1000, "GRAYSCALE_ALPHA") + BYTES("\x00\x01\x03\xe9"),
     "row 0: sample above maxval 1000", "P6\n1 1\n1000\n"},
    {"P7 black-and-white alpha 2", fails::in_row,
     pam_header(1, 1, 2, 1, "BLACKANDWHITE_ALPHA") + "\1\2", "row 0: sample above maxval 1",
     "P6\n1 1\n1\n"},
};

#endif
