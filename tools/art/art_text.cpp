// art_text.cpp - string rendering with stb_truetype into a binary ink mask, fitted to a box.
#include "art_text.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// Loads a TrueType font into memory, rasterises a string from it at 16 times the target size, and
// turns the result into a yes-or-no ink test for any point of the target plane. A font must load
// successfully before text is rendered, since the renderer reads its stb state without checking
// the flag. Both public text functions build the same mask from the box's height; one stretches
// its ink onto the box, the other only reports how much stretching that takes. The mask lives on
// inside the returned shape, which no longer needs the font.
struct ArtFont::Impl {
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    bool ok = false;
};

ArtFont::ArtFont() : impl_(std::make_unique<Impl>()) {}
ArtFont::~ArtFont() = default;
bool ArtFont::loaded() const { return impl_->ok; }

std::string ArtFont::load(const std::string& path)
{
    // Cleared first, so a failed reload leaves the font marked as not loaded even if an earlier
    // load succeeded.
    impl_->ok = false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return path + ": cannot open font";
    std::vector<unsigned char> data;
    unsigned char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    // The bytes move into the Impl before initialisation because stbtt_fontinfo keeps a pointer to
    // them; the vector must stay unchanged while info is in use.
    impl_->data = std::move(data);
    if (impl_->data.empty() || !stbtt_InitFont(&impl_->info, impl_->data.data(), stbtt_GetFontOffsetForIndex(impl_->data.data(), 0)))
        return path + ": not a TrueType font";
    impl_->ok = true;
    return "";
}

namespace {

// Hi-res mask pixels per target pixel. The mask is binary; the canvas's subsamples read it.
constexpr int oversample = 16;

struct InkMask {
    int width = 0, height = 0;
    std::vector<unsigned char> bits;   // 1 = ink
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;   // ink bounding box, inclusive
    // Points outside the mask count as no ink, so callers may sample beyond its edges.
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && bits[y * width + x]; }
};

// Works in two passes: the first measures the string in font units to fix the scale and mask size,
// the second rasterises each glyph, after which the grey result is thresholded, thickened and
// measured.
InkMask render_mask(const ArtFont& font, std::string_view text, int target_height, double embolden, double tracking)
{
    const stbtt_fontinfo& info = font.impl().info;
    // Ink extent of the string in font units, at pen positions with kerning.
    std::vector<double> pen;
    int top = -(1 << 30), bottom = 1 << 30;   // ink top and bottom, font units above the baseline
    double x = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each byte is taken as one code point, 0 to 255; the cast keeps bytes above 127 from
        // turning negative.
        const int c = static_cast<unsigned char>(text[i]);
        pen.push_back(x);
        int bx0, by0, bx1, by1;
        // A glyph without an outline, such as a space, leaves the extent alone but still advances
        // the pen.
        if (stbtt_GetCodepointBox(&info, c, &bx0, &by0, &bx1, &by1)) {
            top = std::max(top, by1);
            bottom = std::min(bottom, by0);
        }
        int advance, lsb;
        stbtt_GetCodepointHMetrics(&info, c, &advance, &lsb);
        x += advance;
        if (i + 1 < text.size()) x += stbtt_GetCodepointKernAdvance(&info, c, static_cast<unsigned char>(text[i + 1]));
    }
    InkMask m;
    // With no outlines at all, top and bottom keep their crossed starting values, and the default
    // box (x1 < x0) tells callers there is no ink.
    if (top <= bottom) return m;
    // For a 12-row box the ink spans 12 * 16 = 192 mask pixels; if it is 1536 font units tall, the
    // scale is 0.125.
    const double scale = static_cast<double>(target_height) * oversample / (top - bottom);
    const int grow = static_cast<int>(std::ceil(embolden * oversample));
    const int pad = grow + 4;
    const double track = tracking * oversample / scale;   // font units
    m.width = static_cast<int>(std::ceil((x + track * text.size()) * scale)) + 2 * pad + 4 * oversample;
    m.height = static_cast<int>(std::ceil((top - bottom) * scale)) + 2 * pad + 2;
    std::vector<unsigned char> grey(static_cast<std::size_t>(m.width) * m.height, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        const double gx = (pen[i] + track * i) * scale;
        // The fraction of the pen position goes to the rasteriser and the whole part into ox, so
        // letter spacing is not rounded to mask pixels.
        const float shift = static_cast<float>(gx - std::floor(gx));
        int ix0, iy0, ix1, iy1;
        stbtt_GetCodepointBitmapBoxSubpixel(&info, c, static_cast<float>(scale), static_cast<float>(scale), shift, 0, &ix0, &iy0,
                                            &ix1, &iy1);
        const int w = ix1 - ix0, h = iy1 - iy0;
        if (w <= 0 || h <= 0) continue;
        std::vector<unsigned char> glyph(static_cast<std::size_t>(w) * h);
        stbtt_MakeCodepointBitmapSubpixel(&info, glyph.data(), w, h, w, static_cast<float>(scale), static_cast<float>(scale), shift, 0,
                                          c);
        // Glyph origin: the pen on the baseline; the mask's baseline lies `top` units down.
        const int ox = pad + static_cast<int>(std::floor(gx)) + ix0;
        // iy0 is negative above the baseline, as bitmap rows count downwards.
        const int oy = pad + static_cast<int>(std::lround(top * scale)) + iy0;
        for (int gy = 0; gy < h; ++gy)
            for (int gxp = 0; gxp < w; ++gxp) {
                const int mx = ox + gxp, my = oy + gy;
                if (mx < 0 || my < 0 || mx >= m.width || my >= m.height) continue;
                unsigned char& d = grey[static_cast<std::size_t>(my) * m.width + mx];
                // Taking the maximum keeps a glyph's empty corners from erasing a neighbour that
                // kerning has pulled into its box.
                d = std::max(d, glyph[static_cast<std::size_t>(gy) * w + gxp]);
            }
    }
    // Binary ink, thickened by a disc of the emboldening radius.
    m.bits.assign(grey.size(), 0);
    // An embolden of 0.3 gives r = 4.8 and grow = 5: offset (4,2) is inside, as 20 <= 23.04, but
    // (4,3) is not.
    const double r = embolden * oversample;
    std::vector<std::pair<int, int>> kernel;
    for (int dy = -grow; dy <= grow; ++dy)
        for (int dx = -grow; dx <= grow; ++dx)
            if (dx * dx + dy * dy <= r * r) kernel.push_back({dx, dy});
    // Reached when a negative embolden makes grow negative and the loops run zero times; the ink
    // then keeps its own thickness.
    if (kernel.empty()) kernel.push_back({0, 0});
    for (int y = 0; y < m.height; ++y)
        for (int x2 = 0; x2 < m.width; ++x2) {
            if (grey[static_cast<std::size_t>(y) * m.width + x2] < 128) continue;
            for (auto [dx, dy] : kernel) {
                const int mx = x2 + dx, my = y + dy;
                if (mx >= 0 && my >= 0 && mx < m.width && my < m.height) m.bits[static_cast<std::size_t>(my) * m.width + mx] = 1;
            }
        }
    // If no pixel passes the threshold, x0 stays at the width and x1 at -1, which again reads as
    // no ink.
    m.x0 = m.width, m.y0 = m.height;
    for (int y = 0; y < m.height; ++y)
        for (int x2 = 0; x2 < m.width; ++x2)
            if (m.bits[static_cast<std::size_t>(y) * m.width + x2]) {
                m.x0 = std::min(m.x0, x2), m.x1 = std::max(m.x1, x2);
                m.y0 = std::min(m.y0, y), m.y1 = std::max(m.y1, y);
            }
    return m;
}

}  // namespace

ArtShape art_text_shape(const ArtFont& font, std::string_view text, ArtBox box, double embolden, double tracking)
{
    const int bw = box.right - box.left + 1, bh = box.bottom - box.top + 1;
    // Shared ownership lets the returned lambda, which captures by value, keep the mask alive
    // after this function returns.
    auto mask = std::make_shared<InkMask>(render_mask(font, text, bh, embolden, tracking));
    if (mask->x1 < mask->x0 || bw <= 0 || bh <= 0) return {box, [](double, double) { return false; }};
    // Target plane: the box spans box.left - 0.5 .. box.right + 0.5; the ink spans x0 .. x1 + 1.
    const double sx = static_cast<double>(mask->x1 - mask->x0 + 1) / bw;
    // The two axes scale independently, and emboldening enlarges the ink before the fit, so
    // thickened text is squeezed back into the same rows.
    const double sy = static_cast<double>(mask->y1 - mask->y0 + 1) / bh;
    const double left = box.left - 0.5, top = box.top - 0.5;
    return {ArtBox{box.left - 1, box.top - 1, box.right + 1, box.bottom + 1}, [=](double x, double y) {
                // The left edge, box.left - 0.5, maps to x0, and box.right + 0.5 maps to x1 + 1,
                // the first column past the ink.
                const double u = mask->x0 + (x - left) * sx, v = mask->y0 + (y - top) * sy;
                return mask->at(static_cast<int>(std::floor(u)), static_cast<int>(std::floor(v)));
            }};
}

double art_text_stretch(const ArtFont& font, std::string_view text, ArtBox box, double embolden, double tracking)
{
    const int bw = box.right - box.left + 1, bh = box.bottom - box.top + 1;
    const InkMask m = render_mask(font, text, bh, embolden, tracking);
    // Zero means there was no ink to measure, not a real stretch.
    if (m.x1 < m.x0) return 0;
    const double natural = static_cast<double>(m.x1 - m.x0 + 1) / (m.y1 - m.y0 + 1);
    // A 20 x 10 box has ratio 2; ink of 240 x 160 mask pixels has 1.5, so the result is 1.33 and
    // the text is drawn a third wider.
    return (static_cast<double>(bw) / bh) / natural;
}
