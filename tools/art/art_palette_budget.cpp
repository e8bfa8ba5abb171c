// art_palette_budget.cpp - the budgeted adaptive palette of art_palette_budget.h.
#include "art_palette_budget.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace {

using Key = std::tuple<int, int, int>;
Key key_of(Rgb8 c) { return {c.r, c.g, c.b}; }
// The weights add up to 1000 and are not divided out, so close shades still compare exactly in
// integers.
int luminance(Rgb8 c) { return 299 * c.r + 587 * c.g + 114 * c.b; }
int distance2(Rgb8 a, Rgb8 b)
{
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// The colour a visible pixel shows: an exact colour if it was drawn in one, else the 5-bit
// levels (or plain rounding), never (0,0,0).
Rgb8 shown_colour(const ArtPixel& p, const ArtPaletteBudget& budget, const ArtQuantiseOptions& o)
{
    // Tested before any snapping, which would lose such a colour: 192 lies between the levels 189
    // and 198 and would become 189. The half-unit tolerance absorbs floating-point error from
    // blending; an edge pixel darkened by partial coverage normally falls outside it and is
    // snapped.
    for (const Rgb8& e : budget.exact)
        if (std::fabs(p.r - e.r) < 0.5 && std::fabs(p.g - e.g) < 0.5 && std::fabs(p.b - e.b) < 0.5) return e;
    auto channel = [&](double v) {
        if (o.snap_to_levels) return art_level(v);
        const long n = std::lround(v);
        return static_cast<std::uint8_t>(n < 0 ? 0 : (n > 255 ? 255 : n));
    };
    Rgb8 c{channel(p.r), channel(p.g), channel(p.b)};
    if (c == Rgb8{0, 0, 0}) c = o.near_black;
    return c;
}

}  // namespace

// Works in three passes: count the colour each visible pixel shows, merge rare colours until the
// palette fits, then number the survivors and translate the pixels. The pixels keep their shown
// colour throughout, so merging touches only the entry list.
Bitmap8 art_quantise_budget(const ArtCanvas& canvas, const ArtPaletteBudget& budget, const ArtQuantiseOptions& options)
{
    Bitmap8 b;
    b.width = canvas.width();
    b.height = canvas.height();
    b.pixels.assign(static_cast<std::size_t>(b.width) * b.height, 0);

    std::vector<Rgb8> shown(b.pixels.size());
    std::vector<bool> visible(b.pixels.size(), false);
    std::map<Key, long> counts;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const ArtPixel& p = canvas.at(x, y);
            // Skipped pixels keep index 0 and are not counted, so transparent areas neither take
            // an entry nor sway the merging.
            if (p.a < options.visible_alpha) continue;
            const std::size_t i = static_cast<std::size_t>(y) * b.width + x;
            visible[i] = true;
            shown[i] = shown_colour(p, budget, options);
            ++counts[key_of(shown[i])];
        }

    struct Entry {
        Rgb8 colour;
        long count;
        bool kept_exact;
        int merged_into;   // -1 while the colour keeps its own entry
    };
    std::vector<Entry> entries;
    std::map<Key, int> entry_of;
    // The map yields colours in key order, so entry numbers, and with them the outcome of ties
    // below, do not depend on where the colours lie in the picture.
    for (const auto& [k, n] : counts) {
        const Rgb8 c{std::uint8_t(std::get<0>(k)), std::uint8_t(std::get<1>(k)), std::uint8_t(std::get<2>(k))};
        const bool exact = std::find(budget.exact.begin(), budget.exact.end(), c) != budget.exact.end();
        entry_of[k] = static_cast<int>(entries.size());
        entries.push_back({c, n, exact, -1});
    }
    // Entry 0 is set aside for transparency: a budget of 128 leaves room for 127 colours.
    const int room = std::min(budget.max_entries, 256) - 1;
    int alive = static_cast<int>(entries.size());
    while (alive > room) {
        // The strict comparison lets the first of equally rare colours go first.
        int rare = -1;
        for (int i = 0; i < static_cast<int>(entries.size()); ++i)
            if (entries[i].merged_into < 0 && !entries[i].kept_exact && (rare < 0 || entries[i].count < entries[rare].count))
                rare = i;
        if (rare < 0) break;   // only exact colours left: they all keep their entries
        // An exact colour may be the neighbour chosen here: it can absorb others though it is
        // never absorbed.
        int near = -1;
        for (int i = 0; i < static_cast<int>(entries.size()); ++i)
            if (i != rare && entries[i].merged_into < 0 &&
                (near < 0 || distance2(entries[i].colour, entries[rare].colour) < distance2(entries[near].colour, entries[rare].colour)))
                near = i;
        entries[rare].merged_into = near;
        // The survivor takes over the pixels as well: counts 2 and 3 merge to 5, which makes it
        // less likely to be the next to go.
        entries[near].count += entries[rare].count;
        --alive;
    }
    // Merges can chain: if A went into B and B later into C, A resolves to C. The walk ends
    // because a merged entry is never chosen as a target again.
    auto final_entry = [&](int i) {
        while (entries[i].merged_into >= 0) i = entries[i].merged_into;
        return i;
    };

    std::vector<int> kept;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
        if (entries[i].merged_into < 0) kept.push_back(i);
    std::stable_sort(kept.begin(), kept.end(), [&](int a, int c) {
        const int la = luminance(entries[a].colour), lc = luminance(entries[c].colour);
        return la != lc ? la < lc : key_of(entries[a].colour) < key_of(entries[c].colour);
    });
    std::vector<int> index_of(entries.size(), 0);
    b.palette.fill(Rgb8{0, 0, 0});
    // Position k takes index k + 1, so the darkest kept colour gets index 1 and no index exceeds
    // 255.
    for (std::size_t k = 0; k < kept.size() && k < 255; ++k) {
        b.palette[k + 1] = entries[kept[k]].colour;
        index_of[kept[k]] = static_cast<int>(k + 1);
    }
    for (std::size_t i = 0; i < b.pixels.size(); ++i)
        if (visible[i]) b.pixels[i] = static_cast<std::uint8_t>(index_of[final_entry(entry_of[key_of(shown[i])])]);
    return b;
}
