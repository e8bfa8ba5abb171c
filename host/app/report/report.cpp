// report.cpp - the sections of the check report.
#include "app/report/report.h"

#include "base/text.h"
#include "model/gauge_routines.h"

#include <cstdarg>
#include <cstdio>
#include <map>

#include "module/version_info.h"

namespace panelhost {

namespace {

// Writes the readable check report as one string, built up section by section. module_report()
// walks the loaded image and the gauge model: sections, exports, imports, linkage, header, element
// tree, version record and bitmaps. lifecycle_report() instead reads what the host services
// recorded, so it has something to tell only once the lifecycle has run. Neither changes the
// model, and the small helpers above them turn packed fields into text.
std::string version_quad(std::uint32_t ms, std::uint32_t ls)
{
    // Each 32-bit word holds two 16-bit parts, the high one first: 0x00010002 and 0x00030004 give
    // 1.2.3.4. The casts make the arguments match %lu, which variadic calls do not do by
    // themselves.
    return format("%lu.%lu.%lu.%lu", static_cast<unsigned long>(ms >> 16), static_cast<unsigned long>(ms & 0xFFFF),
                  static_cast<unsigned long>(ls >> 16), static_cast<unsigned long>(ls & 0xFFFF));
}

// Content words come first, one for each bit set, then three fixed places for read, write and
// execute: a readable, executable code section gives " code r-x". The leading space separates it
// from the size column, as the caller's format puts none there.
std::string section_flags(const SectionInfo& s)
{
    std::string out;
    if (s.characteristics & IMAGE_SCN_CNT_CODE) out += " code";
    if (s.characteristics & IMAGE_SCN_CNT_INITIALIZED_DATA) out += " data";
    if (s.characteristics & IMAGE_SCN_CNT_UNINITIALIZED_DATA) out += " bss";
    out += s.characteristics & IMAGE_SCN_MEM_READ ? " r" : " -";
    out += s.writable() ? "w" : "-";
    out += s.executable() ? "x" : "-";
    return out;
}

std::string point(PixelPoint p) { return format("(%ld,%ld)", static_cast<long>(p.x), static_cast<long>(p.y)); }

}  // namespace

std::string module_report(Session& session, const std::string& file_label)
{
    ModuleImage& m = session.module();
    GaugeModel& g = session.model();
    std::string r;
    // Turns a pointer into the loaded image into its offset, which does not change with the load
    // address. It returns a string, so the c_str() calls below are good only within their own
    // statement.
    auto rva = [&](const void* p) { return hex(m.rva(p)); };

    // Names that come from the module or the command line pass through escape_text() before they
    // are printed, here and in the sections below.
    r += format("module %s: %llu bytes, image %s bytes, %zu sections\n", escape_text(file_label).c_str(),
                static_cast<unsigned long long>(m.file_size()), hex(m.image_size()).c_str(), m.sections().size());
    for (const SectionInfo& s : m.sections())
        r += format("  section %-8s rva %-8s size %-8s%s\n", escape_text(s.name).c_str(), hex(s.rva).c_str(), hex(s.size).c_str(),
                    section_flags(s).c_str());

    r += "exports:\n";
    // An export may lack a name, when its ordinal is what identifies it, and may point outside
    // every section; both cases get a phrase in place of an empty column.
    for (const ExportInfo& e : m.exports())
        r += format("  %-12s rva %-8s %s (%s), ordinal %lu\n", e.name.empty() ? "(no name)" : escape_text(e.name).c_str(),
                    hex(e.rva).c_str(), e.code ? "code" : "data",
                    e.section.empty() ? "outside every section" : escape_text(e.section).c_str(),
                    static_cast<unsigned long>(e.ordinal));
    r += m.imports().empty() ? "imports: none\n" : "imports:\n";
    for (const ImportInfo& i : m.imports()) {
        r += format("  %s (%zu):", escape_text(i.dll).c_str(), i.names.size());
        for (const std::string& name : i.names) {
            r += ' ';
            r += escape_text(name);
        }
        r += "\n";
    }

    const Linkage& l = *g.linkage;
    // The two module routines may be null and are then shown as "null"; passing a null pointer to
    // rva() would print a meaningless offset.
    r += format("linkage (rva %s): module id %s, module_init %s, module_deinit %s, flags %lu, priority %lu, version %lu\n",
                rva(g.linkage).c_str(), hex(l.module_id).c_str(),
                l.module_init ? rva(reinterpret_cast<const void*>(l.module_init)).c_str() : "null",
                l.module_deinit ? rva(reinterpret_cast<const void*>(l.module_deinit)).c_str() : "null",
                static_cast<unsigned long>(l.flags), static_cast<unsigned long>(l.priority),
                static_cast<unsigned long>(l.version));
    r += format("  gauge headers: %s, then null\n", rva(g.header).c_str());
    // Only the entry's id is read from the table. The words about the null pointer and the end
    // entry are fixed text.
    r += format("import table (rva %s): entry %s (services, null as built), end entry\n", rva(g.imports).c_str(),
                hex(g.imports->panel_services.id, 2).c_str());

    const GaugeHeader& h = *g.header;
    r += format("gauge header (rva %s): version %lu, name \"%s\", default_size %lu, element list %s\n",
                rva(g.header).c_str(), static_cast<unsigned long>(h.header_version), escape_text(g.gauge_name).c_str(),
                static_cast<unsigned long>(h.default_size), rva(h.element_list).c_str());
    r += "  routines:";
    // The routine names and their order come from the shared lifecycle_routines table, so a
    // routine added there appears here without a change.
    for (const LifecycleRoutineInfo& routine : lifecycle_routines)
        r += format(" %s %s", routine.name, rva(routine_address(h, routine.routine)).c_str());
    r += "\n";

    r += format("element tree: %zu elements\n", g.elements.size());
    // The elements are a flat list; depth alone shows the tree, through the indent.
    for (const ElementInfo& e : g.elements) {
        const ElementHeader& eh = *e.header;
        // Two spaces plus two a level: depth 0 gives 2, depth 2 gives 6. The parentheses matter,
        // as braces would select the initializer-list constructor.
        const std::string indent(2 + 2 * e.depth, ' ');
        r += format("%s%s (rva %s) %s, resource %s, position %s, image offset %s, flags %lu\n", indent.c_str(),
                    e.name.c_str(), rva(e.header).c_str(), e.needle() ? "needle" : "static image",
                    hex(eh.resource_id, 4).c_str(), point(eh.position).c_str(), point(eh.image_offset).c_str(),
                    static_cast<unsigned long>(eh.image_flags));
        // A null list and a list without records are different states of the module, so they are
        // worded differently.
        if (!eh.failure_list) {
            r += indent + "  failure list: null\n";
        } else if (e.failures.empty()) {
            r += indent + "  failure list (rva " + rva(eh.failure_list) + "): empty\n";
        } else {
            r += indent + "  failure list (rva " + rva(eh.failure_list) + "):";
            for (const FailureRecord& f : e.failures)
                r += format(" {key %lu, action %lu, %lu}", static_cast<unsigned long>(f.failure_key),
                            static_cast<unsigned long>(f.action), static_cast<unsigned long>(f.reserved));
            r += "\n";
        }
        // needle_element() is used only past this test; a static image has no scale table to
        // print.
        if (!e.needle()) continue;
        const NeedleElement& n = *e.needle_element();
        r += format("%s  source_var token %ld, update_callback rva %s, reference point %s\n", indent.c_str(),
                    static_cast<long>(n.source_var.token), rva(reinterpret_cast<const void*>(n.update_callback)).c_str(),
                    point(n.reference_point).c_str());
        r += format("%s  scale table (rva %s): %lu entries\n", indent.c_str(), rva(n.scale_table).c_str(),
                    static_cast<unsigned long>(n.scale_table_size));
        // Indexes entry_angles() by table position, so it relies on the scale holding one angle
        // for each table entry. The distance is measured from the element's position, which is the
        // needle's pivot.
        for (std::uint32_t i = 0; i < n.scale_table_size; ++i) {
            const NonlinearityEntry& s = n.scale_table[i];
            r += format("%s    #%lu point %-10s value %-8s angle %7.2f distance %7.2f\n", indent.c_str(),
                        static_cast<unsigned long>(i), point(s.point).c_str(), format_double(s.value).c_str(),
                        e.scale.entry_angles()[i],
                        scale_distance(eh.position.x, eh.position.y, s.point.x, s.point.y));
        }
    }

    const VersionInfo& v = g.version;
    // The string tables and translations belong to the version record and are printed only when
    // there is one.
    if (!v.present) {
        r += "version record: none\n";
    } else {
        r += format("version record (language %s): file %s, product %s, flags mask %s, flags %s, os %s, type %lu, "
                    "subtype %lu, date %lu.%lu\n",
                    hex(v.language, 4).c_str(), version_quad(v.file_version_ms, v.file_version_ls).c_str(),
                    version_quad(v.product_version_ms, v.product_version_ls).c_str(), hex(v.flags_mask).c_str(),
                    hex(v.flags).c_str(), hex(v.os).c_str(), static_cast<unsigned long>(v.type),
                    static_cast<unsigned long>(v.subtype), static_cast<unsigned long>(v.date_ms),
                    static_cast<unsigned long>(v.date_ls));
        for (const auto& t : v.tables) {
            r += "  string table " + escape_text(t.key) + ":\n";
            for (const auto& [key, value] : t.strings) r += "    " + escape_text(key) + " = \"" + escape_text(value) + "\"\n";
        }
        for (const auto& [language, code_page] : v.translations)
            r += "  translation " + hex(language, 4) + " " + hex(code_page, 4) + "\n";
    }

    r += "bitmaps:\n";
    // Groups the elements by the bitmap they use, so a shared bitmap is loaded and listed once
    // with its users joined by commas, as in "dial, cap". The map also sorts the lines by resource
    // id, which keeps the output stable.
    std::map<std::uint32_t, std::string> users;
    for (const ElementInfo& e : g.elements) {
        std::string& u = users[e.header->resource_id];
        // users[] creates an empty string on first use, which is how the first name goes without a
        // comma.
        u += (u.empty() ? "" : ", ") + e.name;
    }
    for (const auto& [id, who] : users) {
        // Loaded again here for its header facts and palette; the copy lives only for this one
        // line of the report.
        const LoadedBitmap b = load_bitmap(m, id);
        const BitmapInfo& i = b.info;
        const Rgb8 zero = b.bitmap.palette[0];
        r += format("  %s (%s): %d x %d, stride %d, %d bits, %lu bytes, colours used %lu, palette entry 0 (%d,%d,%d), "
                    "%d distinct colours referenced\n",
                    hex(id, 4).c_str(), who.c_str(), i.width, i.height, i.stride, i.bits,
                    static_cast<unsigned long>(i.resource_size), static_cast<unsigned long>(i.colours_used), zero.r,
                    zero.g, zero.b, i.colours_referenced);
    }
    return r;
}

// The routine names in the first line are fixed text and do not show which of them ran; only the
// number of service calls comes from the host.
std::string lifecycle_report(Session& session)
{
    HostServices& h = session.host();
    GaugeModel& g = session.model();
    std::string r;
    r += format("lifecycle: module_init, query, install, initialize, update, generate, draw, kill, module_deinit: "
                "%llu service calls\n",
                static_cast<unsigned long long>(h.total_service_calls()));
    r += format("mouse list: %zu records\n", h.mouse_list().size());
    // The number printed is the record's place in the host's list, counted from 0.
    for (std::size_t i = 0; i < h.mouse_list().size(); ++i) {
        const MouseRect& m = h.mouse_list()[i];
        r += format("  #%zu type %lu, box (%ld,%ld,%ld,%ld), cursor %ld, help id %s\n", i,
                    static_cast<unsigned long>(m.rect_type), static_cast<long>(m.box[0]), static_cast<long>(m.box[1]),
                    static_cast<long>(m.box[2]), static_cast<long>(m.box[3]), static_cast<long>(m.cursor),
                    hex(m.help_id, 4).c_str());
    }
    // needles() yields element indexes, not 0, 1, 2 in a row, and the same index serves both the
    // host's needle state and the model's element.
    for (int i : g.needles()) {
        const NeedleState& n = h.needle(i);
        r += format("  %s after one update: value %s, angle %.2f\n", g.elements[i].name.c_str(),
                    format_double(n.value).c_str(), n.angle);
    }
    return r;
}

}  // namespace panelhost
