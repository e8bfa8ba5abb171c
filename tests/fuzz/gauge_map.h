// gauge_map.h - where a gauge module's records lie in its file.
//
// Starting from the exported `Linkage`, follows the pointers the host follows (gauge header,
// gauge name, root element list, elements, their next_element lists, scale tables, failure
// lists) and finds the mouse list by its shape. Pointers in the file hold preferred-base
// addresses, so subtracting the image base gives RVAs. Every field is recorded with its file
// offset and kind, so mutations can aim at fields rather than at bytes.
#pragma once

#include "pe_file.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Flattens a module's linked structures into byte ranges (records), typed file offsets (fields)
// and elements that a mutator can draw from at random. The build method resolves the two exports
// and the gauge header; from the header's element list, walk_list and walk_element call each other
// until nothing new turns up or the limit on lists is reached. At each step target turns a stored
// pointer into an RVA, and PeFile turns that into a file offset. The result vectors double as the
// visited sets that end the recursion. The map is complete only when build has returned an empty
// string.
enum class FieldKind { u32, i32, data_pointer, code_pointer, f64 };

struct GaugeRecord {
    std::string name;
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
    std::optional<std::uint32_t> file_offset;  // none for records in zero-filled storage (.bss)
};

struct GaugeField {
    std::string name;        // e.g. "needle[1].scale_table_size"
    std::uint32_t offset = 0;  // file offset
    FieldKind kind = FieldKind::u32;
    bool reserved = false;   // a host-reserved field, zero as built
};

// These offsets let a mutation rewrite an element's links without searching the fields by name. A
// zero scale table offset means there is no such field to aim at: the element is an image, or a
// needle for which offset_of found no 224 bytes in the file.
struct GaugeElementInfo {
    std::uint32_t rva = 0;
    std::uint32_t type = 0;
    std::uint32_t next_element_offset = 0;  // file offset of the next_element field
    std::uint32_t failure_list_offset = 0;
    std::uint32_t scale_table_offset = 0;       // needles only
    std::uint32_t scale_table_size_offset = 0;  // needles only
};

class GaugeMap {
public:
    std::vector<GaugeRecord> records;
    std::vector<GaugeField> fields;
    std::vector<GaugeElementInfo> elements;  // tree order
    std::vector<std::uint32_t> list_rvas;    // element lists, root list first
    std::uint32_t header_rva = 0;
    std::uint32_t header_version_offset = 0;

    // "" on success, otherwise why the module's records could not be followed.
    std::string build(const PeFile& pe)
    {
        // The private helpers and the public target read through this pointer, so it is set before
        // anything else, and pe must outlive any later call of target. The vectors are not cleared
        // here, so one map takes one build.
        pe_ = &pe;
        const PeExport* linkage = pe.find_export("Linkage");
        const PeExport* imports = pe.find_export("ImportTable");
        if (!linkage || !imports) return "Linkage or ImportTable is not exported";
        auto l = add_record("Linkage", linkage->rva, 32);
        if (!l) return "Linkage lies outside the file data";
        add_field("Linkage.module_id", *l + 0, FieldKind::u32);
        add_field("Linkage.module_init", *l + 4, FieldKind::code_pointer);
        add_field("Linkage.module_deinit", *l + 8, FieldKind::code_pointer);
        add_field("Linkage.flags", *l + 12, FieldKind::u32);
        add_field("Linkage.priority", *l + 16, FieldKind::u32);
        add_field("Linkage.version", *l + 20, FieldKind::u32);
        add_field("Linkage.gauges[0]", *l + 24, FieldKind::data_pointer);
        add_field("Linkage.gauges[1]", *l + 28, FieldKind::data_pointer);

        auto it = add_record("ImportTable", imports->rva, 16);
        if (!it) return "ImportTable lies outside the file data";
        add_field("ImportTable.id", *it + 0, FieldKind::u32);
        add_field("ImportTable.table", *it + 4, FieldKind::data_pointer);
        add_field("ImportTable.end.id", *it + 8, FieldKind::u32);
        add_field("ImportTable.end.pointer", *it + 12, FieldKind::data_pointer);

        auto header_rva_opt = target(pe.u32(*l + 24));
        if (!header_rva_opt) return "Linkage names no gauge header inside the image";
        header_rva = *header_rva_opt;
        // The 88 bytes add up as three words (12), seven routine pointers (to 40), reserved_a and
        // default_size (to 48) and ten reserved words: 48 + 40 = 88. The field offsets below have
        // to stay in step with this size.
        auto h = add_record("GaugeHeader", header_rva, 88);
        if (!h) return "the gauge header lies outside the file data";
        header_version_offset = *h;
        static const char* const routines[] = {"query", "install", "initialize", "update", "generate", "draw", "kill"};
        add_field("GaugeHeader.header_version", *h + 0, FieldKind::u32);
        add_field("GaugeHeader.gauge_name", *h + 4, FieldKind::data_pointer);
        add_field("GaugeHeader.element_list", *h + 8, FieldKind::data_pointer);
        for (int i = 0; i < 7; ++i) add_field(std::string("GaugeHeader.") + routines[i], *h + 12 + 4 * i, FieldKind::code_pointer);
        add_field("GaugeHeader.reserved_a", *h + 40, FieldKind::u32, true);
        add_field("GaugeHeader.default_size", *h + 44, FieldKind::u32);
        for (int i = 0; i < 10; ++i) add_field("GaugeHeader.reserved_b[" + std::to_string(i) + "]", *h + 48 + 4 * i, FieldKind::u32, true);

        if (auto name = target(pe.u32(*h + 4))) {
            if (auto at = pe.offset_of(*name)) {
                // Counts the bytes before the terminating zero, stopping at the end of the file or
                // at 256. The record gets n + 1 bytes so that it includes the terminator: a
                // five-letter name gives size 6, with the zero at index 5. The mutator's
                // gauge_name uses this layout.
                std::uint32_t n = 0;
                while (pe.fits(*at + n, 1) && pe.bytes[*at + n] && n < 256) ++n;
                add_record("gauge_name", *name, n + 1);
            }
        }
        // A root pointer outside the image gets no message of its own: no list is walked, elements
        // stays empty and the next check reports it.
        if (auto root = target(pe.u32(*h + 8))) walk_list(*root, "root_list");
        if (elements.empty()) return "the gauge header's element list names no element";
        // A module without a recognisable mouse list still counts as mapped; it just has no
        // mouse_list fields to mutate.
        find_mouse_list();
        return "";
    }

    // The RVA a preferred-base pointer value names, if it lies inside the image.
    std::optional<std::uint32_t> target(std::uint32_t pointer) const
    {
        // The first comparison must come before the subtraction, which would wrap for a pointer
        // below the base. With base 0x10000000 and size 0x5000, 0x10004FFF gives RVA 0x4FFF, while
        // 0x10005000 gives nothing. The test also turns null away for any nonzero base.
        if (pointer < pe_->image_base || pointer - pe_->image_base >= pe_->size_of_image) return std::nullopt;
        return pointer - pe_->image_base;
    }

private:
    const PeFile* pe_ = nullptr;

    std::optional<std::uint32_t> add_record(const std::string& name, std::uint32_t rva, std::uint32_t size)
    {
        // The record is kept even when it has no place in the file, because its RVA is still a
        // valid aim for a pointer. Callers use the returned offset to decide whether fields can be
        // added.
        GaugeRecord r{name, rva, size, pe_->offset_of(rva, size)};
        records.push_back(r);
        return r.file_offset;
    }
    void add_field(const std::string& name, std::uint32_t offset, FieldKind kind, bool reserved = false)
    {
        fields.push_back(GaugeField{name, offset, kind, reserved});
    }
    bool seen_list(std::uint32_t rva) const
    {
        for (std::uint32_t r : list_rvas)
            if (r == rva) return true;
        return false;
    }

    void walk_list(std::uint32_t rva, const std::string& name)
    {
        // The first test ends the walk when lists form a loop or share a tail. The second bounds
        // the recursion: a list is refused once 17 have been noted.
        if (seen_list(rva) || list_rvas.size() > 16) return;
        // Noted before its entries are followed, so that an element leading back to this list
        // finds it already seen.
        list_rvas.push_back(rva);
        auto at = pe_->offset_of(rva, 4);
        if (!at) return;
        // Counts entries up to the null that ends the list, at most 16. The end entry belongs to
        // the record and gets a field too, so a mutation can overwrite the terminator: two
        // elements give n = 2, a 12-byte record and fields [0] to [2].
        std::uint32_t n = 0;
        while (n < 16 && pe_->fits(*at + 4 * n, 4) && pe_->u32(*at + 4 * n) != 0) ++n;
        add_record(name, rva, 4 * (n + 1));
        for (std::uint32_t i = 0; i <= n; ++i) add_field(name + "[" + std::to_string(i) + "]", *at + 4 * i, FieldKind::data_pointer);
        // An entry that points outside the image is passed over and the ones after it are still
        // walked.
        for (std::uint32_t i = 0; i < n; ++i)
            if (auto e = target(pe_->u32(*at + 4 * i))) walk_element(*e);
    }

    void walk_element(std::uint32_t rva)
    {
        // An element named by several lists is recorded once, under the name it got first.
        for (const auto& e : elements)
            if (e.rva == rva) return;
        // The first 60 bytes are laid out alike for needles and images; without them the element
        // is dropped entirely.
        auto at = pe_->offset_of(rva, 60);
        if (!at) return;
        GaugeElementInfo info;
        info.rva = rva;
        info.type = pe_->u32(*at);
        const bool needle = info.type == 1;
        // The number is the index in elements, not a count per type: a needle found after one
        // image is needle[1].
        const std::string name = (needle ? "needle[" : "image[") + std::to_string(elements.size()) + "]";
        add_record(name, rva, needle ? 224 : 80);
        const std::uint32_t o = *at;
        add_field(name + ".element_type", o + 0, FieldKind::u32);
        add_field(name + ".resource_id", o + 4, FieldKind::u32);
        add_field(name + ".position.x", o + 8, FieldKind::i32);
        add_field(name + ".position.y", o + 12, FieldKind::i32);
        add_field(name + ".reserved_a[0]", o + 16, FieldKind::u32, true);
        add_field(name + ".reserved_a[1]", o + 20, FieldKind::u32, true);
        add_field(name + ".image_offset.x", o + 24, FieldKind::i32);
        add_field(name + ".image_offset.y", o + 28, FieldKind::i32);
        add_field(name + ".gauge_header", o + 32, FieldKind::data_pointer);
        add_field(name + ".reserved_b", o + 36, FieldKind::data_pointer, true);
        add_field(name + ".next_element", o + 40, FieldKind::data_pointer);
        add_field(name + ".failure_list", o + 44, FieldKind::data_pointer);
        add_field(name + ".image_flags", o + 48, FieldKind::u32);
        add_field(name + ".reserved_c[0]", o + 52, FieldKind::u32, true);
        add_field(name + ".reserved_c[1]", o + 56, FieldKind::u32, true);
        info.next_element_offset = o + 40;
        info.failure_list_offset = o + 44;
        // The tail differs by type and is mapped only if the whole record has file data. Otherwise
        // the element keeps its common fields and its scale table offsets stay zero.
        if (needle && pe_->offset_of(rva, 224)) {
            add_field(name + ".source_var.token", o + 60, FieldKind::i32);
            add_field(name + ".source_var.value", o + 72, FieldKind::f64, true);
            add_field(name + ".update_callback", o + 88, FieldKind::code_pointer);
            add_field(name + ".reference_point.x", o + 104, FieldKind::i32);
            add_field(name + ".reference_point.y", o + 108, FieldKind::i32);
            add_field(name + ".scale_table", o + 112, FieldKind::data_pointer);
            add_field(name + ".scale_table_size", o + 116, FieldKind::u32);
            // Samples the 26 reserved words at indexes 0, 5, 10, 15, 20 and 25. The last sits at o
            // + 220, the final four bytes of the 224.
            for (int i = 0; i < 26; i += 5) add_field(name + ".reserved_b[" + std::to_string(i) + "]", o + 120 + 4 * i, FieldKind::u32, true);
            info.scale_table_offset = o + 112;
            info.scale_table_size_offset = o + 116;
        } else if (!needle && pe_->offset_of(rva, 80)) {
            add_field(name + ".image", o + 60, FieldKind::data_pointer, true);
            add_field(name + ".reserved[0]", o + 64, FieldKind::u32, true);
        }
        // Appended before the next_element list is walked, so a parent comes before its children
        // and a loop back to this element is caught by the check at the top.
        elements.push_back(info);

        if (needle && info.scale_table_offset) {
            const std::uint32_t count = pe_->u32(info.scale_table_size_offset);
            // A table is mapped only for a size of at most 64; a larger count is taken as no
            // usable table. Entries are 24 bytes, so entry 2 has its value at 2 * 24 + 8 = 56. A
            // size of 0 still leaves a record, of zero length.
            if (auto table = target(pe_->u32(info.scale_table_offset)); table && count <= 64) {
                auto t = add_record(name + ".scale", *table, 24 * count);
                for (std::uint32_t i = 0; t && i < count; ++i) {
                    const std::string e = name + ".scale[" + std::to_string(i) + "]";
                    add_field(e + ".x", *t + 24 * i, FieldKind::i32);
                    add_field(e + ".y", *t + 24 * i + 4, FieldKind::i32);
                    add_field(e + ".value", *t + 24 * i + 8, FieldKind::f64);
                    add_field(e + ".angle", *t + 24 * i + 16, FieldKind::f64, true);
                }
            }
        }
        if (auto failures = target(pe_->u32(info.failure_list_offset))) {
            auto f = pe_->offset_of(*failures, 12);
            std::uint32_t n = 0;
            // Entries are three words and the list ends at one whose words are all zero, hence the
            // OR. The scan stops after 16 entries or where the file data ends.
            while (f && n < 16 && pe_->offset_of(*failures + 12 * n, 12) &&
                   (pe_->u32(*f + 12 * n) | pe_->u32(*f + 12 * n + 4) | pe_->u32(*f + 12 * n + 8)) != 0)
                ++n;
            add_record(name + ".failures", *failures, 12 * (n + 1));
            // Runs to n inclusive so that the end entry has fields as well. A list without file
            // data has a record but no fields.
            for (std::uint32_t i = 0; f && i <= n; ++i) {
                const std::string e = name + ".failures[" + std::to_string(i) + "]";
                add_field(e + ".key", *f + 12 * i, FieldKind::u32);
                add_field(e + ".action", *f + 12 * i + 4, FieldKind::u32);
                add_field(e + ".third", *f + 12 * i + 8, FieldKind::u32);
            }
        }
        if (auto next = target(pe_->u32(info.next_element_offset))) walk_list(*next, name + ".next_element");
    }

    // The mouse list is reached only from code, so find it by its shape: records opening (1) and
    // closing (3) the rectangle, then the end record (0), each with a zero box and cursor -1.
    void find_mouse_list()
    {
        for (const PeSection& s : pe_->sections) {
            if (!(s.characteristics & PeSection::writable)) continue;
            // Three records of 44 bytes make 132, and a candidate must fit whole inside the
            // section's file data. The scan moves by 4, so only places a multiple of 4 from the
            // section's start are tried.
            for (std::uint32_t o = s.file_offset; o + 132 <= s.file_offset + s.file_size; o += 4) {
                auto shaped = [&](std::uint32_t r, std::uint32_t type) {
                    return pe_->u32(r) == type && (pe_->u32(r + 4) | pe_->u32(r + 8) | pe_->u32(r + 12) | pe_->u32(r + 16)) == 0 &&
                           pe_->u32(r + 20) == 0xFFFFFFFF;
                };
                // All three shapes have to match at once, since a single one could easily occur in
                // other data. The first match ends the search.
                if (!shaped(o, 1) || !shaped(o + 44, 3) || !shaped(o + 88, 0)) continue;
                add_record("mouse_list", s.rva + (o - s.file_offset), 132);
                static const char* const names[] = {"rect_type", "box[0]", "box[1]", "box[2]", "box[3]", "cursor", "help_id"};
                for (int r = 0; r < 3; ++r)
                    for (int f = 0; f < 7; ++f) {
                        char name[40];
                        std::snprintf(name, sizeof name, "mouse_list[%d].%s", r, names[f]);
                        add_field(name, o + 44 * r + 4 * f, FieldKind::u32);
                    }
                return;
            }
        }
    }
};
