// gauge_description: a gauge module's bitmaps and records from its description.
//
//   gauge_description DESCRIPTION --fonts DIR --out DIR [--png DIR]
//
// Reads and checks DESCRIPTION (gauge.json), then writes into --out the dial (dial.bmp), one
// bitmap per needle (needle_1.bmp ...), the records (gauge_records.cpp) and what the frame
// learns of the gauge (gauge_identity.h); with --png, pictures of the dial with its needles at
// the ends and middle of their scales, and of each needle, into that folder.
// Exit codes: 0 written; 1 the description is refused (one line `FILE:LINE: what is wrong`) or
// a file cannot be read or written (one line naming it); 2 usage.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "art_preview.h"
#include "art_text.h"
#include "bmp8.h"
#include "gauge_art.h"
#include "gauge_description.h"

namespace {

constexpr int exit_refused = 1, exit_usage = 2;
constexpr const char* numeral_font_file = "DejaVuSans-Bold.ttf";
constexpr const char* label_font_file = "DejaVuSans.ttf";

int usage()
{
    std::fprintf(stderr, "usage: gauge_description DESCRIPTION --fonts DIR --out DIR [--png DIR]\n");
    return exit_usage;
}

bool read_text(const std::string& path, std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    std::size_t n;
    // A description is small; anything past a megabyte is not one.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool write_text(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace gauge_description;
    std::string description_path, fonts_dir, out_dir, png_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (a == "--fonts") { if (!value(fonts_dir)) return usage(); }
        else if (a == "--out") { if (!value(out_dir)) return usage(); }
        else if (a == "--png") { if (!value(png_dir)) return usage(); }
        else if (!a.empty() && a[0] != '-' && description_path.empty()) description_path = a;
        else return usage();
    }
    if (description_path.empty() || fonts_dir.empty() || out_dir.empty()) return usage();

    std::string text;
    if (!read_text(description_path, text)) {
        std::fprintf(stderr, "%s: cannot read the description\n", description_path.c_str());
        return exit_refused;
    }
    if (text.size() >= (1u << 20)) {
        std::fprintf(stderr, "%s: more than a megabyte, too long for a gauge description\n", description_path.c_str());
        return exit_refused;
    }
    GaugeDescription d;
    if (std::string error = read_gauge_description(description_path, text, d); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return exit_refused;
    }

    ArtFont numeral_font, label_font;
    for (auto [font, file] : {std::pair{&numeral_font, numeral_font_file}, std::pair{&label_font, label_font_file}}) {
        const std::string error = font->load(fonts_dir + "/" + file);
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return exit_refused;
        }
    }
    Bitmap8 dial;
    if (std::string error = draw_dial(d, numeral_font, label_font, dial); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return exit_refused;
    }
    std::vector<Bitmap8> needles;
    for (const Needle& n : d.needles) needles.push_back(draw_needle(n));

    // The bitmap and picture writers' lines name their file already ("PATH: cannot open for
    // writing").
    auto fail_write = [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        return exit_refused;
    };
    if (std::string error = bmp8_write_file(out_dir + "/dial.bmp", dial); !error.empty()) return fail_write(error);
    for (std::size_t k = 0; k < needles.size(); ++k) {
        const std::string path = out_dir + "/needle_" + std::to_string(k + 1) + ".bmp";
        if (std::string error = bmp8_write_file(path, needles[k]); !error.empty()) return fail_write(error);
    }
    for (auto [file, content] : {std::pair{"gauge_records.cpp", gauge_records_source(d)},
                                 std::pair{"gauge_identity.h", gauge_identity_header(d)}}) {
        const std::string path = out_dir + "/" + file;
        if (!write_text(path, content)) return fail_write(path + ": cannot write");
    }

    if (!png_dir.empty()) {
        // The dial with every needle at its scale's start, middle and end; each needle alone.
        const char* at_names[] = {"low", "mid", "high"};
        for (int at = 0; at < 3; ++at) {
            ArtPreview p(d.size, d.size, {96, 96, 104});
            p.draw(dial, 0, 0);
            for (std::size_t k = 0; k < d.needles.size(); ++k) {
                const Needle& n = d.needles[k];
                const double v = n.scale_from + (n.scale_to - n.scale_from) * at / 2.0;
                p.draw_needle(needles[k], {double(needle_pivot_x(n)), double(needle_pivot_y(n))},
                              {double(n.pivot_x), double(n.pivot_y)}, d.mark_angle(v));
            }
            const std::string path = png_dir + "/dial_" + at_names[at] + ".png";
            if (std::string error = p.write_png(path, 2); !error.empty()) return fail_write(error);
        }
        for (std::size_t k = 0; k < needles.size(); ++k) {
            ArtPreview p(needles[k].width, needles[k].height, {96, 96, 104});
            p.draw(needles[k], 0, 0);
            const std::string path = png_dir + "/needle_" + std::to_string(k + 1) + ".png";
            if (std::string error = p.write_png(path, 4); !error.empty()) return fail_write(error);
        }
    }
    return 0;
}
