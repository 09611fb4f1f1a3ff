// reference_reader.cpp: the fuzz targets' second reader; see
// reference_reader.h. Written from the format's description and the tool's
// manual page, not from the library: where the two readers disagree, one of
// them has the format wrong. Only the words of its reports are the
// library's, from its table of messages: which report, and when, is this
// reader's own. Where the format leaves a choice open (which
// of two faults in one pixel or line is reported), the choice is stated
// where it is made, and it is the library's, so that only real misreadings
// show.
#include "reference_reader.h"
#include "ovlix_testing.h"

#include <string>

namespace {

// What ends a read early: the report, and the row it is in (-1 for the
// header).
struct refusal {
    std::string text;
    int row;
};

// The words of a message about a header, its arguments written in.
template <typename... Args>
std::string says(ovl_message message, Args... args)
{
    return ovlix_message_text(-1, message, args...);
}

[[noreturn]] void refuse_header(const std::string& text)
{
    throw refusal{text, -1};
}

template <typename... Args>
[[noreturn]] void refuse_header(ovl_message message, Args... args)
{
    refuse_header(says(message, args...));
}

template <typename... Args>
[[noreturn]] void refuse_row(int row, ovl_message message, Args... args)
{
    throw refusal{ovlix_message_text(row, message, args...), row};
}

struct input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

constexpr int end_of_file = -1;

int peek(const input& in)
{
    return in.at < in.size ? in.data[in.at] : end_of_file;
}

int next(input& in)
{
    int c = peek(in);
    if (c != end_of_file)
        ++in.at;
    return c;
}

bool is_whitespace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// A comment runs from '#' up to the next CR or LF, which ends it.
void skip_comment(input& in)
{
    for (int c = next(in); c != end_of_file && c != '\n' && c != '\r'; c = next(in)) {}
}

// Skips whitespace and comments; stops at anything else.
void skip_separators(input& in)
{
    for (;;) {
        int c = peek(in);
        if (is_whitespace(c))
            next(in);
        else if (c == '#')
            skip_comment(in);
        else
            return;
    }
}

// Digits as a number that saturates above every limit the format has, so
// that a run of digits of any length keeps its order: no number the format
// allows is near it.
constexpr std::uint64_t saturated = std::uint64_t(1) << 40;

std::uint64_t add_digit(std::uint64_t value, int digit)
{
    value = value * 10 + std::uint64_t(digit - '0');
    return value > saturated ? saturated : value;
}

// ---- The six classic encodings ----

// One header number of a P1 to P6 header: separators, digits, then a
// whitespace byte or a comment. A raw header's last number must be followed
// by exactly one whitespace byte, which is taken, so that the raster starts
// at the byte after it; in a plain image a comment may follow it too, since
// comments count as whitespace in a plain raster.
std::uint64_t header_number(input& in, const char* what, bool last, bool plain)
{
    skip_separators(in);
    int c = peek(in);
    if (c == end_of_file)
        refuse_header(ovl_message::header_end);
    if (!is_digit(c))
        refuse_header(ovl_message::malformed_field, what);
    std::uint64_t value = 0;
    while (is_digit(peek(in)))
        value = add_digit(value, next(in));
    c = peek(in);
    if (c == end_of_file)
        refuse_header(ovl_message::header_end);
    if (is_whitespace(c)) {
        if (last)
            next(in);
    } else if (c == '#' && last && !plain) {
        refuse_header(ovl_message::comment_ends_raw_header);
    } else if (c != '#') {
        refuse_header(ovl_message::malformed_field, what);
    }
    return value;
}

int header_size(input& in, const char* what, bool last, bool plain)
{
    std::uint64_t value = header_number(in, what, last, plain);
    if (value > 2147483647)
        refuse_header(ovl_message::size_too_large, what);
    return int(value);
}

pixval header_maxval(std::uint64_t value)
{
    if (value < 1 || value > 65535)
        refuse_header(ovl_message::maxval_range, 65535u);
    return pixval(value);
}

// A plain sample: separators, digits, then whitespace, a comment or the
// end of the file. Comments count as whitespace inside a plain raster too,
// even right after a sample.
pixval plain_sample(input& in, int row, pixval maxval)
{
    skip_separators(in);
    if (peek(in) == end_of_file)
        refuse_row(row, ovl_message::row_end);
    if (!is_digit(peek(in)))
        refuse_row(row, ovl_message::malformed_sample);
    std::uint64_t value = 0;
    while (is_digit(peek(in)))
        value = add_digit(value, next(in));
    int c = peek(in);
    if (c != end_of_file && !is_whitespace(c) && c != '#')
        refuse_row(row, ovl_message::malformed_sample);
    if (value > maxval)
        refuse_row(row, ovl_message::above_maxval, maxval);
    return pixval(value);
}

// A plain bitmap pixel: one character, 1 for black and 0 for white, with
// optional separators before it.
pixval plain_bit(input& in, int row)
{
    skip_separators(in);
    int c = next(in);
    if (c == end_of_file)
        refuse_row(row, ovl_message::row_end);
    if (c != '0' && c != '1')
        refuse_row(row, ovl_message::bitmap_pixel);
    return c == '0' ? 1 : 0;
}

// A raw sample: one byte below maxval 256, two bytes, high byte first, from
// 256 up.
pixval raw_sample(input& in, int row, pixval maxval)
{
    int high = next(in);
    if (high == end_of_file)
        refuse_row(row, ovl_message::row_end);
    pixval value = pixval(high);
    if (maxval > 255) {
        int low = next(in);
        if (low == end_of_file)
            refuse_row(row, ovl_message::row_end);
        value = value << 8 | pixval(low);
    }
    if (value > maxval)
        refuse_row(row, ovl_message::above_maxval, maxval);
    return value;
}

pixel gray(pixval g)
{
    return pixel{g, g, g};
}

// A raw pixel is taken whole before its samples are looked at: the pixels
// of a row are checked in order, and one cut short by the end of the file
// is reported as such, whatever the bytes present hold.
void check_raw_pixel_present(const input& in, int samples, pixval maxval, int row)
{
    if (in.size - in.at < std::size_t(samples) * (maxval > 255 ? 2 : 1))
        refuse_row(row, ovl_message::row_end);
}

void read_classic_row(input& in, char magic, reference_image& im, int row)
{
    if (magic == '4') {
        // Each row starts on a byte; the first pixel is the high bit.
        int byte = 0;
        for (int x = 0; x < im.cols; ++x) {
            if (x % 8 == 0) {
                byte = next(in);
                if (byte == end_of_file)
                    refuse_row(row, ovl_message::row_end);
            }
            int bit = byte >> (7 - x % 8) & 1;
            im.pixels.push_back(gray(bit ? 0 : 1));
        }
        return;
    }
    for (int x = 0; x < im.cols; ++x) {
        pixel p;
        switch (magic) {
        case '1':
            p = gray(plain_bit(in, row));
            break;
        case '2':
            p = gray(plain_sample(in, row, im.maxval));
            break;
        case '3':
            p.r = plain_sample(in, row, im.maxval);
            p.g = plain_sample(in, row, im.maxval);
            p.b = plain_sample(in, row, im.maxval);
            break;
        case '5':
            check_raw_pixel_present(in, 1, im.maxval, row);
            p = gray(raw_sample(in, row, im.maxval));
            break;
        default:
            check_raw_pixel_present(in, 3, im.maxval, row);
            p.r = raw_sample(in, row, im.maxval);
            p.g = raw_sample(in, row, im.maxval);
            p.b = raw_sample(in, row, im.maxval);
            break;
        }
        im.pixels.push_back(p);
    }
}

void read_classic_header(input& in, char magic, reference_image& im)
{
    bool bitmap = magic == '1' || magic == '4', plain = magic <= '3';
    im.cols = header_size(in, "width", false, plain);
    im.rows = header_size(in, "height", bitmap, plain);
    im.maxval = bitmap ? 1 : header_maxval(header_number(in, "maxval", true, plain));
    im.format = bitmap ? PBM_FORMAT : magic == '2' || magic == '5' ? PGM_FORMAT : PPM_FORMAT;
}

// ---- The arbitrary map (P7) ----
//
// The header is lines ended by LF: the magic number's, then "KEYWORD value"
// lines in any order, comment lines beginning with '#' and blank lines, up
// to ENDHDR's. Blanks are the whitespace other than LF, CR included, so
// that CR LF line ends read too. Keywords are upper case. A line is judged
// as soon as a byte shows it wrong; a header cut short anywhere before the
// LF that ends ENDHDR's line is an unexpected end of the file.

struct arbitrary_header {
    std::uint64_t width = 0, height = 0, depth = 0, maxval = 0;
    bool has_width = false, has_height = false, has_depth = false, has_maxval = false;
    bool has_tupltype = false;
    std::string tupltype;
};

bool is_blank(int c)
{
    return is_whitespace(c) && c != '\n';
}

// The next byte of a header; the end of the file is a cut-short header.
int header_byte(input& in)
{
    int c = next(in);
    if (c == end_of_file)
        refuse_header(ovl_message::header_end);
    return c;
}

void skip_blanks(input& in)
{
    while (is_blank(peek(in)))
        next(in);
}

// The rest of a line that must hold nothing but blanks.
void end_of_line(input& in, const std::string& otherwise)
{
    skip_blanks(in);
    if (header_byte(in) != '\n')
        refuse_header(otherwise);
}

// What a report shows of a header's word: its first 32 bytes, then "..."
// when there are more; nothing when one of those bytes is outside the
// printable ASCII from the space to the tilde, or all are spaces.
std::string shown(const std::string& word)
{
    std::string text = word.substr(0, 32);
    if (text.find_first_not_of(' ') == std::string::npos)
        return "";
    for (char c : text)
        if (c < 0x20 || c > 0x7e)
            return "";
    return word.size() > 32 ? text + "..." : text;
}

// A raster's first byte is often no text: a word that begins so, where a
// keyword should be, is taken for one once the header lacks only ENDHDR.
bool starts_as_text(const std::string& word)
{
    return !word.empty() && word[0] >= 0x21 && word[0] <= 0x7e;
}

bool has_all_fields(const arbitrary_header& h)
{
    return h.has_width && h.has_height && h.has_depth && h.has_maxval;
}

// The header ends where a line should begin, or inside a comment line, or
// inside a keyword's first 8 bytes: with every numeric field given, that
// is a missing ENDHDR, unless the word begins as text (it may be ENDHDR
// cut short).
[[noreturn]] void refuse_end_before_endhdr(const arbitrary_header& h, const std::string& word)
{
    if (has_all_fields(h) && !starts_as_text(word))
        refuse_header(ovl_message::missing_endhdr);
    refuse_header(ovl_message::header_end);
}

// A keyword: the bytes up to a blank, a LF or the end of the file, which
// must not come first, and at most 33 of them, which a report shows (see
// shown). A word longer than the longest keyword, TUPLTYPE, is none.
std::string keyword(input& in, const arbitrary_header& h)
{
    std::string text;
    while (peek(in) != end_of_file && !is_whitespace(peek(in)) && text.size() < 33)
        text += char(next(in));
    if (peek(in) == end_of_file && text.size() <= 8)
        refuse_end_before_endhdr(h, text);
    return text;
}

// A word that is no keyword: named when it is text. When every numeric field
// has been given, the word may be the raster, begun where ENDHDR should be:
// it is taken for it when it begins with no text, and the report on another
// says that ENDHDR may be missing.
[[noreturn]] void refuse_keyword(const arbitrary_header& h, const std::string& word)
{
    bool all = has_all_fields(h);
    if (all && shown(word).empty() && !starts_as_text(word))
        refuse_header(ovl_message::missing_endhdr);
    if (!shown(word).empty())
        refuse_header(all ? ovl_message::unknown_keyword_named_or_raster
                          : ovl_message::unknown_keyword_named,
                      shown(word).c_str());
    refuse_header(all ? ovl_message::unknown_keyword_or_raster : ovl_message::unknown_keyword);
}

// A keyword's value: blanks, an unsigned decimal number, blanks, LF.
std::uint64_t line_number(input& in, const std::string& name)
{
    skip_blanks(in);
    std::string malformed = says(ovl_message::malformed_field, name.c_str());
    if (!is_digit(peek(in)) && peek(in) != end_of_file)
        refuse_header(malformed);
    std::uint64_t value = 0;
    while (is_digit(peek(in)))
        value = add_digit(value, next(in));
    end_of_line(in, malformed);
    return value;
}

void read_once(input& in, bool& seen, std::uint64_t& field, const std::string& name)
{
    if (seen)
        refuse_header(ovl_message::repeated_field, name.c_str());
    seen = true;
    field = line_number(in, name);
}

// TUPLTYPE's value: the rest of its line between blanks. Repeated lines
// join, a blank between them.
void read_tupltype(input& in, arbitrary_header& h)
{
    skip_blanks(in);
    std::string value;
    for (int c = header_byte(in); c != '\n'; c = header_byte(in))
        value += char(c);
    while (!value.empty() && is_blank(value.back()))
        value.pop_back();
    h.tupltype += (h.has_tupltype ? " " : "") + value;
    h.has_tupltype = true;
}

arbitrary_header read_arbitrary_lines(input& in)
{
    arbitrary_header h;
    end_of_line(in, says(ovl_message::text_after, "P7"));
    for (;;) {
        skip_blanks(in);
        int c = peek(in);
        if (c == end_of_file)
            refuse_end_before_endhdr(h, "");
        if (c == '\n') {
            next(in);
            continue;
        }
        if (c == '#') {
            while (c != '\n' && c != end_of_file)
                c = next(in);
            if (c == end_of_file)
                refuse_end_before_endhdr(h, "");
            continue;
        }
        std::string word = keyword(in, h);
        if (word == "ENDHDR") {
            end_of_line(in, says(ovl_message::text_after, "ENDHDR"));
            return h;
        }
        if (word == "WIDTH") {
            read_once(in, h.has_width, h.width, "width");
            if (h.width > 2147483647)
                refuse_header(ovl_message::size_too_large, "width");
        } else if (word == "HEIGHT") {
            read_once(in, h.has_height, h.height, "height");
            if (h.height > 2147483647)
                refuse_header(ovl_message::size_too_large, "height");
        } else if (word == "DEPTH") {
            read_once(in, h.has_depth, h.depth, "depth");
        } else if (word == "MAXVAL") {
            read_once(in, h.has_maxval, h.maxval, "maxval");
            header_maxval(h.maxval);
        } else if (word == "TUPLTYPE") {
            read_tupltype(in, h);
        } else {
            refuse_keyword(h, word);
        }
    }
}

// The format code and the samples a pixel that the tuple type and the depth
// give.
int arbitrary_type(const arbitrary_header& h, reference_image& im)
{
    struct known {
        const char* name;
        std::uint64_t depth;
        int format;
    };
    static const known types[] = {
        {"BLACKANDWHITE", 1, PBM_FORMAT}, {"BLACKANDWHITE_ALPHA", 2, PBM_FORMAT},
        {"GRAYSCALE", 1, PGM_FORMAT},     {"GRAYSCALE_ALPHA", 2, PGM_FORMAT},
        {"RGB", 3, PPM_FORMAT},           {"RGB_ALPHA", 4, PPM_FORMAT},
    };
    for (const known& k : types) {
        if (h.tupltype != k.name)
            continue;
        if (h.depth != k.depth)
            refuse_header(ovl_message::tuple_depth, int(k.depth), k.name);
        if (k.format == PBM_FORMAT && h.maxval != 1)
            refuse_header(ovl_message::tuple_maxval, k.name);
        im.format = k.format;
        return int(k.depth);
    }
    if (h.depth != 1 && h.depth != 3) {
        if (h.has_tupltype && !shown(h.tupltype).empty())
            refuse_header(ovl_message::tuple_unsupported, shown(h.tupltype).c_str());
        refuse_header(ovl_message::depth_without_tuple);
    }
    im.format = h.depth == 1 ? PGM_FORMAT : PPM_FORMAT;
    return int(h.depth);
}

int read_arbitrary_header(input& in, reference_image& im)
{
    arbitrary_header h = read_arbitrary_lines(in);
    const char* names[] = {"width", "height", "depth", "maxval"};
    bool has[] = {h.has_width, h.has_height, h.has_depth, h.has_maxval};
    for (int i = 0; i < 4; ++i)
        if (!has[i])
            refuse_header(ovl_message::missing_field, names[i]);
    im.cols = int(h.width);
    im.rows = int(h.height);
    im.maxval = pixval(h.maxval);
    return arbitrary_type(h, im);
}

// A row of pixels of depth samples each; the colour samples are the first
// one (gray, black and white) or three, and an alpha sample after them is
// checked against the maxval and dropped. Black and white is 0 for black
// and 1 for white, as the pixel it becomes, with no inversion.
void read_arbitrary_row(input& in, reference_image& im, int depth, int row)
{
    for (int x = 0; x < im.cols; ++x) {
        check_raw_pixel_present(in, depth, im.maxval, row);
        pixval s[4] = {0, 0, 0, 0};
        for (int i = 0; i < depth; ++i)
            s[i] = raw_sample(in, row, im.maxval);
        im.pixels.push_back(im.format == PPM_FORMAT ? pixel{s[0], s[1], s[2]} : gray(s[0]));
    }
}

void read_image(input& in, reference_image& im, bool (*allowed)(int, int))
{
    if (in.size == 0)
        refuse_header(ovl_message::empty_file);
    int p = next(in), digit = next(in), after = peek(in);
    if (p != 'P' || digit < '1' || digit > '7' ||
        (after != end_of_file && !is_whitespace(after) && after != '#'))
        refuse_header(ovl_message::bad_magic);
    char magic = char(digit);
    int depth = 0;
    if (magic == '7')
        depth = read_arbitrary_header(in, im);
    else
        read_classic_header(in, magic, im);
    im.header_read = true;
    im.size_allowed = allowed(im.cols, im.rows);
    if (!im.size_allowed)
        return;
    for (int row = 0; row < im.rows; ++row) {
        if (magic == '7')
            read_arbitrary_row(in, im, depth, row);
        else
            read_classic_row(in, magic, im, row);
    }
}

} // namespace

reference_image reference_read(const std::uint8_t* data, std::size_t size,
                               bool (*allowed)(int cols, int rows))
{
    reference_image im;
    input in{data, size, 0};
    try {
        read_image(in, im, allowed);
    } catch (const refusal& r) {
        im.failure = r.text;
        im.failed_row = r.row;
        // Only whole rows count as read.
        im.pixels.resize(r.row < 0 ? 0 : std::size_t(r.row) * std::size_t(im.cols));
    }
    return im;
}
