// fuel_press_art_mutants - writes copies of the fuel pressure bitmaps, each with one deliberate
// fault, so that a test can show the checker notices exactly that fault.
//
//   fuel_press_art_mutants ART_DIR OUT_DIR
//
// Reads ART_DIR/fuel_press_dial.bmp and fuel_press_needle.bmp and writes, for every fault below,
// OUT_DIR/<name>/ with both files, one of them changed. Exit codes: 0 written; 1 a file could
// not be read or written (one line `fuel_press_art_mutants: FILE: what is wrong`); 2 usage.
#include "bmp8.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

constexpr const char* program = "fuel_press_art_mutants";

// The index of the first palette entry holding c, or -1.
int entry_of(const Bitmap8& b, Rgb8 c)
{
    for (int i = 1; i < 256; ++i)
        if (b.palette[i] == c) return i;
    return -1;
}

struct Mutant {
    const char* name;   // the test names the checker row it expects to fail
    std::function<void(Bitmap8& dial, Bitmap8& needle)> change;
};

const Mutant mutants[] = {
    {"corner_outside_outline", [](Bitmap8& d, Bitmap8&) { d.at(222, 240) = d.at(100, 100); }},
    {"lip_row_252_short", [](Bitmap8& d, Bitmap8&) { d.at(175, 252) = 0; }},
    {"row_254_visible", [](Bitmap8& d, Bitmap8&) { d.at(120, 254) = d.at(100, 100); }},
    {"hole_at_pivot", [](Bitmap8& d, Bitmap8&) { d.at(125, 124) = 0; }},
    {"visible_black_entry", [](Bitmap8& d, Bitmap8&) { d.at(100, 100) = 200; }},
    {"green_in_bottom_gap",
     [](Bitmap8& d, Bitmap8&) {
         const int g = entry_of(d, {24, 82, 41});
         if (g > 0) d.at(125, 230) = d.at(126, 230) = static_cast<std::uint8_t>(g);
     }},
    {"needle_tip_missing", [](Bitmap8&, Bitmap8& n) { n.at(109, 8) = 0; }},
    {"needle_point_blunt", [](Bitmap8&, Bitmap8& n) { n.at(103, 9) = 214; }},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ART_DIR OUT_DIR\n", program);
        return 2;
    }
    const std::string in = argv[1], out = argv[2];
    Bitmap8 dial, needle;
    for (auto [file, b] : {std::pair{"fuel_press_dial.bmp", &dial}, std::pair{"fuel_press_needle.bmp", &needle}}) {
        const std::string error = bmp8_read_file(in + "/" + file, *b);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", program, error.c_str());
            return 1;
        }
    }
    for (const Mutant& m : mutants) {
        Bitmap8 d = dial, n = needle;
        m.change(d, n);
        const std::string dir = out + "/" + m.name;
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        for (auto [file, b] : {std::pair{"fuel_press_dial.bmp", &d}, std::pair{"fuel_press_needle.bmp", &n}}) {
            const std::string error = bmp8_write_file(dir + "/" + file, *b);
            if (!error.empty()) {
                std::fprintf(stderr, "%s: %s\n", program, error.c_str());
                return 1;
            }
        }
    }
    return 0;
}
