#include "image_file.h"
#include "ovlix/ppm.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The three ways to write a row: from pixel records, from packed samples,
// and in place, in the raw layout.
enum class writing { records, packed, in_place };

// Everything ppm_writeppminit and ppm_writeppmrow write for the given rows,
// or the row functions of packed samples or in place for the same rows.
std::string written(const std::vector<std::vector<pixel>>& rows, int cols, pixval maxval,
                    int forceplain, writing how)
{
    std::FILE* out = std::tmpfile();
    ppm_writeppminit(out, cols, int(rows.size()), maxval, forceplain);
    for (const auto& row : rows) {
        if (how == writing::records) {
            ppm_writeppmrow(out, row.data(), cols, maxval, forceplain);
            continue;
        }
        std::vector<std::uint8_t> narrow, raw;
        std::vector<std::uint16_t> wide;
        for (const pixel& p : row)
            for (pixval s : {p.r, p.g, p.b}) {
                narrow.push_back(std::uint8_t(s)), wide.push_back(std::uint16_t(s));
                if (maxval > 255)
                    raw.push_back(std::uint8_t(s >> 8));
                raw.push_back(std::uint8_t(s));
            }
        if (how == writing::packed) {
            ppm_writerow_samples(out,
                                 maxval > 255 ? static_cast<void*>(wide.data()) : narrow.data(),
                                 cols, maxval, forceplain);
            continue;
        }
        std::copy(raw.begin(), raw.end(), ppm_writerow_room(out, cols, maxval, forceplain));
        ppm_writerow_raw(out, cols, maxval, forceplain);
    }
    std::string bytes(std::size_t(std::ftell(out)), '\0');
    std::rewind(out);
    EXPECT_EQ(std::fread(&bytes[0], 1, bytes.size(), out), bytes.size());
    EXPECT_EQ(std::fclose(out), 0);
    return bytes;
}

// The same written from pixel records, from packed samples and in place,
// which must be the same bytes.
std::string written(const std::vector<std::vector<pixel>>& rows, int cols, pixval maxval,
                    int forceplain)
{
    std::string bytes = written(rows, cols, maxval, forceplain, writing::records);
    for (writing how : {writing::packed, writing::in_place})
        EXPECT_TRUE(written(rows, cols, maxval, forceplain, how) == bytes)
            << (how == writing::packed ? "packed samples" : "rows in place")
            << " are written otherwise than pixel records, " << cols << " wide, maxval " << maxval
            << ", forceplain " << forceplain;
    return bytes;
}

} // namespace

TEST(write, raw_pixmap_takes_one_or_two_bytes_a_sample)
{
    std::vector<std::vector<pixel>> rows = {{{1, 2, 255}, {0, 128, 3}}};
    EXPECT_EQ(written(rows, 2, 255, 0), std::string("P6\n2 1\n255\n\x01\x02\xff\x00\x80\x03", 17));
    rows = {{{256, 2, 65535}}};
    EXPECT_EQ(written(rows, 1, 65535, 0),
              std::string("P6\n1 1\n65535\n\x01\x00\x00\x02\xff\xff", 19));
    EXPECT_EQ(written({}, 0, 255, 0), "P6\n0 0\n255\n");
    // From maxval 256 up, two bytes a sample, plain text too.
    rows = {{{256, 0, 255}}};
    EXPECT_EQ(written(rows, 1, 256, 0), std::string("P6\n1 1\n256\n\x01\x00\x00\x00\x00\xff", 17));
    EXPECT_EQ(written(rows, 1, 256, 1), "P3\n1 1\n256\n256 0 255\n");
}

TEST(write, a_raw_image_of_width_0_is_complete_at_its_header)
{
    // Its rows hold no bytes, so the header is in the stream at once. A
    // plain row of width 0 is still a line feed.
    std::FILE* out = std::tmpfile();
    ppm_writeppminit(out, 0, 2147483647, 255, 0);
    EXPECT_EQ(std::ftell(out), 20) << "the header is still pending";
    EXPECT_EQ(std::fclose(out), 0);
    struct {
        int rows, forceplain;
        std::string want;
    } cases[] = {
        {2, 0, "P6\n0 2\n255\n"},
        {2, 1, "P3\n0 2\n255\n\n\n"},
        // A header of 16 bytes and 131057 line feeds are one byte more than
        // the 128 KiB buffer: when it is handed over full, one byte is left
        // pending, and handed over alone after the last row.
        {131057, 1, "P3\n0 131057\n255\n" + std::string(131057, '\n')},
    };
    for (const auto& c : cases) {
        std::string got =
            written(std::vector<std::vector<pixel>>(std::size_t(c.rows)), 0, 255, c.forceplain);
        EXPECT_TRUE(got == c.want) << c.rows << " rows, forceplain " << c.forceplain << ": "
                                   << got.size() << " bytes, want " << c.want.size();
    }
}

TEST(write, plain_pixmap_reads_back_with_lines_within_70_characters)
{
    std::vector<pixel> row(10, pixel{65535, 0, 12345});
    std::string text = written({row, row}, 10, 65535, 1);
    EXPECT_EQ(text.substr(0, 14), "P3\n10 2\n65535\n");
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 70u) << text.substr(start, end - start);
    EXPECT_EQ(start, text.size()) << "the text does not end in a line feed";

    pm_file* in = pm_openr(image_file(text).c_str());
    int cols, rows, format;
    pixval maxval;
    ppm_readppminit(in, &cols, &rows, &maxval, &format);
    std::vector<pixel> back(10);
    for (int y = 0; y < 2; ++y) {
        ppm_readppmrow(in, back.data(), cols, maxval, format);
        for (const pixel& p : back)
            EXPECT_TRUE(p.r == 65535 && p.g == 0 && p.b == 12345) << "row " << y;
    }
    pm_close(in);
}

TEST(write, rows_wider_than_the_encoding_buffer_arrive_whole)
{
    std::vector<pixel> row(20000);
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = pixel{pixval(i & 0xff), pixval(i >> 8 & 0xff), 7};
    std::string bytes = written({row}, 20000, 255, 0);
    std::string header = "P6\n20000 1\n255\n";
    ASSERT_EQ(bytes.size(), header.size() + 60000);
    for (std::size_t i : {0u, 8191u, 8192u, 19999u}) {
        EXPECT_EQ((unsigned char)bytes[header.size() + 3 * i], i & 0xff) << "pixel " << i;
        EXPECT_EQ((unsigned char)bytes[header.size() + 3 * i + 1], i >> 8 & 0xff) << "pixel " << i;
    }
}

TEST(write, rows_crossing_the_buffer_s_edge_arrive_whole_and_in_order)
{
    // The 128 KiB buffer is handed over when full, so these rows are encoded
    // partly before a flush and partly after, at various places in the row:
    // long rows cross it in their middle, short ones at every offset in turn.
    // Sample k of the image is k, wrapped to the maxval.
    struct {
        int cols, rows;
        pixval maxval;
    } cases[] = {
        {30000, 2, 65535}, {7, 7000, 65535}, {1, 25000, 65535},
        {50000, 3, 255},   {11, 9000, 255},  {7, 7000, 256},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<pixel>> rows;
        std::string want = "P6\n" + std::to_string(c.cols) + " " + std::to_string(c.rows) + "\n" +
                           std::to_string(c.maxval) + "\n";
        pixval k = 0;
        for (int y = 0; y < c.rows; ++y) {
            std::vector<pixel> row;
            for (int x = 0; x < c.cols; ++x) {
                pixel p;
                for (pixval* s : {&p.r, &p.g, &p.b}) {
                    *s = k++ % (c.maxval + 1);
                    if (c.maxval > 255)
                        want += char(*s >> 8);
                    want += char(*s & 0xff);
                }
                row.push_back(p);
            }
            rows.push_back(row);
        }
        std::string got = written(rows, c.cols, c.maxval, 0);
        ASSERT_EQ(got.size(), want.size()) << c.cols << " x " << c.rows << ", maxval " << c.maxval;
        EXPECT_TRUE(got == want) << c.cols << " x " << c.rows << ", maxval " << c.maxval
                                 << ": first difference at byte "
                                 << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                        got.begin();
    }
}

TEST(write, plain_lines_break_only_past_70_characters)
{
    // Eleven samples of 65535 make 65 characters; a twelfth of four digits
    // fills the line to 70 exactly, one of five would take it to 71.
    const pixel full = {65535, 65535, 65535};
    const std::string eleven = "65535 65535 65535 65535 65535 65535 65535 65535 65535 65535 65535";
    struct {
        std::vector<pixel> row;
        std::string want; // after the header
    } cases[] = {
        {{full, full, full, {65535, 65535, 1234}}, eleven + " 1234\n"},
        {{full, full, full, {65535, 65535, 12345}}, eleven + "\n12345\n"},
        {{full, full, full, {65535, 65535, 1234}, {0, 1, 2}}, eleven + " 1234\n0 1 2\n"},
        {{full, full, full, {65535, 65535, 12}, {4, 0, 0}}, eleven + " 12 4\n0 0\n"},
        {{full, full, full, {65535, 65535, 123}, {4, 0, 0}}, eleven + " 123\n4 0 0\n"},
    };
    for (const auto& c : cases) {
        int cols = int(c.row.size());
        std::string header = "P3\n" + std::to_string(cols) + " 1\n65535\n";
        EXPECT_EQ(written({c.row}, cols, 65535, 1), header + c.want);
    }
}

TEST(write, images_written_side_by_side_keep_their_own_bytes)
{
    // Rows are buffered by the library: each stream must still get its own
    // rows, in order, and all of them by the time its last row is written.
    std::FILE* outs[2] = {std::tmpfile(), std::tmpfile()};
    for (int k = 0; k < 2; ++k)
        ppm_writeppminit(outs[k], 1, 3, 255, k);
    for (pixval y = 0; y < 3; ++y)
        for (int k = 0; k < 2; ++k) {
            std::vector<pixel> row = {{y, pixval(10 + k), 200}};
            ppm_writeppmrow(outs[k], row.data(), 1, 255, k);
        }
    std::string want[2] = {std::string("P6\n1 3\n255\n\x00\x0a\xc8\x01\x0a\xc8\x02\x0a\xc8", 20),
                           "P3\n1 3\n255\n0 11 200\n1 11 200\n2 11 200\n"};
    for (int k = 0; k < 2; ++k) {
        std::string bytes(std::size_t(std::ftell(outs[k])), '\0');
        std::rewind(outs[k]);
        EXPECT_EQ(std::fread(&bytes[0], 1, bytes.size(), outs[k]), bytes.size());
        EXPECT_EQ(bytes, want[k]) << "stream " << k;
        EXPECT_EQ(std::fclose(outs[k]), 0);
    }
}

TEST(write, an_image_finished_while_another_is_under_way_is_complete)
{
    // Stream 0's one-row image ends while stream 1's image has rows to come;
    // its bytes must be in its stream by then.
    std::FILE* outs[2] = {std::tmpfile(), std::tmpfile()};
    ppm_writeppminit(outs[0], 1, 1, 255, 0);
    ppm_writeppminit(outs[1], 1, 2, 255, 0);
    std::vector<pixel> row = {{1, 2, 3}};
    ppm_writeppmrow(outs[0], row.data(), 1, 255, 0);
    EXPECT_EQ(std::ftell(outs[0]), 14) << "the first image's row is still pending";
    ppm_writeppmrow(outs[1], row.data(), 1, 255, 0);
    ppm_writeppmrow(outs[1], row.data(), 1, 255, 0);
    EXPECT_EQ(std::ftell(outs[1]), 17);
    EXPECT_EQ(std::fclose(outs[0]), 0);
    EXPECT_EQ(std::fclose(outs[1]), 0);
}

TEST(write, a_row_in_place_needs_its_room_just_before)
{
    // Without a room, or after other output or a failure has taken the room
    // back (here a row of another image, whose bytes went where the room
    // was), the row is refused, and the image keeps only what was rightly
    // written.
    std::FILE* out = std::tmpfile();
    std::FILE* other = std::tmpfile();
    ASSERT_EQ(ovlix_writeinit(out, 1, 3, 255, 0), 0);
    ASSERT_EQ(ovlix_writeinit(other, 1, 1, 255, 0), 0);
    const std::string refused = "output: row written in place without its room\n";
    auto ends_with = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_EQ(ovlix_writerow_raw(out, 1, 255, 0), PM_FAIL_MISUSE);
    EXPECT_TRUE(ends_with(ovlix_failure_text(), refused)) << ovlix_failure_text();

    unsigned char* room;
    ASSERT_EQ(ovlix_writerow_room(out, &room, 1, 255, 0), 0);
    std::copy_n("abc", 3, room);
    ASSERT_EQ(ovlix_writerow_raw(out, 1, 255, 0), 0);
    ASSERT_EQ(ovlix_writerow_room(out, &room, 1, 255, 0), 0);
    std::vector<pixel> row = {{1, 2, 3}};
    ASSERT_EQ(ovlix_writerow(other, row.data(), 1, 255, 0), 0);
    EXPECT_EQ(ovlix_writerow_raw(out, 1, 255, 0), PM_FAIL_MISUSE);
    EXPECT_TRUE(ends_with(ovlix_failure_text(), refused)) << ovlix_failure_text();
    // A failure hands the pending bytes over, the room's place with them.
    ASSERT_EQ(ovlix_writerow_room(out, &room, 1, 255, 0), 0);
    pm_file* in = nullptr;
    ASSERT_EQ(ovlix_openr(image_file("P6 1 1 255\n").c_str(), &in), 0);
    int cols, rows, format;
    pixval maxval;
    ASSERT_EQ(ovlix_readinit(in, &cols, &rows, &maxval, &format), 0);
    const unsigned char* samples;
    EXPECT_EQ(ovlix_readrow_raw(in, &samples, cols, maxval, format), PM_FAIL_END_OF_FILE);
    pm_close(in);
    EXPECT_EQ(ovlix_writerow_raw(out, 1, 255, 0), PM_FAIL_MISUSE);
    // A room asked for again is a room.
    ASSERT_EQ(ovlix_writerow_room(out, &room, 1, 255, 0), 0);
    std::copy_n("def", 3, room);
    ASSERT_EQ(ovlix_writerow_raw(out, 1, 255, 0), 0);
    ASSERT_EQ(ovlix_writerow_room(out, &room, 1, 255, 0), 0);
    std::copy_n("ghi", 3, room);
    ASSERT_EQ(ovlix_writerow_raw(out, 1, 255, 0), 0);

    std::string bytes(std::size_t(std::ftell(out)), '\0');
    std::rewind(out);
    EXPECT_EQ(std::fread(&bytes[0], 1, bytes.size(), out), bytes.size());
    EXPECT_EQ(bytes, "P6\n1 3\n255\nabcdefghi");
    EXPECT_EQ(std::fclose(out), 0);
    EXPECT_EQ(std::fclose(other), 0);
}
