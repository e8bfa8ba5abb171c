// The bitmap format's one header validator (bmp8_check_dib): each rule on a sound DIB broken in
// one field, and the same reason from the art tools' reader (bmp8_read_file) and from panelhost
// check for the fixtures' malformed needle bitmaps.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bmp8.h"
#include "le_bytes.h"
#include "panelhost_runner.h"

namespace {

// Builds a small sound DIB in memory, damages one field per case and requires bmp8_check_dib to
// name the expected fault and bmp8_decode_dib to return the same text. A second test takes
// malformed bitmaps from disk, cuts the reason out of the message from bmp8_read_file and expects
// panelhost to end its error output with that reason. The sizes in the case table hold for the 5 x
// 3 bitmap built here, so the two must change together.
std::vector<std::uint8_t> sound_dib()
{
    Bitmap8 b;
    b.width = 5;
    b.height = 3;
    b.pixels.assign(15, 0);
    b.at(2, 1) = 7;
    return bmp8_encode_dib(b);
}

TEST(Bmp8Header, EachRuleRefusesItsField)
{
    using Edit = std::function<void(std::vector<std::uint8_t>&)>;
    // The offsets are those of BITMAPINFOHEADER, for example 4 for the width and 32 for the
    // palette count. Capturing by value keeps at and v usable inside the Edit after field32 has
    // returned.
    auto field32 = [](std::size_t at, std::uint32_t v) { return Edit([=](std::vector<std::uint8_t>& d) { le_write_u32(&d[at], v); }); };
    auto field16 = [](std::size_t at, std::uint32_t v) { return Edit([=](std::vector<std::uint8_t>& d) { le_write_u16(&d[at], v); }); };
    struct Case {
        const char* label;
        Edit edit;
        Bmp8Fault fault;
        std::string text;
    };
    // 5 x 3 pixels: rows of 8 bytes, 40 + 1024 + 24 = 1088 bytes in all.
    const Case cases[] = {
        {"sound", [](std::vector<std::uint8_t>&) {}, Bmp8Fault::none, ""},
        {"shorter than the header", [](std::vector<std::uint8_t>& d) { d.resize(39); }, Bmp8Fault::short_header,
         "39 bytes, shorter than the 40-byte header"},
        {"a BITMAPV4HEADER", field32(0, 108), Bmp8Fault::header_size, "header size 108, expected 40 (BITMAPINFOHEADER)"},
        {"no width", field32(4, 0), Bmp8Fault::size_range, "size 0 x 3 out of range (1 to 16384, rows bottom up)"},
        {"rows top down", field32(8, static_cast<std::uint32_t>(-3)), Bmp8Fault::size_range,
         "size 5 x -3 out of range (1 to 16384, rows bottom up)"},
        {"too wide", field32(4, 16385), Bmp8Fault::size_range, "size 16385 x 3 out of range (1 to 16384, rows bottom up)"},
        {"two planes", field16(12, 2), Bmp8Fault::planes, "2 planes, expected 1"},
        {"4 bits", field16(14, 4), Bmp8Fault::bits, "4 bits per pixel, expected 8"},
        {"BI_RLE8", field32(16, 1), Bmp8Fault::compression, "compression 1, expected none (BI_RGB)"},
        {"257 colours", field32(32, 257), Bmp8Fault::colours, "257 palette entries, more than 256"},
        {"one byte short", [](std::vector<std::uint8_t>& d) { d.pop_back(); }, Bmp8Fault::truncated,
         "data truncated, 1087 bytes where the header needs 1088"},
        {"16 colours need a shorter palette", field32(32, 16), Bmp8Fault::none, ""},
    };
    for (const Case& c : cases) {
        // A fresh DIB per case keeps one edit from leaking into the next.
        std::vector<std::uint8_t> dib = sound_dib();
        // Guards the table's numbers: pop_back gives the 1087 of the truncated case just when the
        // start is 1088. With 16 colours the need falls to 40 + 64 + 24 = 128 bytes, and the 960
        // left over are accepted.
        ASSERT_EQ(dib.size(), 1088u);
        c.edit(dib);
        const Bmp8Check check = bmp8_check_dib(dib.data(), dib.size());
        EXPECT_EQ(check.fault, c.fault) << c.label << ": expected the fault of '" << c.text << "', seen '" << bmp8_fault_text(check) << "'";
        EXPECT_EQ(bmp8_fault_text(check), c.text) << c.label;
        Bitmap8 decoded;
        EXPECT_EQ(bmp8_decode_dib(dib.data(), dib.size(), decoded), c.text) << c.label << ": the decoder gives the check's reason";
    }
}

// The fixture's malformed needle bitmaps (fixture_tool), read as BMP files by the art tools'
// reader and checked by panelhost inside their modules: one reason, word for word.
TEST(Bmp8Header, ArtReaderAndPanelhostGiveOneReason)
{
    for (const char* kind : {"header_size", "depth", "compression", "truncated"}) {
        const std::string bmp = std::string(FIXTURE_BMP_DIR) + "/bad_bitmap_" + kind + ".bmp";
        Bitmap8 b;
        const std::string read = bmp8_read_file(bmp, b);
        // rfind with position 0 is a starts-with test; once it holds, the reason can be cut off
        // after the path and the two characters of ": ".
        ASSERT_EQ(read.rfind(bmp + ": ", 0), 0u) << kind << ": expected '" << bmp << ": REASON', seen '" << read << "'";
        const std::string reason = read.substr(bmp.size() + 2);
        const ProgramRun r = run_panelhost({"check", std::string(FIXTURE_DIR) + "/bad_bitmap_" + kind + ".gau"});
        EXPECT_EQ(r.exit_code, 1) << kind << ": " << r.err;
        const std::string line = "bitmap 0x2000: " + reason + "\n";
        // Without this guard a shorter output would make the unsigned subtraction below wrap, and
        // substr would throw.
        ASSERT_GE(r.err.size(), line.size()) << kind << ": " << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - line.size()), line) << kind << ": expected panelhost's line to end in '" << line
                                                                  << "', seen '" << r.err << "'";
    }
}

}  // namespace
