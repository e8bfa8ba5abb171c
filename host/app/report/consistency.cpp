// consistency.cpp - check's warnings and the tokens a module reads.
#include "app/report/consistency.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "module/bitmaps.h"

namespace panelhost {
namespace {

// The casts make the arguments match %ld whatever integer type the coordinates have.
std::string point(PixelPoint p) { return format("(%ld,%ld)", static_cast<long>(p.x), static_cast<long>(p.y)); }

}  // namespace

// Warnings come in a fixed order: the size first, then for each needle its pivot, its scale points
// and its image offset. One finding does not stop the later checks.
std::vector<std::string> consistency_warnings(Session& session)
{
    std::vector<std::string> w;
    GaugeModel& g = session.model();
    if (g.elements.empty()) return w;
    const ElementHeader& root = *g.elements[0].header;
    const BitmapInfo dial = load_bitmap(session.module(), root.resource_id).info;
    const std::string size = format("%d x %d", dial.width, dial.height);
    // Only the width is compared; the height appears in the message but takes no part in the test.
    if (g.header->default_size != static_cast<std::uint32_t>(dial.width))
        w.push_back(format("default_size %lu differs from the width of the background bitmap %s (%s)",
                           static_cast<unsigned long>(g.header->default_size), hex(root.resource_id, 4).c_str(), size.c_str()));
    // The dial covers the background bitmap placed at the root's position.
    auto on_dial = [&](PixelPoint p) {
        // Right and bottom edges are exclusive. With the root at x 10 and a width of 200, 209 is
        // on the dial and 210 is not.
        return p.x >= root.position.x && p.y >= root.position.y && p.x < root.position.x + dial.width &&
               p.y < root.position.y + dial.height;
    };
    for (int i : g.needles()) {
        const ElementInfo& e = g.elements[i];
        const NeedleElement& n = *e.needle_element();
        if (!on_dial(e.header->position))
            w.push_back(format("%s needle pivot %s lies outside the dial (%s)", e.name.c_str(), point(e.header->position).c_str(),
                               size.c_str()));
        // Each stray point gets its own line, numbered from #0 as in the check report.
        for (std::uint32_t k = 0; k < n.scale_table_size; ++k)
            if (!on_dial(n.scale_table[k].point))
                w.push_back(format("%s scale table #%lu point %s lies outside the dial (%s)", e.name.c_str(),
                                   static_cast<unsigned long>(k), point(n.scale_table[k].point).c_str(), size.c_str()));
        const BitmapInfo b = load_bitmap(session.module(), e.header->resource_id).info;
        const PixelPoint o = e.header->image_offset;
        // The offset is measured from the needle bitmap's own corner, so the root's position plays
        // no part here. In a bitmap 20 wide, 19 is the last column allowed.
        if (o.x < 0 || o.y < 0 || o.x >= b.width || o.y >= b.height)
            w.push_back(format("%s image offset %s lies outside its bitmap %s (%d x %d)", e.name.c_str(), point(o).c_str(),
                               hex(e.header->resource_id, 4).c_str(), b.width, b.height));
    }
    return w;
}

std::vector<std::int32_t> tokens_read(Session& session)
{
    // The set gives both the ascending order and the removal of repeats: a token used by two
    // needles, or found by both loops, is listed once.
    std::set<std::int32_t> tokens;
    for (int i : session.model().needles()) tokens.insert(session.model().elements[i].needle_element()->source_var.token);
    // This part depends on what the host has recorded by now, so calling before the run can give a
    // shorter list than after it.
    for (std::int32_t t : session.host().own_variable_tokens()) tokens.insert(t);
    return {tokens.begin(), tokens.end()};
}

}  // namespace panelhost
