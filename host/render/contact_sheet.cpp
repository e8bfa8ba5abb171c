// contact_sheet.cpp - label fonts (stb_truetype or stb_easy_font) and the contact sheet layout.
#include "render/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/input_file.h"
#include "base/text.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#include <stb_easy_font.h>

namespace panelhost {
#pragma GCC diagnostic pop

// Loads a font for labels, measures and draws text with it, and lays out rendered frames in a
// labelled grid. A LabelFont either holds a Face, whose text goes through stb_truetype, or none,
// which selects stb_easy_font in both text_width and draw. Those two must advance the pen alike,
// since the sheet sizes its cells and centres its labels by the measured width. The font info
// keeps a pointer into `file`, so the bytes must stay unchanged and live as long as the info.
// Glyph pixels of both kinds reach the image through blend, which clips them.
struct LabelFont::Face {
    std::vector<unsigned char> file;
    stbtt_fontinfo info{};
};

namespace {

// The font file within its kind's bound (base/input_file.h); false if it is no such file.
bool read_file(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::string text;
    // An empty result from read_input_file means success; any text it returns makes this font
    // count as unreadable.
    if (!read_input_file(path, InputKind::font, text).empty()) return false;
    bytes.assign(text.begin(), text.end());
    return true;
}

// Blends `coverage` (0 .. 255) of an opaque colour over one premultiplied canvas pixel.
void blend(RgbaImage& image, int x, int y, Rgb8 colour, unsigned coverage)
{
    // Clipping happens here for each pixel, so the text code may run past the image edges.
    if (coverage == 0 || x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    std::uint8_t* p = image.pixel(x, y);
    const unsigned rgb[3] = {colour.r, colour.g, colour.b};
    // Adding 127 rounds the division by 255 to nearest. Coverage 255 gives the colour exactly;
    // coverage 128 of 232 over 24 gives 32871 / 255 = 128.
    for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<std::uint8_t>((rgb[ch] * coverage + p[ch] * (255 - coverage) + 127) / 255);
    // Alpha is blended with the same weights, so the pixel stays premultiplied: coverage 128 over
    // an empty pixel gives alpha 128 and a colour scaled to match.
    p[3] = static_cast<std::uint8_t>((255 * coverage + p[3] * (255 - coverage) + 127) / 255);
}

// The built-in face is 12 units per line; it is drawn at whole multiples of its own pixels.
int easy_font_factor(int pixel_height) { return std::max(1, (pixel_height + 6) / 12); }

// stb_easy_font wants a writable string.
std::vector<char> c_string(const std::string& text)
{
    std::vector<char> s(text.begin(), text.end());
    s.push_back('\0');
    return s;
}

}  // namespace

// Always returns a usable font: on failure it is the built-in one, with the reason added to its
// description. An unreadable candidate leads to the next, but a file that reads and is not a font
// ends the search.
LabelFont LabelFont::load(const std::string& path)
{
    std::vector<std::string> candidates{path};
    if (!path.empty() && path[0] == '/') candidates.push_back("Z:" + path);  // Unix path under Wine
    for (const std::string& candidate : candidates) {
        auto face = std::make_shared<Face>();
        if (!read_file(candidate, face->file)) continue;
        // Index 0 takes the first font of a collection, or the only one in a plain font file; a
        // negative offset means the data is neither.
        const int offset = stbtt_GetFontOffsetForIndex(face->file.data(), 0);
        if (offset < 0 || !stbtt_InitFont(&face->info, face->file.data(), offset)) {
            LabelFont fallback = built_in();
            fallback.description_ += " (" + candidate + " is not a TrueType font)";
            return fallback;
        }
        LabelFont font;
        // Moving the pointer leaves the Face at its address, so the info's pointer into the file
        // bytes stays valid.
        font.face_ = std::move(face);
        font.description_ = file_name(path) + " (" + candidate + ")";
        return font;
    }
    LabelFont fallback = built_in();
    fallback.description_ += " (" + path + " not found)";
    return fallback;
}

LabelFont LabelFont::built_in()
{
    // face_ stays null, and that is what text_width and draw test to choose the built-in face.
    LabelFont font;
    font.description_ = "built-in stb_easy_font";
    return font;
}

int LabelFont::text_width(const std::string& text, int pixel_height) const
{
    if (!face_) {
        std::vector<char> s = c_string(text);
        // Whole multiples only: a height of 17 gives (17 + 6) / 12 = 1 and 18 gives 2, so the
        // width grows in jumps. draw uses the same factor.
        return stb_easy_font_width(s.data()) * easy_font_factor(pixel_height);
    }
    // This scale maps the font's ascent-to-descent span to pixel_height, so the height covers the
    // whole line and not just the capitals.
    const float scale = stbtt_ScaleForPixelHeight(&face_->info, static_cast<float>(pixel_height));
    float pen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int advance, bearing;
        // Each byte is taken as one code point. The cast keeps bytes above 127 from turning
        // negative where char is signed.
        stbtt_GetCodepointHMetrics(&face_->info, static_cast<unsigned char>(text[i]), &advance, &bearing);
        pen += advance * scale;
        if (i + 1 < text.size())
            pen += scale * stbtt_GetCodepointKernAdvance(&face_->info, static_cast<unsigned char>(text[i]),
                                                         static_cast<unsigned char>(text[i + 1]));
    }
    // Rounded up so that a fraction still gets its pixel: a pen at 41.2 reports 42.
    return static_cast<int>(std::ceil(pen));
}

void LabelFont::draw(RgbaImage& image, int x, int y, const std::string& text, int pixel_height, Rgb8 colour) const
{
    if (!face_) {
        // Quads of the built-in face, each an axis-aligned rectangle of whole font pixels.
        const int factor = easy_font_factor(pixel_height);
        std::vector<char> s = c_string(text);
        // Room is reserved per character, and the size is passed along because stb_easy_font_print
        // stops when the buffer is full.
        std::vector<char> vertices(text.size() * 300 + 64);
        const int quads = stb_easy_font_print(0, 0, s.data(), nullptr, vertices.data(), static_cast<int>(vertices.size()));
        for (int q = 0; q < quads; ++q) {
            float corner[2][2];
            // A vertex takes 16 bytes, three floats and a four-byte colour, and a quad has four of
            // them. The 8 bytes copied are x and y; memcpy avoids reading floats through a char
            // buffer's pointer.
            std::memcpy(corner[0], vertices.data() + (q * 4) * 16, 8);      // first vertex: top-left
            std::memcpy(corner[1], vertices.data() + (q * 4 + 2) * 16, 8);  // third: bottom-right
            const int x0 = x + static_cast<int>(std::lround(corner[0][0] * factor));
            const int y0 = y + static_cast<int>(std::lround(corner[0][1] * factor));
            const int x1 = x + static_cast<int>(std::lround(corner[1][0] * factor));
            const int y1 = y + static_cast<int>(std::lround(corner[1][1] * factor));
            // Right and bottom edges are excluded, so rectangles that share an edge neither
            // overlap nor leave a gap.
            for (int py = y0; py < y1; ++py)
                for (int px = x0; px < x1; ++px) blend(image, px, py, colour, 255);
        }
        return;
    }
    const stbtt_fontinfo* info = &face_->info;
    const float scale = stbtt_ScaleForPixelHeight(info, static_cast<float>(pixel_height));
    int ascent, descent, line_gap;
    stbtt_GetFontVMetrics(info, &ascent, &descent, &line_gap);
    // `y` is the top of the line while glyph boxes are relative to the baseline, so the baseline
    // is placed one scaled ascent lower.
    const int baseline = y + static_cast<int>(std::lround(ascent * scale));
    float pen = static_cast<float>(x);
    std::vector<unsigned char> glyph;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int ch = static_cast<unsigned char>(text[i]);
        int advance, bearing, x0, y0, x1, y1;
        stbtt_GetCodepointHMetrics(info, ch, &advance, &bearing);
        const int left = static_cast<int>(std::floor(pen));
        // The pen is split into a whole pixel and a fraction, 12.75 into 12 and 0.75, and the
        // glyph is rasterised at that fraction to keep spacing even. The box and bitmap calls need
        // the same shift, or the buffer would not fit the glyph.
        const float shift = pen - left;
        stbtt_GetCodepointBitmapBoxSubpixel(info, ch, scale, scale, shift, 0, &x0, &y0, &x1, &y1);
        const int gw = x1 - x0, gh = y1 - y0;
        // A space has an empty box: nothing is drawn, but the pen still advances below.
        if (gw > 0 && gh > 0) {
            glyph.assign(static_cast<std::size_t>(gw) * gh, 0);
            stbtt_MakeCodepointBitmapSubpixel(info, glyph.data(), gw, gh, gw, scale, scale, shift, 0, ch);
            for (int gy = 0; gy < gh; ++gy)
                for (int gx = 0; gx < gw; ++gx)
                    blend(image, left + x0 + gx, baseline + y0 + gy, colour, glyph[static_cast<std::size_t>(gy) * gw + gx]);
        }
        pen += advance * scale;
        // Kerning applies between pairs only, so the last character adds none, as in text_width.
        if (i + 1 < text.size())
            pen += scale * stbtt_GetCodepointKernAdvance(info, ch, static_cast<unsigned char>(text[i + 1]));
    }
}

RgbaImage render_contact_sheet(const std::vector<RgbaImage>& frames, const std::vector<std::string>& labels,
                               const SheetOptions& options, const LabelFont& font)
{
    RgbaImage sheet;
    // Without frames the sheet stays empty; past this point count is at least 1, which keeps
    // columns above 0 for the divisions below.
    if (frames.empty()) return sheet;
    const int count = static_cast<int>(frames.size());
    int columns = options.columns;
    // Up to 6 frames go in one row by default, more into a roughly square grid: 7 frames give
    // ceil(2.65) = 3 columns, and rounding up gives (7 + 2) / 3 = 3 rows.
    if (columns <= 0) columns = count <= 6 ? count : static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    columns = std::min(columns, count);
    const int rows = (count + columns - 1) / columns;

    int cell_w = 0, cell_h = 0;
    for (int i = 0; i < count; ++i) {
        // Labels count towards the cell width so that neighbours cannot run into each other. There
        // may be fewer labels than frames.
        cell_w = std::max({cell_w, frames[i].width, i < static_cast<int>(labels.size()) ? font.text_width(labels[i], options.label_height) : 0});
        cell_h = std::max(cell_h, frames[i].height);
    }
    const int gap = std::max(0, options.gap);
    const int label_band = options.label_height + options.label_height / 2;
    // The pitch includes the gap after the cell, so adding one leading gap gives an even border.
    // With cell_h 100, gap 10 and label height 14, the vertical pitch is 100 + 5 + 21 + 10 = 136.
    const int pitch_x = cell_w + gap, pitch_y = cell_h + gap / 2 + label_band + gap;
    sheet.width = gap + columns * pitch_x;
    sheet.height = gap + rows * pitch_y;
    // Zero in all four channels is a transparent premultiplied pixel, so a transparent background
    // needs no further fill.
    sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 4, 0);
    if (!options.background.transparent)
        for (std::size_t p = 0; p < sheet.pixels.size(); p += 4) {
            sheet.pixels[p] = options.background.rgb.r;
            sheet.pixels[p + 1] = options.background.rgb.g;
            sheet.pixels[p + 2] = options.background.rgb.b;
            sheet.pixels[p + 3] = 255;
        }

    // Dark labels on a light ground, light ones on a dark ground; mid grey when there is none.
    const Rgb8 bg = options.background.rgb;
    // The weights add up to 1000, so the result stays within 0 .. 255. A ground of (90, 100, 112)
    // gives 98 and gets light ink.
    const int luminance = (299 * bg.r + 587 * bg.g + 114 * bg.b) / 1000;
    const Rgb8 ink = options.background.transparent ? Rgb8{128, 128, 128}
                     : luminance > 128               ? Rgb8{24, 24, 24}
                                                     : Rgb8{232, 232, 232};

    for (int i = 0; i < count; ++i) {
        const RgbaImage& frame = frames[i];
        const int cell_x = gap + (i % columns) * pitch_x, cell_y = gap + (i / columns) * pitch_y;
        // Cells are as large as the largest frame, so these offsets are never negative and the
        // copy below needs no bounds check.
        const int fx = cell_x + (cell_w - frame.width) / 2, fy = cell_y + (cell_h - frame.height) / 2;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                // Premultiplied "over" onto the sheet.
                const std::uint8_t* s = frame.pixel(x, y);
                std::uint8_t* d = sheet.pixel(fx + x, fy + y);
                for (int ch = 0; ch < 4; ++ch)
                    d[ch] = static_cast<std::uint8_t>(s[ch] + (d[ch] * (255u - s[3]) + 127) / 255);
            }
        if (i < static_cast<int>(labels.size()) && !labels[i].empty()) {
            // The cell is at least this wide, so the centred label starts no further left than its
            // cell.
            const int tw = font.text_width(labels[i], options.label_height);
            font.draw(sheet, cell_x + (cell_w - tw) / 2, cell_y + cell_h + gap / 2, labels[i], options.label_height, ink);
        }
    }
    return sheet;
}

}  // namespace panelhost
