// art_mutate - copies a gauge's bitmaps with one deliberate fault, for tests of the checker.
//
//   art_mutate GAUGE IN_DIR OUT_DIR FAULT
//
// Reads the gauge's bitmap files (as art_check lists them) from IN_DIR and writes them all to
// OUT_DIR, one of them changed. Each fault breaks exactly one thing the gauge's description
// fixes, so a test can show that the checker notices that thing (and names it). Exit codes:
// 0 written; 1 unreadable or unwritable file; 2 usage, unknown gauge or unknown fault.
#include "art_check.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

// A fault changes the decoded bitmaps (in the order art_check lists them), or zeroes four bytes
// of one file's DIB header after writing.
struct Fault {
    const char* name;
    std::function<void(std::vector<Bitmap8>&)> apply;
    int header_file = -1, header_field = -1;
};

// ---- RPM: dial, main needle, vernier needle --------------------------------------------------

// Index of a face pixel, for painting over artwork.
std::uint8_t face_index(const Bitmap8& dial) { return dial.at(180, 110); }

// Moves the content of the region around a radial mark of the dial `dy` rows down.
void shift_mark(Bitmap8& dial, double angle, int dy)
{
    Bitmap8 before = dial;
    for (int y = 0; y < dial.height - 1; ++y)
        for (int x = 0; x < dial.width; ++x) {
            double along, across;
            art_along_across({142, 141}, angle, x, y, along, across);
            if (along < 106 || along > 124 || std::fabs(across) > 5) continue;
            const int sy = y - dy;
            dial.at(x, y) = sy >= 0 ? before.at(x, sy) : 0;
        }
}

// Paints the region of a radial mark with the face.
void erase_mark(Bitmap8& dial, double angle)
{
    const std::uint8_t face = face_index(dial);
    for (int y = 0; y < dial.height - 1; ++y)
        for (int x = 0; x < dial.width; ++x) {
            double along, across;
            art_along_across({142, 141}, angle, x, y, along, across);
            if (along >= 114 && along <= 124 && std::fabs(across) <= 2.5) dial.at(x, y) = face;
        }
}

const Fault rpm_faults[] = {
    {"dial-black-entry", [](std::vector<Bitmap8>& b) { b[0].palette[255] = {0, 0, 0}; b[0].at(60, 200) = 255; }},
    {"dial-palette-entry0", [](std::vector<Bitmap8>& b) { b[0].palette[0] = {8, 8, 8}; }},
    {"dial-bottom-row", [](std::vector<Bitmap8>& b) { b[0].at(141, 283) = b[0].at(141, 282); }},
    {"dial-hole", [](std::vector<Bitmap8>& b) { b[0].at(200, 141) = 0; }},
    {"dial-mark-30-shifted", [](std::vector<Bitmap8>& b) { shift_mark(b[0], 81, 2); }},
    {"dial-minor-mark-missing", [](std::vector<Bitmap8>& b) { erase_mark(b[0], 5.4); }},
    {"dial-numeral-30-moved", [](std::vector<Bitmap8>& b) {
         const Bitmap8 before = b[0];
         for (int y = 112; y <= 139; ++y)
             for (int x = 220; x <= 255; ++x) b[0].at(x, y) = before.at(x - 3, y);
     }},
    {"dial-pivot-dot", [](std::vector<Bitmap8>& b) { b[0].at(142, 141) = b[0].at(142, 130); }},
    {"main-tip", [](std::vector<Bitmap8>& b) { b[1].at(118, 6) = 0; }},
    {"main-taper", [](std::vector<Bitmap8>& b) { b[1].at(108, 4) = 231; }},
    {"main-hub-covered", [](std::vector<Bitmap8>& b) { b[1].at(20, 6) = 231; }},
    {"vernier-pivot", [](std::vector<Bitmap8>& b) { b[2].at(8, 5) = 41; }},
    {"main-header-colours", [](std::vector<Bitmap8>&) {}, 1, 36},
};

// ---- Fuel pressure: dial, needle ---------------------------------------------------------------

// The index of the first palette entry holding c, or -1.
int entry_of(const Bitmap8& b, Rgb8 c)
{
    for (int i = 1; i < 256; ++i)
        if (b.palette[i] == c) return i;
    return -1;
}

const Fault fuel_press_faults[] = {
    {"corner_outside_outline", [](std::vector<Bitmap8>& b) { b[0].at(222, 240) = b[0].at(100, 100); }},
    {"lip_row_252_short", [](std::vector<Bitmap8>& b) { b[0].at(175, 252) = 0; }},
    {"row_254_visible", [](std::vector<Bitmap8>& b) { b[0].at(120, 254) = b[0].at(100, 100); }},
    {"hole_at_pivot", [](std::vector<Bitmap8>& b) { b[0].at(125, 124) = 0; }},
    {"visible_black_entry", [](std::vector<Bitmap8>& b) { b[0].at(100, 100) = 200; }},
    {"green_in_bottom_gap",
     [](std::vector<Bitmap8>& b) {
         const int g = entry_of(b[0], {24, 82, 41});
         if (g > 0) b[0].at(125, 230) = b[0].at(126, 230) = static_cast<std::uint8_t>(g);
     }},
    {"needle_tip_missing", [](std::vector<Bitmap8>& b) { b[1].at(109, 8) = 0; }},
    {"needle_point_blunt", [](std::vector<Bitmap8>& b) { b[1].at(103, 9) = 214; }},
};

struct GaugeFaults {
    ArtGaugeChecks (*checks)();
    const Fault* begin;
    const Fault* end;
};
const GaugeFaults gauges[] = {
    {art_rpm_checks, std::begin(rpm_faults), std::end(rpm_faults)},
    {art_fuel_press_checks, std::begin(fuel_press_faults), std::end(fuel_press_faults)},
};

int fail(const std::string& what)
{
    std::fprintf(stderr, "art_mutate: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: art_mutate GAUGE IN_DIR OUT_DIR FAULT\n");
        return 2;
    }
    ArtGaugeChecks gauge;
    const Fault* fault = nullptr;
    for (const GaugeFaults& g : gauges) {
        ArtGaugeChecks checks = g.checks();
        if (checks.name != argv[1]) continue;
        gauge = std::move(checks);
        for (const Fault* f = g.begin; f != g.end; ++f)
            if (std::strcmp(f->name, argv[4]) == 0) fault = f;
    }
    if (gauge.name.empty()) {
        std::fprintf(stderr, "art_mutate: unknown gauge '%s'\n", argv[1]);
        return 2;
    }
    if (!fault) {
        std::fprintf(stderr, "art_mutate: unknown fault '%s' for %s\n", argv[4], argv[1]);
        return 2;
    }
    const std::string in = argv[2], out = argv[3];
    std::vector<Bitmap8> bitmaps(gauge.bitmaps.size());
    for (std::size_t i = 0; i < bitmaps.size(); ++i) {
        const std::string error = bmp8_read_file(in + "/" + gauge.bitmaps[i].file, bitmaps[i]);
        if (!error.empty()) return fail(error);
    }
    fault->apply(bitmaps);
    for (std::size_t i = 0; i < bitmaps.size(); ++i) {
        const std::string error = bmp8_write_file(out + "/" + gauge.bitmaps[i].file, bitmaps[i]);
        if (!error.empty()) return fail(error);
    }
    if (fault->header_file >= 0) {
        const std::string path = out + "/" + gauge.bitmaps[fault->header_file].file;
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        if (!f || std::fseek(f, bmp8_file_header_size + fault->header_field, SEEK_SET) != 0) {
            if (f) std::fclose(f);
            return fail(path + ": cannot rewrite header");
        }
        const unsigned char zero[4] = {0, 0, 0, 0};
        std::fwrite(zero, 1, 4, f);
        std::fclose(f);
    }
    return 0;
}
