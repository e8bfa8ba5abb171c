// art_generator.h - the command line every artwork generator shares.
//
//   GENERATOR --fonts DIR --out DIR [--compare DIR] [--png DIR]
//
// The generator draws its bitmaps with the named fonts from DIR and writes them as BMP files
// into --out. With --compare it then reads the files of the same names from the given directory
// (the committed artwork) and fails unless each is byte for byte what it has just written. With
// --png it also writes previews there. Exit codes: 0 success; 1 an unreadable or unwritable file
// or a difference found by --compare (one line `PROGRAM: FILE: what is wrong`); 2 usage;
// 77 a font file is missing (so a test can report itself skipped where fonts are absent).
//
// A generator supplies only its drawing:
//
//   int main(int argc, char** argv) {
//       return art_generator_main(argc, argv, {"rpm_art", {"DejaVuSans.ttf"}, draw_rpm, preview_rpm});
//   }
#pragma once

#include "art_text.h"
#include "bmp8.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Fonts by file name, loaded from --fonts.
class ArtFonts {
public:
    const ArtFont& operator[](const std::string& file) const { return *fonts_.at(file); }
    std::map<std::string, std::unique_ptr<ArtFont>> fonts_;
};

struct ArtOutput {
    std::string file;   // file name inside --out, e.g. "rpm_dial.bmp"
    Bitmap8 bitmap;
};

struct ArtGenerator {
    const char* program;
    std::vector<std::string> font_files;
    std::function<std::vector<ArtOutput>(const ArtFonts&)> draw;
    // Writes previews of the drawn bitmaps into a directory; returns "" or what is wrong.
    std::function<std::string(const std::vector<ArtOutput>&, const std::string& dir)> preview;
};

int art_generator_main(int argc, char** argv, const ArtGenerator& generator);
