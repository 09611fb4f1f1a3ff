// header.cpp: the header at an image's start: the magic number, then width,
// height and maxval as numbers (P1 to P6) or as lines of keywords (P7).
#include "stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

[[noreturn]] void fail_at_header_end(pm_file* file)
{
    ovl_fail(file, ovl_message::header_end);
}

// Skips whitespace and comments up to the next token's first byte.
int skip_to_token(pm_file* file)
{
    int c = ovl_skip_space(file);
    if (c == -1)
        fail_at_header_end(file);
    return c;
}

// Reads the decimal digits that begin with c and leaves the byte after them
// in *next. One above limit stands for any larger value: the number
// saturates rather than wraps, so that 2^32 + 1 is never read as 1.
long long read_digits(pm_file* file, int c, long long limit, int* next)
{
    long long value = 0;
    for (; c >= '0' && c <= '9'; c = ovl_getc(file))
        if (value <= limit)
            value = value * 10 + (c - '0');
    *next = c;
    return value > limit ? limit + 1 : value;
}

// Reads one unsigned decimal number (see read_digits). What follows it must
// be whitespace, or a comment where comment_may_follow; a comment is left for
// the next token's whitespace, a whitespace byte is consumed.
long long read_number(pm_file* file, const char* what, long long limit, bool comment_may_follow)
{
    int c = skip_to_token(file);
    if (c < '0' || c > '9')
        ovl_fail(file, ovl_message::malformed_field, what);
    long long value = read_digits(file, c, limit, &c);
    if (c == -1)
        fail_at_header_end(file);
    // The format lets a comment follow any number, but readers take the
    // byte after a raw header's last number for its end, and the raster
    // begins after it: the comment would be read as pixels.
    if (c == '#' && !comment_may_follow)
        ovl_fail(file, ovl_message::comment_ends_raw_header);
    if (!ovl_isspace(c) && c != '#')
        ovl_fail(file, ovl_message::malformed_field, what);
    if (c == '#')
        --file->pos;
    return value;
}

void check_size(pm_file* file, const char* what, long long value)
{
    if (value > INT_MAX)
        ovl_fail(file, ovl_message::size_too_large, what);
}

void check_maxval(pm_file* file, long long value)
{
    if (value == 0 || value > PPM_MAXMAXVAL)
        ovl_fail(file, ovl_message::maxval_range, PPM_MAXMAXVAL);
}

// The six classic encodings: width, height and, but for a bitmap, maxval.
void read_pnm_header(pm_file* file, int digit, long long* width, long long* height,
                     long long* maxval)
{
    file->format = (digit - '1') % 3 + 1;
    file->raster = digit <= '3'   ? ovl_raster::plain
                   : digit == '4' ? ovl_raster::packed_bits
                                  : ovl_raster::raw;
    file->depth = file->format == PPM_FORMAT ? 3 : 1;

    // A bitmap has no maxval; its height is the header's last token. The one
    // byte after the last token ends the header: in a raw image the next
    // byte is the raster's first, whatever it looks like. In a plain raster a
    // comment counts as whitespace, so one may follow the last token at once.
    bool bitmap = file->format == PBM_FORMAT;
    bool plain = file->raster == ovl_raster::plain;
    *width = read_number(file, "width", INT_MAX, true);
    check_size(file, "width", *width);
    *height = read_number(file, "height", INT_MAX, !bitmap || plain);
    check_size(file, "height", *height);
    *maxval = bitmap ? 1 : read_number(file, "maxval", PPM_MAXMAXVAL, plain);
    check_maxval(file, *maxval);
}

// A P7 header is lines: keywords and their values, ended by ENDHDR. Words on
// a line are separated by blanks, which is any whitespace but the line feed
// that ends the line, so that CR LF line ends read as LF.
bool is_blank(int c)
{
    return c != '\n' && ovl_isspace(c);
}

int skip_blanks(pm_file* file)
{
    int c;
    do
        c = ovl_getc(file);
    while (is_blank(c));
    return c;
}

// Skips the blanks that c begins and returns true when the line ends after
// them; the file ending there ends the header too early.
bool blanks_end_line(pm_file* file, int c)
{
    if (is_blank(c))
        c = skip_blanks(file);
    if (c == -1)
        fail_at_header_end(file);
    return c == '\n';
}

// Requires the rest of the line that c begins to be blank.
void require_line_end(pm_file* file, int c, const char* after)
{
    if (!blanks_end_line(file, c))
        ovl_fail(file, ovl_message::text_after, after);
}

// The value of a numeric keyword, whose last byte was just read: blanks, an
// unsigned decimal number (see read_digits), and nothing else on the line.
long long read_pam_number(pm_file* file, const char* what, long long limit)
{
    int c = skip_blanks(file);
    if (c < '0' || c > '9') {
        if (c == -1)
            fail_at_header_end(file);
        ovl_fail(file, ovl_message::malformed_field, what);
    }
    long long value = read_digits(file, c, limit, &c);
    if (!blanks_end_line(file, c))
        ovl_fail(file, ovl_message::malformed_field, what);
    return value;
}

// A word of a P7 header is kept up to this many bytes for a message, which
// shows a longer one cut short, with "..." after it.
constexpr std::size_t WORD_SHOWN_MAX = 32;

// A word or a tuple type of a P7 header, kept up to one byte past what a
// message shows, NUL bytes included. An array, not a string: a failure may
// end the run while one is alive, and the handler may longjmp past it.
struct short_text {
    char bytes[WORD_SHOWN_MAX + 8];
    std::size_t size = 0;
};

bool same_text(const short_text& text, const char* s)
{
    return text.size == std::strlen(s) && std::memcmp(text.bytes, s, text.size) == 0;
}

void append(short_text* text, char c)
{
    text->bytes[text->size++] = c;
}

// Where shown_word writes: WORD_SHOWN_MAX bytes, "..." and a NUL.
struct shown_text {
    char text[WORD_SHOWN_MAX + 4];
};

// The word as a message shows it: its first WORD_SHOWN_MAX bytes, "..."
// after them when it has more; or "" when one of those bytes is not
// printable ASCII, or all are blanks, so that nothing but plain text
// reaches the terminal.
shown_text shown_word(const short_text& word)
{
    shown_text shown{};
    std::size_t n = std::min(word.size, WORD_SHOWN_MAX);
    bool visible = false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = word.bytes[i];
        if (c < ' ' || c > '~')
            return shown_text{};
        visible = visible || c != ' ';
    }
    if (!visible)
        return shown;
    std::memcpy(shown.text, word.bytes, n);
    if (word.size > WORD_SHOWN_MAX)
        std::memcpy(shown.text + n, "...", 3);
    return shown;
}

// Whether a word where a keyword should be begins with a byte of text: a
// raster's first byte is often none.
bool starts_as_text(const short_text& word)
{
    return word.size > 0 && word.bytes[0] > ' ' && word.bytes[0] <= '~';
}

// The tuple types the library knows: how many samples a pixel holds and
// which image type the first one or three make. The rest is alpha.
struct tuple_type {
    const char* name;
    int depth;
    int format;
};

constexpr tuple_type tuple_types[] = {
    {"BLACKANDWHITE", 1, PBM_FORMAT}, {"BLACKANDWHITE_ALPHA", 2, PBM_FORMAT},
    {"GRAYSCALE", 1, PGM_FORMAT},     {"GRAYSCALE_ALPHA", 2, PGM_FORMAT},
    {"RGB", 3, PPM_FORMAT},           {"RGB_ALPHA", 4, PPM_FORMAT},
};

// A tuple type is kept up to one byte past what a message shows (see
// shown_word), which is longer than any above; the rest of it is read but
// not kept, so that a long one costs no memory.
constexpr std::size_t TUPLE_TYPE_MAX = WORD_SHOWN_MAX;

// Appends the value of a TUPLTYPE line, whose keyword was just read, to
// tuple: blanks around it are dropped, and a second value joins the first
// after one blank.
void read_tuple_type(pm_file* file, short_text* tuple, bool first)
{
    int c = ovl_getc(file);
    if (is_blank(c))
        c = skip_blanks(file);
    if (!first && tuple->size <= TUPLE_TYPE_MAX)
        append(tuple, ' ');
    std::size_t kept = tuple->size; // up to the value's last byte that is not blank
    for (; c != '\n'; c = ovl_getc(file)) {
        if (c == -1)
            fail_at_header_end(file);
        if (tuple->size <= TUPLE_TYPE_MAX)
            append(tuple, char(c));
        if (!is_blank(c))
            kept = tuple->size;
    }
    tuple->size = kept;
}

// The end of a P7 header's lines before ENDHDR. Once every numeric field
// has been read, what is missing is ENDHDR.
[[noreturn]] void fail_before_endhdr(pm_file* file, bool fields_complete)
{
    if (fields_complete)
        ovl_fail(file, ovl_message::missing_endhdr);
    fail_at_header_end(file);
}

// Reads the next keyword of a P7 header, skipping empty lines and comment
// lines; the byte after it is left for the value's reader. No keyword is
// longer than eight bytes, so a longer word is none of them; a word is read
// up to one byte past what a message shows of it (see shown_word). The
// word is compared whole, NUL bytes included.
short_text read_pam_keyword(pm_file* file, bool fields_complete)
{
    int c;
    for (;;) {
        c = skip_blanks(file);
        if (c == '#')
            do
                c = ovl_getc(file);
            while (c != '\n' && c != -1);
        if (c == -1)
            fail_before_endhdr(file, fields_complete);
        if (c != '\n')
            break;
    }
    short_text word;
    do {
        append(&word, char(c));
        c = ovl_getc(file);
    } while (c != -1 && !ovl_isspace(c) && word.size <= WORD_SHOWN_MAX);
    // A word cut short may be a keyword's start, unless it begins with no
    // text: then, after a header that lacks nothing but ENDHDR, it is the
    // raster's.
    if (c == -1 && word.size <= 8)
        fail_before_endhdr(file, fields_complete && !starts_as_text(word));
    if (c != -1)
        --file->pos;
    return word;
}

// A word where a keyword should be that is none, named when it is text. After
// a header that lacks nothing but ENDHDR, the word is as likely the raster's
// start, come too soon: one that begins with no text is taken for it, and
// the report on another says that ENDHDR may be missing.
[[noreturn]] void fail_unknown_keyword(pm_file* file, const short_text& word, bool fields_complete)
{
    shown_text name = shown_word(word);
    if (fields_complete && !name.text[0] && !starts_as_text(word))
        ovl_fail(file, ovl_message::missing_endhdr);
    if (name.text[0])
        ovl_fail(file,
                 fields_complete ? ovl_message::unknown_keyword_named_or_raster
                                 : ovl_message::unknown_keyword_named,
                 name.text);
    ovl_fail(file, fields_complete ? ovl_message::unknown_keyword_or_raster
                                   : ovl_message::unknown_keyword);
}

// A numeric keyword of a P7 header, which comes once: the name in messages,
// where its digits saturate (see read_digits), and its value, -1 until read.
struct pam_field {
    const char* keyword;
    const char* what;
    long long limit;
    long long value;
};

// The numeric keywords, in the order of a header's fields.
enum pam_key { pam_width, pam_height, pam_depth, pam_maxval, pam_keys };

bool all_fields_read(const pam_field (&fields)[pam_keys])
{
    for (const pam_field& f : fields)
        if (f.value < 0)
            return false;
    return true;
}

// Reads the value of the numeric keyword word into its field. Width, height
// and maxval are checked here; the depth once the tuple type is known.
void read_pam_field(pm_file* file, const short_text& word, pam_field (&fields)[pam_keys])
{
    pam_field* f = nullptr;
    for (pam_field& candidate : fields)
        if (same_text(word, candidate.keyword))
            f = &candidate;
    if (!f)
        fail_unknown_keyword(file, word, all_fields_read(fields));
    if (f->value >= 0)
        ovl_fail(file, ovl_message::repeated_field, f->what);
    f->value = read_pam_number(file, f->what, f->limit);
    if (f == &fields[pam_width] || f == &fields[pam_height])
        check_size(file, f->what, f->value);
    else if (f == &fields[pam_maxval])
        check_maxval(file, f->value);
}

// Sets the stream's format and depth from the header's depth, maxval and
// tuple type (null when the header has none), refusing what they cannot be
// together.
void resolve_tuple_type(pm_file* file, long long depth, long long maxval, const short_text* tuple)
{
    const tuple_type* type = nullptr;
    for (const tuple_type& known : tuple_types)
        if (tuple && same_text(*tuple, known.name))
            type = &known;
    if (type) {
        if (depth != type->depth)
            ovl_fail(file, ovl_message::tuple_depth, type->depth, type->name);
        if (type->format == PBM_FORMAT && maxval != 1)
            ovl_fail(file, ovl_message::tuple_maxval, type->name);
        file->format = type->format;
    } else {
        // Without a tuple type the library knows, one sample is gray and
        // three are red, green and blue, as in P5 and P6. Another depth
        // needs a tuple type that says what its samples are.
        if (depth != 1 && depth != 3) {
            shown_text name = tuple ? shown_word(*tuple) : shown_text{};
            if (name.text[0])
                ovl_fail(file, ovl_message::tuple_unsupported, name.text);
            ovl_fail(file, ovl_message::depth_without_tuple);
        }
        file->format = depth == 1 ? PGM_FORMAT : PPM_FORMAT;
    }
    file->raster = ovl_raster::raw;
    file->depth = int(depth);
}

// A P7 header: lines of keywords in any order up to ENDHDR, each numeric
// one once; then the fields are checked together.
void read_pam_header(pm_file* file, long long* width, long long* height, long long* maxval)
{
    require_line_end(file, ovl_getc(file), "P7");
    pam_field fields[pam_keys] = {
        {"WIDTH", "width", INT_MAX, -1},
        {"HEIGHT", "height", INT_MAX, -1},
        {"DEPTH", "depth", INT_MAX, -1},
        {"MAXVAL", "maxval", PPM_MAXMAXVAL, -1},
    };
    short_text tuple;
    bool has_tuple = false;
    for (short_text word;
         !same_text(word = read_pam_keyword(file, all_fields_read(fields)), "ENDHDR");) {
        if (same_text(word, "TUPLTYPE")) {
            read_tuple_type(file, &tuple, !has_tuple);
            has_tuple = true;
        } else {
            read_pam_field(file, word, fields);
        }
    }
    require_line_end(file, ovl_getc(file), "ENDHDR");

    for (const pam_field& f : fields)
        if (f.value < 0)
            ovl_fail(file, ovl_message::missing_field, f.what);
    *width = fields[pam_width].value;
    *height = fields[pam_height].value;
    *maxval = fields[pam_maxval].value;
    resolve_tuple_type(file, fields[pam_depth].value, *maxval, has_tuple ? &tuple : nullptr);
}

void read_header(pm_file* file, int* cols, int* rows, pixval* maxval, int* format)
{
    if (file->failed)
        ovl_fail(file, ovl_message::read_after_failure);
    int p = ovl_getc(file);
    if (p == -1)
        ovl_fail(file, ovl_message::empty_file);
    int digit = ovl_getc(file);
    int after = ovl_getc(file);
    if (after == -1 && p == 'P' && digit >= '1' && digit <= '7')
        fail_at_header_end(file);
    if (p != 'P' || digit < '1' || digit > '7' || (!ovl_isspace(after) && after != '#'))
        ovl_fail(file, ovl_message::bad_magic);
    --file->pos; // whitespace or comment, read again by the header's reader

    long long width, height, top;
    if (digit == '7')
        read_pam_header(file, &width, &height, &top);
    else
        read_pnm_header(file, digit, &width, &height, &top);
    file->cols = int(width);
    file->rows = int(height);
    file->maxval = pixval(top);
    file->row = 0;

    *cols = file->cols;
    *rows = file->rows;
    *maxval = file->maxval;
    *format = file->format;
}

} // namespace

int ovlix_readinit(pm_file* file, int* cols, int* rows, pixval* maxval, int* format)
{
    int code = ovl_returning([&] { read_header(file, cols, rows, maxval, format); });
    if (code != 0)
        ovl_stream_failed(file);
    return code;
}

void ppm_readppminit(pm_file* file, int* cols, int* rows, pixval* maxval, int* format)
{
    ovl_or_exit(ovlix_readinit(file, cols, rows, maxval, format));
}
