// art_generator.cpp - the shared command line of the artwork generators (see art_generator.h).
#include "art_generator.h"

#include <cstdio>
#include <cstring>

namespace {

// Runs one generator from its arguments to an exit code: the directories are parsed, the fonts
// loaded, the draw callback called once, its bitmaps written, and then previews and the comparison
// follow if asked for. Drawing starts only after every listed font has loaded, so a run that lacks
// a font writes no bitmap. The comparison comes last and reads the drawn files back from disk, so
// it judges the bytes as stored and not the bitmaps in memory.
constexpr int exit_failed = 1, exit_usage = 2, exit_skipped = 77;

bool read_all(const std::string& path, std::vector<unsigned char>& out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char buf[65536];
    std::size_t n;
    // Cleared only once the file is open: a failed open leaves the caller's vector as it was, and
    // an empty file gives true with an empty vector.
    out.clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

}  // namespace

int art_generator_main(int argc, char** argv, const ArtGenerator& g)
{
    std::string fonts_dir, out_dir, compare_dir, png_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Points at the string that receives the option's value, so a repeated option keeps its
        // last value; null marks an unknown option.
        std::string* target = a == "--fonts" ? &fonts_dir : a == "--out" ? &out_dir : a == "--compare" ? &compare_dir
                             : a == "--png" ? &png_dir : nullptr;
        // An option needs a value after it: with argc 4 and `--out` at i = 3, i + 1 reaches argc
        // and the usage text is printed.
        if (!target || i + 1 >= argc) {
            std::fprintf(stderr, "usage: %s --fonts DIR --out DIR [--compare DIR] [--png DIR]\n", g.program);
            return exit_usage;
        }
        *target = argv[++i];
    }
    if (fonts_dir.empty() || out_dir.empty()) {
        std::fprintf(stderr, "usage: %s --fonts DIR --out DIR [--compare DIR] [--png DIR]\n", g.program);
        return exit_usage;
    }

    ArtFonts fonts;
    for (const std::string& file : g.font_files) {
        const std::string path = fonts_dir + "/" + file;
        // This trial open separates a font that cannot be opened (exit 77) from one that load()
        // rejects (exit 1).
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
        } else {
            std::fprintf(stderr, "%s: %s: font not found; nothing drawn (skipped)\n", g.program, path.c_str());
            return exit_skipped;
        }
        auto font = std::make_unique<ArtFont>();
        const std::string error = font->load(path);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", g.program, error.c_str());
            return exit_failed;
        }
        fonts.fonts_[file] = std::move(font);
    }

    const std::vector<ArtOutput> outputs = g.draw(fonts);
    for (const ArtOutput& o : outputs) {
        const std::string error = bmp8_write_file(out_dir + "/" + o.file, o.bitmap);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", g.program, error.c_str());
            return exit_failed;
        }
    }
    if (!png_dir.empty() && g.preview) {
        const std::string error = g.preview(outputs, png_dir);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", g.program, error.c_str());
            return exit_failed;
        }
    }
    if (!compare_dir.empty()) {
        int differing = 0;
        for (const ArtOutput& o : outputs) {
            std::vector<unsigned char> made, committed;
            const std::string made_path = out_dir + "/" + o.file, committed_path = compare_dir + "/" + o.file;
            if (!read_all(made_path, made)) {
                std::fprintf(stderr, "%s: %s: cannot read back\n", g.program, made_path.c_str());
                return exit_failed;
            }
            if (!read_all(committed_path, committed)) {
                std::fprintf(stderr, "%s: %s: cannot open\n", g.program, committed_path.c_str());
                // Counted as a difference without stopping, so one run reports every file that
                // needs attention.
                ++differing;
                continue;
            }
            // `at` becomes the length of the common prefix, and the files match only if it reaches
            // both ends. A committed file holding just the first 90 of 100 drawn bytes stops at 90
            // and is reported.
            std::size_t at = 0;
            while (at < made.size() && at < committed.size() && made[at] == committed[at]) ++at;
            if (at == made.size() && at == committed.size()) {
                std::printf("%s: %s is identical to the drawing (%zu bytes)\n", g.program, committed_path.c_str(), made.size());
                continue;
            }
            std::fprintf(stderr, "%s: %s: differs from the drawing at byte %zu (%zu bytes committed, %zu drawn); run the artwork target\n",
                         g.program, committed_path.c_str(), at, committed.size(), made.size());
            ++differing;
        }
        if (differing) return exit_failed;
    }
    return 0;
}
