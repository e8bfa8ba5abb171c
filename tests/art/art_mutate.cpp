// art_mutate - copies the RPM bitmaps with one deliberate fault, for tests of the checker.
//
//   art_mutate IN_DIR OUT_DIR FAULT
//
// Each fault breaks exactly one thing the description fixes, so a test can show that the
// checker notices that thing (and names it). Exit codes: 0 written; 1 unreadable or unwritable
// file; 2 usage or unknown fault.
#include "bmp8.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

struct Bitmaps {
    Bitmap8 dial, main_needle, vernier_needle;
};

// Index of a face pixel, for painting over artwork.
std::uint8_t face_index(const Bitmap8& dial) { return dial.at(180, 110); }

// Moves the content of the region around a radial mark of the dial `dy` rows down.
void shift_mark(Bitmap8& dial, double angle, int dy)
{
    const double a = angle * 3.14159265358979 / 180, ux = std::sin(a), uy = -std::cos(a);
    Bitmap8 before = dial;
    for (int y = 0; y < dial.height - 1; ++y)
        for (int x = 0; x < dial.width; ++x) {
            const double dx = x - 142.0, dyp = y - 141.0;
            const double along = dx * ux + dyp * uy, across = -dx * uy + dyp * ux;
            if (along < 106 || along > 124 || std::fabs(across) > 5) continue;
            const int sy = y - dy;
            dial.at(x, y) = sy >= 0 ? before.at(x, sy) : 0;
        }
}

// Paints the region of a radial mark with the face.
void erase_mark(Bitmap8& dial, double angle)
{
    const double a = angle * 3.14159265358979 / 180, ux = std::sin(a), uy = -std::cos(a);
    const std::uint8_t face = face_index(dial);
    for (int y = 0; y < dial.height - 1; ++y)
        for (int x = 0; x < dial.width; ++x) {
            const double dx = x - 142.0, dyp = y - 141.0;
            const double along = dx * ux + dyp * uy, across = -dx * uy + dyp * ux;
            if (along >= 114 && along <= 124 && std::fabs(across) <= 2.5) dial.at(x, y) = face;
        }
}

struct Fault {
    const char* name;
    std::function<void(Bitmaps&)> apply;
    int header_field = -1;   // a DIB header offset to zero in the main needle's file instead
};

const Fault faults[] = {
    {"dial-black-entry", [](Bitmaps& b) { b.dial.palette[255] = {0, 0, 0}; b.dial.at(60, 200) = 255; }},
    {"dial-palette-entry0", [](Bitmaps& b) { b.dial.palette[0] = {8, 8, 8}; }},
    {"dial-bottom-row", [](Bitmaps& b) { b.dial.at(141, 283) = b.dial.at(141, 282); }},
    {"dial-hole", [](Bitmaps& b) { b.dial.at(200, 141) = 0; }},
    {"dial-mark-30-shifted", [](Bitmaps& b) { shift_mark(b.dial, 81, 2); }},
    {"dial-minor-mark-missing", [](Bitmaps& b) { erase_mark(b.dial, 5.4); }},
    {"dial-numeral-30-moved", [](Bitmaps& b) {
         const Bitmap8 before = b.dial;
         for (int y = 112; y <= 139; ++y)
             for (int x = 220; x <= 255; ++x) b.dial.at(x, y) = before.at(x - 3, y);
     }},
    {"dial-pivot-dot", [](Bitmaps& b) { b.dial.at(142, 141) = b.dial.at(142, 130); }},
    {"main-tip", [](Bitmaps& b) { b.main_needle.at(118, 6) = 0; }},
    {"main-taper", [](Bitmaps& b) { b.main_needle.at(108, 4) = 231; }},
    {"main-hub-covered", [](Bitmaps& b) { b.main_needle.at(20, 6) = 231; }},
    {"vernier-pivot", [](Bitmaps& b) { b.vernier_needle.at(8, 5) = 41; }},
    {"main-header-colours", [](Bitmaps&) {}, 36},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: art_mutate IN_DIR OUT_DIR FAULT\n");
        return 2;
    }
    const Fault* fault = nullptr;
    for (const Fault& f : faults)
        if (std::strcmp(f.name, argv[3]) == 0) fault = &f;
    if (!fault) {
        std::fprintf(stderr, "art_mutate: unknown fault '%s'\n", argv[3]);
        return 2;
    }
    const std::string in = argv[1], out = argv[2];
    Bitmaps b;
    const char* files[3] = {"rpm_dial.bmp", "rpm_main_needle.bmp", "rpm_vernier_needle.bmp"};
    Bitmap8* targets[3] = {&b.dial, &b.main_needle, &b.vernier_needle};
    for (int i = 0; i < 3; ++i) {
        const std::string error = bmp8_read_file(in + "/" + files[i], *targets[i]);
        if (!error.empty()) {
            std::fprintf(stderr, "art_mutate: %s\n", error.c_str());
            return 1;
        }
    }
    fault->apply(b);
    for (int i = 0; i < 3; ++i) {
        const std::string error = bmp8_write_file(out + "/" + files[i], *targets[i]);
        if (!error.empty()) {
            std::fprintf(stderr, "art_mutate: %s\n", error.c_str());
            return 1;
        }
    }
    if (fault->header_field >= 0) {
        const std::string path = out + "/" + files[1];
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        if (!f || std::fseek(f, bmp8_file_header_size + fault->header_field, SEEK_SET) != 0) {
            if (f) std::fclose(f);
            std::fprintf(stderr, "art_mutate: %s: cannot rewrite header\n", path.c_str());
            return 1;
        }
        const unsigned char zero[4] = {0, 0, 0, 0};
        std::fwrite(zero, 1, 4, f);
        std::fclose(f);
    }
    return 0;
}
