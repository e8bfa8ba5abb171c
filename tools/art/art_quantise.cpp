// art_quantise.cpp - palette building for gauge bitmaps (see art_quantise.h).
#include "art_quantise.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace {

// Turns a float canvas into an 8-bit bitmap in one of two ways: with a palette gathered from the
// colours in the picture, or with a fixed grey ramp. Both send each pixel through visible_colour,
// which decides between transparent and visible and settles the colour, so index 0 is kept for
// transparency in both. The adaptive way then counts the colours, merges the rarest ones to meet
// the budget and sorts the rest; the ramp needs no counting, as a pixel's grey is its index.
// Neither changes the canvas.
std::uint8_t clamp_byte(double v)
{
    const long n = std::lround(v);
    return static_cast<std::uint8_t>(n < 0 ? 0 : (n > 255 ? 255 : n));
}

int luminance(Rgb8 c) { return 299 * c.r + 587 * c.g + 114 * c.b; }

// Squared distance is enough for finding the nearest colour, and its largest value, 3 * 255 * 255
// = 195075, fits an int easily.
int distance2(Rgb8 a, Rgb8 b)
{
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// The visible colour of a pixel (false if it is transparent): an exact colour of the budget if
// it was drawn in one, else its channels on the 5-bit levels (if `snap`) or rounded, never
// (0,0,0).
bool visible_colour(const ArtPixel& p, const ArtQuantiseOptions& o, bool snap, const std::vector<Rgb8>& exact, Rgb8& out)
{
    // A pixel exactly at the threshold is visible. On false, `out` is left untouched, so callers
    // must not use it.
    if (p.a < o.visible_alpha) return false;
    // The first matching colour in the list wins, and it is returned before snapping or the black
    // test can alter it.
    for (const Rgb8& e : exact)
        if (std::fabs(p.r - e.r) < 0.5 && std::fabs(p.g - e.g) < 0.5 && std::fabs(p.b - e.b) < 0.5) {
            out = e;
            return true;
        }
    auto channel = [&](double v) { return snap ? art_level(v) : clamp_byte(v); };
    out = Rgb8{channel(p.r), channel(p.g), channel(p.b)};
    // Opaque black, or a channel set that rounds to it, must stay distinct from the transparent
    // entry's black.
    if (out == Rgb8{0, 0, 0}) out = o.near_black;
    return true;
}

}  // namespace

std::uint8_t art_level(double v)
{
    int best = 0;
    double best_d = 1e9;
    for (int k = 0; k < 32; ++k) {
        // Repeats the top bits of k in the low bits, so that the 32 levels span the full range: k
        // = 4 gives 33 and k = 31 gives 255.
        const int level = (k << 3) | (k >> 2);
        const double d = std::fabs(v - level);
        // The strict test gives a tie to the lower level. For v = 28 the candidates are 24
        // (distance 4) and 33 (distance 5), so 24 is chosen; values outside 0..255 end at the
        // nearest end level.
        if (d < best_d) best_d = d, best = level;
    }
    return static_cast<std::uint8_t>(best);
}

Bitmap8 art_quantise_adaptive(const ArtCanvas& canvas, const ArtPaletteBudget& budget, const ArtQuantiseOptions& options)
{
    Bitmap8 b;
    b.width = canvas.width();
    b.height = canvas.height();
    b.pixels.assign(static_cast<std::size_t>(b.width) * b.height, 0);

    auto key = [](Rgb8 c) { return std::make_tuple(c.r, c.g, c.b); };
    std::map<std::tuple<int, int, int>, long> counts;
    // Holds each visible pixel's settled colour for the last pass; elements whose `visible` flag
    // is false are only filler.
    std::vector<Rgb8> seen(b.pixels.size());
    std::vector<bool> visible(b.pixels.size(), false);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * b.width + x;
            Rgb8 c;
            if (!visible_colour(canvas.at(x, y), options, options.snap_to_levels, budget.exact, c)) continue;
            visible[i] = true;
            seen[i] = c;
            ++counts[key(c)];
        }

    // Colours with their counts; merge the rarest (but never an exact colour) into its nearest
    // neighbour until the rest fit.
    struct Entry {
        Rgb8 colour;
        long count;
        bool kept_exact;
        int merged_into;   // -1 while the colour keeps its own entry
    };
    std::vector<Entry> entries;
    std::map<std::tuple<int, int, int>, int> entry_of_colour;
    for (const auto& [k, n] : counts) {
        const Rgb8 c{std::uint8_t(std::get<0>(k)), std::uint8_t(std::get<1>(k)), std::uint8_t(std::get<2>(k))};
        // Judged by the colour itself, so a pixel that merely snapped onto a listed colour shares
        // its protected entry.
        const bool exact = std::find(budget.exact.begin(), budget.exact.end(), c) != budget.exact.end();
        entry_of_colour[k] = static_cast<int>(entries.size());
        entries.push_back({c, n, exact, -1});
    }
    // Capped at 256 because pixels are bytes, less one for entry 0.
    const int room = std::min(budget.max_entries, 256) - 1;
    int alive = static_cast<int>(entries.size());
    // Each round retires one colour and recomputes both choices, since the previous merge may have
    // changed the counts.
    while (alive > room) {
        int rare = -1;
        for (int i = 0; i < static_cast<int>(entries.size()); ++i)
            if (entries[i].merged_into < 0 && !entries[i].kept_exact && (rare < 0 || entries[i].count < entries[rare].count))
                rare = i;
        if (rare < 0) break;   // only exact colours left: they all keep their entries
        int near = -1;
        for (int i = 0; i < static_cast<int>(entries.size()); ++i)
            if (i != rare && entries[i].merged_into < 0 &&
                (near < 0 || distance2(entries[i].colour, entries[rare].colour) < distance2(entries[near].colour, entries[rare].colour)))
                near = i;
        // Only the link is set; the entry stays in place because entry_of_colour and earlier links
        // refer to entries by position.
        entries[rare].merged_into = near;
        entries[near].count += entries[rare].count;
        --alive;
    }
    // Follows the links to the surviving entry; one that was never merged returns itself at once.
    auto final_entry = [&](int i) {
        while (entries[i].merged_into >= 0) i = entries[i].merged_into;
        return i;
    };

    // Palette: entry 0 transparent black, then the kept colours darkest first, then black fill.
    std::vector<int> kept;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
        if (entries[i].merged_into < 0) kept.push_back(i);
    // Equal luminance is settled by the channels, and as no two entries share a colour the order
    // is fully determined.
    std::stable_sort(kept.begin(), kept.end(), [&](int a, int c) {
        const int la = luminance(entries[a].colour), lc = luminance(entries[c].colour);
        return la != lc ? la < lc : key(entries[a].colour) < key(entries[c].colour);
    });
    std::vector<int> index_of(entries.size(), 0);
    b.palette.fill(Rgb8{0, 0, 0});
    for (std::size_t k = 0; k < kept.size() && k < 255; ++k) {
        b.palette[k + 1] = entries[kept[k]].colour;
        index_of[kept[k]] = static_cast<int>(k + 1);
    }
    // Each pixel goes from colour to entry, to surviving entry, to palette index; transparent
    // pixels keep the 0 assigned at the start.
    for (std::size_t i = 0; i < b.pixels.size(); ++i)
        if (visible[i]) b.pixels[i] = static_cast<std::uint8_t>(index_of[final_entry(entry_of_colour[key(seen[i])])]);
    return b;
}

Bitmap8 art_quantise_grey_ramp(const ArtCanvas& canvas, const ArtQuantiseOptions& options)
{
    Bitmap8 b;
    b.width = canvas.width();
    b.height = canvas.height();
    // Entry i is grey i, so the index written below is also the brightness shown.
    for (int i = 0; i < 256; ++i) b.palette[i] = Rgb8{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
    b.pixels.assign(static_cast<std::size_t>(b.width) * b.height, 0);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            Rgb8 c;
            // No snapping and no exact colours here, so a needle grey such as 66 keeps its value
            // instead of moving to a 5-bit level.
            if (!visible_colour(canvas.at(x, y), options, false, {}, c)) continue;
            // Adding 500 rounds to nearest, and since the weights total 1000 a neutral grey comes
            // out unchanged: 66500 / 1000 = 66. The fallback on the next line keeps a visible
            // pixel off index 0, which would make it transparent.
            const int grey = (299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000;
            b.at(x, y) = static_cast<std::uint8_t>(grey > 0 ? grey : std::max<int>(options.near_black.r, 1));
        }
    return b;
}

// Counts the distinct indices that occur in the pixels, including 0 if any pixel has it; palette
// entries that no pixel uses do not count.
int art_palette_entries_used(const Bitmap8& b)
{
    bool used[256] = {};
    for (std::uint8_t p : b.pixels) used[p] = true;
    return static_cast<int>(std::count(std::begin(used), std::end(used), true));
}
