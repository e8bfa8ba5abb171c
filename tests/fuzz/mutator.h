// mutator.h - makes hostile variants of a gauge module file.
//
// Each mutant is the pristine file with one mutation (sometimes two) aimed at the parts a host
// reads: the records reachable from Linkage, the export directory, the bitmap resources and
// the PE headers, plus plain byte flips anywhere. A mutant is a pure function of the input file
// and the random stream it is given, so a seed and an index rebuild it exactly.
//
// Pointers are written as the loader expects them: a preferred-base address (image base + RVA)
// in a field the relocation table names is shifted with the rest of the image if the module
// cannot load at its preferred base; a field that had no relocation entry (null as built) gets
// one. An absolute value that must stay what it is (null, an address outside the image) gets
// its relocation entry turned into padding.
#pragma once

#include "double_bits.h"
#include "gauge_map.h"
#include "pe_file.h"
#include "prng.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Picks one or two mutation kinds by weight and applies each to a private copy of the module's
// bytes, with a readable account of what was done. Mutator::make owns the copy and hands it to a
// short-lived Edit, whose apply method dispatches to one method per kind. Those methods take their
// targets from the GaugeMap and PeFile, which keep describing the pristine file even after an
// earlier edit has changed the copy. Random choices come from the one Prng passed in, so the
// number and order of draws are part of what a seed means: adding, dropping or moving a draw
// changes the mutants that follow.
struct Mutant {
    std::vector<std::uint8_t> bytes;
    std::string kind;    // the first mutation's kind, for the tally
    std::string detail;  // every mutation applied, readable
};

class Mutator {
public:
    Mutator(const PeFile& pe, const GaugeMap& map) : pe_(pe), map_(map) {}

    // The position in this list ties a name to its weight in make, and the spelling ties it to a
    // branch in apply. A new kind needs all three; the static_assert there counts the weights
    // alone.
    static const std::vector<std::string>& kinds()
    {
        static const std::vector<std::string> k = {
            "field", "double", "pointer-outside", "pointer-into", "cycle", "scale-size", "code-pointer",
            "header-version", "export", "bitmap-header", "bitmap-truncate", "bitmap-extent", "resource-dir",
            "bitmap-pixels", "name", "pe-header", "flip", "truncate-file",
        };
        return k;
    }

    Mutant make(Prng& rng) const
    {
        // The weights add up to 105, so "field" with 12 comes up in about 11 of 100 draws and
        // "truncate-file" with 2 in about 2.
        static const unsigned weights[] = {12, 6, 8, 10, 8, 6, 5, 3, 5, 10, 6, 3, 4, 3, 3, 3, 8, 2};
        static_assert(sizeof(weights) / sizeof(weights[0]) == 18);
        Mutant m;
        m.bytes = pe_.bytes;
        const int count = rng.chance(15) ? 2 : 1;
        for (int i = 0; i < count; ++i) {
            unsigned total = 0;
            for (unsigned w : weights) total += w;
            // Walks the weights, taking each off the roll until the rest falls inside one. A roll
            // of 20 loses 12, then 6, and the remaining 2 is below 8, which selects index 2,
            // "pointer-outside". The roll is below the total, so the walk ends within the table.
            unsigned roll = static_cast<unsigned>(rng.below(total));
            std::size_t k = 0;
            while (roll >= weights[k]) roll -= weights[k++];
            // The tally keeps the kind that was drawn, even where its method finds no target and
            // falls back to another mutation; the detail text then shows what was really done.
            if (i == 0) m.kind = kinds()[k];
            // The second round edits the bytes the first one left, so two mutations can overlap.
            Edit e{m.bytes, rng, pe_, map_};
            std::string what = e.apply(kinds()[k]);
            if (!m.detail.empty()) m.detail += "; ";
            m.detail += kinds()[k] + ": " + what;
        }
        return m;
    }

    // One mutation's edits on a copy of the file.
    struct Edit {
        std::vector<std::uint8_t>& b;
        Prng& rng;
        const PeFile& pe;
        const GaugeMap& map;

        static std::string hex(std::uint64_t v)
        {
            char s[24];
            std::snprintf(s, sizeof s, "0x%llX", static_cast<unsigned long long>(v));
            return s;
        }
        // Drops a write that does not fit in the copy as it is now. The copy can be shorter than
        // the offsets suggest when the first of two mutations was a file cut.
        void put32(std::uint32_t o, std::uint32_t v)
        {
            if (o + 4 > b.size()) return;
            le_write_u32(&b[o], v);
        }
        void put16(std::uint32_t o, std::uint32_t v)
        {
            if (o + 2 > b.size()) return;
            le_write_u16(&b[o], v);
        }
        // Reads the pristine file, not the copy, so values derived from an old one ignore an
        // earlier mutation. Use now32 where the current bytes matter.
        std::uint32_t get32(std::uint32_t o) const { return pe.u32(o); }
        // With a section at file offset 0x400 and RVA 0x1000, offset 0x424 becomes 0x1024. An
        // offset in no section is returned unchanged, because the headers are mapped at the same
        // distance from the base as in the file.
        std::uint32_t rva_of(std::uint32_t offset) const
        {
            const PeSection* s = pe.section_at(offset);
            return s ? s->rva + (offset - s->file_offset) : offset;
        }
        // Keeps an absolute value from being shifted by the loader.
        void unrelocate(std::uint32_t offset)
        {
            // Relocation entries are matched by the RVA they name. Clearing the 16-bit entry in
            // place leaves the block's size and its other entries as they were; a field with no
            // entry needs nothing.
            const std::uint32_t rva = rva_of(offset);
            for (const auto& [r, entry] : pe.relocation_entries)
                if (r == rva) put16(entry, 0);  // IMAGE_REL_BASED_ABSOLUTE: padding
        }
        std::uint32_t now32(std::uint32_t o) const
        {
            return o + 4 <= b.size() ? le_read_u32(&b[o]) : 0;
        }
        // Makes the loader shift the field at `offset` with the image: a field that was null as
        // built has no relocation entry, so one is added as a new block at the end of the
        // relocation directory, in the section's file slack.
        void relocate(std::uint32_t offset)
        {
            const std::uint32_t rva = rva_of(offset);
            // A field with an entry as built is left alone, since a second entry would make the
            // loader add the shift twice.
            if (pe.relocated.count(rva)) return;
            // Directory 5 holds the base relocations. Its size is read from the copy because an
            // earlier mutation may have appended a block already, and the pristine size would put
            // this one on top of it.
            const std::uint32_t dir_rva = pe.directory_rva(5), dir_size = now32(pe.data_directory_offset + 5 * 8 + 4);
            const PeSection* s = pe.section_of(dir_rva);
            // Gives up, leaving the field without an entry, if 12 more bytes do not fit in the
            // section's file data. With the directory at the section's start and 0x200 bytes of
            // data, a size of 0x1F0 leaves room (0x1FC) and 0x1F8 does not (0x204).
            if (!s || dir_rva + dir_size + 12 - s->rva > s->file_size) return;
            const std::uint32_t at = s->file_offset + (dir_rva + dir_size - s->rva);
            // The block is a page RVA, the block size and two 16-bit entries: 4 + 4 + 2 + 2 = 12.
            // For RVA 0x2124 the page is 0x2000 and the entry 0x3124, type 3 (a 32-bit address)
            // with offset 0x124. The zero entry pads the block to a multiple of 4.
            put32(at, rva & ~0xFFFu);
            put32(at + 4, 12);
            put16(at + 8, 0x3000 | (rva & 0xFFF));
            put16(at + 10, 0);
            put32(pe.data_directory_offset + 5 * 8 + 4, dir_size + 12);
            // Raises the section's VirtualSize if the block ends beyond it, so that the declared
            // section covers the longer directory.
            if (now32(s->header_offset + 8) < dir_rva + dir_size + 12 - s->rva) put32(s->header_offset + 8, dir_rva + dir_size + 12 - s->rva);
        }
        // A preferred-base pointer to `rva`, kept right wherever the module loads.
        void put_pointer(std::uint32_t offset, std::uint32_t rva)
        {
            put32(offset, pe.image_base + rva);
            relocate(offset);
        }

        // Draws among the fields that accept lets through. Reserved ones are held apart, so that
        // their number does not crowd out the others, and are used with the given percentage or
        // when nothing else qualifies. Returns null if no field qualifies, which callers answer
        // with another mutation.
        const GaugeField* pick_field(bool (*accept)(const GaugeField&), unsigned reserved_percent = 10)
        {
            std::vector<const GaugeField*> wanted, reserved;
            for (const GaugeField& f : map.fields)
                if (accept(f)) (f.reserved ? reserved : wanted).push_back(&f);
            if (!reserved.empty() && (wanted.empty() || rng.chance(reserved_percent))) return reserved[rng.below(reserved.size())];
            if (wanted.empty()) return nullptr;
            return wanted[rng.below(wanted.size())];
        }

        // Mixes fixed limits of 16-bit and 32-bit integers with neighbours of the old value. For
        // old = 5 the relative cases give 6, 4, 5 with one bit flipped, and 11. The arithmetic is
        // unsigned and wraps, so old = 0 minus 1 is 0xFFFFFFFF.
        std::uint32_t interesting32(std::uint32_t old)
        {
            switch (rng.below(12)) {
            case 0: return 0;
            case 1: return 1;
            case 2: return 0xFFFFFFFF;
            case 3: return 0x7FFFFFFF;
            case 4: return 0x80000000;
            case 5: return old + 1;
            case 6: return old - 1;
            case 7: return old ^ (1u << rng.below(32));
            case 8: return 0xFFFF;
            case 9: return 0x10000;
            case 10: return old * 2 + 1;
            default: return rng.u32();
            }
        }

        double interesting_double()
        {
            static const std::uint64_t patterns[] = {
                0x7FF8000000000000ull,  // quiet NaN
                0xFFF8000000000000ull,  // negative quiet NaN
                0x7FF0000000000001ull,  // signalling NaN
                0x7FF0000000000000ull,  // +infinity
                0xFFF0000000000000ull,  // -infinity
                0x0000000000000001ull,  // smallest subnormal
                0x8000000000000000ull,  // -0
                0x7FEFFFFFFFFFFFFFull,  // largest finite
                0xFFEFFFFFFFFFFFFFull,  // most negative finite
                0x43E0000000000000ull,  // 2^63
            };
            double d;
            if (rng.chance(60)) {
                d = double_from_bits(rng.pick(patterns));
            } else if (rng.chance(50)) {
                static const double values[] = {-1.0, -1e300, 1e300, 1e-310, 4294967296.0, -2147483649.0, 0.5, 1e18};
                d = rng.pick(values);
            } else {
                d = rng.bits_double();
            }
            return d;
        }

        // The last kind has no test of its own: a name that matches no branch cuts the file.
        std::string apply(const std::string& kind)
        {
            if (kind == "field") return field();
            if (kind == "double") return double_field();
            if (kind == "pointer-outside") return pointer_outside();
            if (kind == "pointer-into") return pointer_into();
            if (kind == "cycle") return cycle();
            if (kind == "scale-size") return scale_size();
            if (kind == "code-pointer") return code_pointer();
            if (kind == "header-version") return header_version();
            if (kind == "export") return export_entry();
            if (kind == "bitmap-header") return bitmap_header();
            if (kind == "bitmap-truncate") return bitmap_truncate();
            if (kind == "bitmap-extent") return bitmap_extent();
            if (kind == "resource-dir") return resource_dir();
            if (kind == "bitmap-pixels") return bitmap_pixels();
            if (kind == "name") return gauge_name();
            if (kind == "pe-header") return pe_header();
            if (kind == "flip") return flip();
            return truncate_file();
        }

        std::string field()
        {
            const GaugeField* f = pick_field([](const GaugeField& f) { return f.kind == FieldKind::u32 || f.kind == FieldKind::i32; });
            if (!f) return flip();
            const std::uint32_t v = interesting32(get32(f->offset));
            put32(f->offset, v);
            return f->name + " = " + hex(v);
        }

        std::string double_field()
        {
            const GaugeField* f = pick_field([](const GaugeField& f) { return f.kind == FieldKind::f64; }, 25);
            if (!f) return field();
            const double d = interesting_double();
            std::memcpy(&b[f->offset], &d, 8);
            return f->name + " = bits " + hex(double_bits(d));
        }

        std::uint32_t outside_value()
        {
            // The random value is drawn while the array is built, whichever entry is then chosen,
            // so a call makes the same draws each time. The image-relative entries are the page
            // before the base, the first address past the end and one 1 MiB beyond that.
            const std::uint32_t values[] = {
                0, 0x10, 0xFFFFFFFC, 0x7FFF0000, pe.image_base - 0x1000, pe.image_base + pe.size_of_image,
                pe.image_base + pe.size_of_image + 0x100000, 0x80000000, rng.u32(),
            };
            return values[rng.below(sizeof values / sizeof values[0])];
        }

        std::string pointer_outside()
        {
            const GaugeField* f = pick_field([](const GaugeField& f) { return f.kind == FieldKind::data_pointer; });
            if (!f) return flip();
            const std::uint32_t v = outside_value();
            put32(f->offset, v);
            // Without this, a module loaded 0x400000 above its preferred base would have a null
            // turned into 0x400000.
            unrelocate(f->offset);
            return f->name + " = " + hex(v) + " (absolute)";
        }

        // Into the middle of another record, or anywhere in the image.
        std::uint32_t inside_rva()
        {
            // Most picks land inside a known record, where the bytes have a meaning to a host. A
            // record of size 0, such as an empty scale table, yields its start. Clearing the low
            // two bits aligns the distance into the record: 13 becomes 12.
            if (rng.chance(75) && !map.records.empty()) {
                const GaugeRecord& r = map.records[rng.below(map.records.size())];
                std::uint32_t within = static_cast<std::uint32_t>(rng.below(r.size ? r.size : 1));
                if (rng.chance(70)) within &= ~3u;
                return r.rva + within;
            }
            return static_cast<std::uint32_t>(rng.below(pe.size_of_image));
        }
        // Names the first record that contains the RVA, with a decimal distance, as in
        // "GaugeHeader+12". Elsewhere it gives the section, or "headers", with a distance in hex.
        std::string record_at(std::uint32_t rva) const
        {
            for (const GaugeRecord& r : map.records)
                if (rva >= r.rva && rva < r.rva + r.size) return r.name + "+" + std::to_string(rva - r.rva);
            const PeSection* s = pe.section_of(rva);
            return (s ? s->name : std::string("headers")) + "+" + hex(rva - (s ? s->rva : 0));
        }

        std::string pointer_into()
        {
            const GaugeField* f = pick_field([](const GaugeField& f) { return f.kind == FieldKind::data_pointer; });
            if (!f) return flip();
            const std::uint32_t rva = inside_rva();
            put_pointer(f->offset, rva);
            return f->name + " -> " + record_at(rva);
        }

        // Lists that lead back to an earlier element (or to the element itself), so that the
        // tree becomes a cycle.
        std::string cycle()
        {
            const auto& els = map.elements;
            if (els.empty()) return flip();
            const std::size_t from = rng.below(els.size());
            // Drawn from 0 to from inclusive, so the link leads back up the tree, or to the
            // element itself when both are equal.
            const std::size_t to = rng.below(from + 1);
            // With one element per list, list_rvas[i] holds element i, and list_rvas[from + 1] is
            // the list that element from leads to. The last element has no such list, so it goes
            // on to the next_element change below.
            if (rng.chance(50) && from + 1 < map.list_rvas.size()) {
                // The list above element `from` gets element `to` as its entry.
                if (auto at = pe.offset_of(map.list_rvas[from + 1], 4)) {
                    put_pointer(*at, els[to].rva);
                    return "list above element " + std::to_string(from) + " names element " + std::to_string(to);
                }
            }
            // Element `from`'s next_element becomes the list holding element `to`.
            put_pointer(els[from].next_element_offset, map.list_rvas[to]);
            return "element " + std::to_string(from) + ".next_element = list of element " + std::to_string(to);
        }

        std::string scale_size()
        {
            std::vector<const GaugeElementInfo*> needles;
            // Images, and needles without a mapped tail, have a zero offset here and are left out.
            for (const auto& e : map.elements)
                if (e.scale_table_size_offset) needles.push_back(&e);
            if (needles.empty()) return field();
            const GaugeElementInfo* n = needles[rng.below(needles.size())];
            const std::uint32_t old = get32(n->scale_table_size_offset);
            // Entries are 24 bytes, so 0x0AAAAAAB of them need 4294967304 bytes, which wraps to 8
            // in 32 bits. The entry old + 1 claims just one record more than the table has.
            const std::uint32_t values[] = {0, 1, 2, old + 1, 1000, 65535, 0x01000000, 0x0AAAAAAB, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, rng.u32()};
            const std::uint32_t v = values[rng.below(sizeof values / sizeof values[0])];
            put32(n->scale_table_size_offset, v);
            if (rng.chance(20)) {
                // And a table that is not where the size says: null or outside.
                put32(n->scale_table_offset, rng.chance(50) ? 0 : outside_value());
                unrelocate(n->scale_table_offset);
                return "scale_table_size = " + hex(v) + ", scale_table moved outside";
            }
            return "scale_table_size = " + hex(v);
        }

        // Routine pointers that cannot be called: null, outside the image, or into data. They
        // never point into other code, whose calling convention would not match.
        std::string code_pointer()
        {
            const GaugeField* f = pick_field([](const GaugeField& f) { return f.kind == FieldKind::code_pointer; });
            if (!f) return flip();
            switch (rng.below(3)) {
            case 0: put32(f->offset, 0); unrelocate(f->offset); return f->name + " = null";
            case 1: {
                // Setting the low bit keeps this case apart from the null one: an outside value of
                // 0 becomes 1.
                const std::uint32_t v = outside_value() | 1;
                put32(f->offset, v);
                unrelocate(f->offset);
                return f->name + " = " + hex(v) + " (absolute)";
            }
            default: {
                const GaugeRecord& r = map.records[rng.below(map.records.size())];
                // Stays a relocated pointer, so it names the record's start wherever the module
                // loads.
                put_pointer(f->offset, r.rva);
                return f->name + " -> data " + r.name;
            }
            }
        }

        std::string header_version()
        {
            // The detail text shows the value in decimal, so 0x10262 reads as 66146.
            const std::uint32_t values[] = {0, 1, 600, 609, 611, 700, 0x10262, 0xFFFFFFFF, 0x62020000};
            const std::uint32_t v = rng.pick(values);
            put32(map.header_version_offset, v);
            return "GaugeHeader.header_version = " + std::to_string(v);
        }

        // Addresses in the export table are RVAs, which the loader does not shift, so they are
        // written with put32 and need no relocation entry. The pick needs at least one export,
        // which a successful map build implies.
        std::string export_entry()
        {
            const PeExport* e = &pe.exports[rng.below(pe.exports.size())];
            const std::uint32_t dir = pe.export_directory_offset;
            switch (rng.below(8)) {
            case 0: {  // one letter changed
                const std::uint32_t i = static_cast<std::uint32_t>(rng.below(e->name.size()));
                // Flipping bit 0x20 changes the case of an ASCII letter, so 'L' (0x4C) becomes 'l'
                // (0x6C), and a case-sensitive lookup misses the name.
                b[e->name_offset + i] ^= 0x20;
                return "export " + e->name + " renamed (letter " + std::to_string(i) + " case-flipped)";
            }
            case 1:  // name cut short
                // The zero goes to index 1 or later, so at least one letter remains: index 5 turns
                // "ImportTable" into "Impor". The name must have two letters or more.
                b[e->name_offset + 1 + rng.below(e->name.size() - 1)] = 0;
                return "export " + e->name + " name cut short";
            case 2:  // one name fewer: the last in the table disappears
                put32(dir + 24, pe.u32(dir + 24) - 1);
                return "export names count - 1";
            case 3:
                // Offsets 20 and 24 of the export directory are the counts of functions and names.
                // The directory itself stays in place, unlike in the default case, which clears
                // the entry pointing to it.
                put32(dir + 24, 0);
                put32(dir + 20, 0);
                return "no exports";
            case 4: {
                const std::uint32_t v = rng.chance(50) ? pe.size_of_image + 0x1000 : 0xFFFFFF00;
                put32(e->address_offset, v);
                return "export " + e->name + " address = RVA " + hex(v);
            }
            case 5: {  // the two names resolve to each other's records
                const PeExport* l = pe.find_export("Linkage");
                const PeExport* i = pe.find_export("ImportTable");
                if (!l || !i) return "no swap";
                // Both values come from the parsed exports, not from the copy, so the first write
                // cannot spoil the second.
                put32(l->address_offset, i->rva);
                put32(i->address_offset, l->rva);
                return "Linkage and ImportTable addresses swapped";
            }
            case 6: {
                const std::uint32_t rva = inside_rva();
                put32(e->address_offset, rva);
                return "export " + e->name + " -> " + record_at(rva);
            }
            default:
                put32(pe.data_directory_offset + 0, 0);
                put32(pe.data_directory_offset + 4, 0);
                return "export directory entry cleared";
            }
        }

        const PeBitmap* pick_bitmap()
        {
            return pe.bitmaps.empty() ? nullptr : &pe.bitmaps[rng.below(pe.bitmaps.size())];
        }

        std::string bitmap_header()
        {
            const PeBitmap* bm = pick_bitmap();
            if (!bm) return flip();
            const std::uint32_t h = bm->data_offset;
            // Taken from the pristine header so that the cases below can build values relative to
            // the real size.
            const std::uint32_t width = get32(h + 4), height = get32(h + 8);
            std::string what = "bitmap " + hex(bm->id) + " ";
            switch (rng.below(9)) {
            case 0: {
                // The plain header is 40 bytes, so 39 and 41 miss it by one.
                const std::uint32_t v[] = {0, 12, 39, 41, 56, 108, 124, 0x10000, 0xFFFFFFFF};
                const std::uint32_t x = rng.pick(v);
                put32(h, x);
                return what + "biSize = " + std::to_string(x);
            }
            case 1: {
                // The subtraction from 0u gives the negative width as an unsigned word: 200
                // becomes 0xFFFFFF38.
                const std::uint32_t v[] = {0, 1, 0xFFFFFFFF, 0u - width, width + 1, width * 2, 65536, 0x7FFFFFFF, 0x80000000, 0x40000000};
                const std::uint32_t x = rng.pick(v);
                put32(h + 4, x);
                return what + "biWidth = " + hex(x);
            }
            case 2: {
                // A negative height is legal in a DIB and means the rows run top down, so 0u -
                // height describes the same amount of data in another order.
                const std::uint32_t v[] = {0, 1, 0u - height, 0xFFFFFFFF, height + 1, height * 2, 65536, 0x7FFFFFFF, 0x80000000, 0x40000000};
                const std::uint32_t x = rng.pick(v);
                put32(h + 8, x);
                return what + "biHeight = " + hex(x);
            }
            case 3: {
                const std::uint32_t v[] = {0, 2, 0xFFFF};
                const std::uint32_t x = rng.pick(v);
                // Planes and bit count are neighbouring 16-bit fields, hence put16; a 32-bit write
                // here would overwrite the bit count too.
                put16(h + 12, x);
                return what + "biPlanes = " + std::to_string(x);
            }
            case 4: {
                const std::uint32_t v[] = {0, 1, 2, 4, 7, 9, 15, 16, 24, 32, 64, 0xFFFF};
                const std::uint32_t x = rng.pick(v);
                put16(h + 14, x);
                return what + "biBitCount = " + std::to_string(x);
            }
            case 5: {
                const std::uint32_t v[] = {1, 2, 3, 4, 5, 6, 11, 0xFFFFFFFF};
                const std::uint32_t x = rng.pick(v);
                put32(h + 16, x);
                return what + "biCompression = " + hex(x);
            }
            case 6: {
                const std::uint32_t size = get32(h + 20);
                // A stored size of 0 is allowed for uncompressed bitmaps; size - 1 then wraps to
                // 0xFFFFFFFF.
                const std::uint32_t v[] = {0, 1, size - 1, size + 1, size * 2, 0x7FFFFFFF, 0xFFFFFFFF};
                const std::uint32_t x = rng.pick(v);
                put32(h + 20, x);
                return what + "biSizeImage = " + hex(x);
            }
            case 7: {
                const std::uint32_t v[] = {0, 1, 2, 16, 255, 257, 1024, 0x10000, 0x40000000, 0xFFFFFFFF};
                const std::uint32_t x = rng.pick(v);
                put32(h + 32, x);
                return what + "biClrUsed = " + hex(x);
            }
            default: {
                const std::uint32_t v[] = {0, 1, 257, 0xFFFFFFFF};
                const std::uint32_t x = rng.pick(v);
                put32(h + 36, x);
                return what + "biClrImportant = " + hex(x);
            }
            }
        }

        // The resource's size field says less than the DIB needs.
        std::string bitmap_truncate()
        {
            const PeBitmap* bm = pick_bitmap();
            if (!bm) return flip();
            const std::uint32_t size = bm->data_size;
            // Bytes per row at one byte per pixel, rounded up to a multiple of 4: a width of 101
            // gives 104.
            const std::uint32_t stride = (get32(bm->data_offset + 4) + 3) & ~3u;
            // The sizes sit on the edges of the DIB's parts: 40 for the header, 1024 for a palette
            // of 256 four-byte entries, then the rows. For width 101, 40 + 1024 + 103 = 1167 is
            // one byte short of the first full row.
            const std::uint32_t v[] = {0, 1, 4, 39, 40, 40 + 1023, 40 + 1024, 40 + 1024 + stride - 1, size / 2, size - 1, size - stride,
                                       static_cast<std::uint32_t>(rng.below(size))};
            const std::uint32_t x = rng.pick(v);
            put32(bm->data_entry_offset + 4, x);
            return "bitmap " + hex(bm->id) + " resource size " + std::to_string(size) + " -> " + std::to_string(x);
        }

        // The resource's data lies (partly) outside the image.
        std::string bitmap_extent()
        {
            const PeBitmap* bm = pick_bitmap();
            if (!bm) return flip();
            switch (rng.below(4)) {
            case 0: put32(bm->data_entry_offset + 4, 0x7FFFFFFF); return "bitmap " + hex(bm->id) + " resource size 0x7FFFFFFF";
            case 1: put32(bm->data_entry_offset + 4, bm->data_size + 0x100000); return "bitmap " + hex(bm->id) + " resource size + 1 MiB";
            case 2: put32(bm->data_entry_offset, pe.size_of_image + 0x1000); return "bitmap " + hex(bm->id) + " data RVA outside the image";
            default: {
                // The header alone takes 40 bytes, so data starting here crosses the image's end
                // within it.
                const std::uint32_t rva = pe.size_of_image - 16;
                put32(bm->data_entry_offset, rva);
                return "bitmap " + hex(bm->id) + " data RVA 16 bytes before the image end";
            }
            }
        }

        std::string resource_dir()
        {
            const PeBitmap* bm = pick_bitmap();
            if (!bm) return flip();
            switch (rng.below(5)) {
            case 0: {
                const std::uint32_t id = bm->id + 1;
                put32(bm->id_entry_offset, id);
                return "bitmap " + hex(bm->id) + " renumbered " + hex(id);
            }
            case 1: {
                // Two resources swap identifiers: a needle where the dial should be.
                const PeBitmap* other = pick_bitmap();
                // Each entry gets the other's pristine identifier. If both picks are the same
                // bitmap, the identifiers stay as they were.
                put32(bm->id_entry_offset, other->id);
                put32(other->id_entry_offset, bm->id);
                return "bitmaps " + hex(bm->id) + " and " + hex(other->id) + " swap identifiers";
            }
            case 2: put32(bm->lang_entry_offset, 0x407); return "bitmap " + hex(bm->id) + " language 0x407";
            case 3: put32(bm->lang_entry_offset + 4, 0x7FFFFFF0); return "bitmap " + hex(bm->id) + " data entry offset out of range";
            // The high bit marks an offset to a subdirectory and the other 31 bits are the offset
            // itself. Keeping the bit makes a reader follow it as a directory; the language entry
            // above has it clear and so leads to a data entry.
            default: put32(bm->id_entry_offset + 4, 0x80000000 | 0x7FFFFF00); return "bitmap " + hex(bm->id) + " subdirectory offset out of range";
            }
        }

        std::string bitmap_pixels()
        {
            const PeBitmap* bm = pick_bitmap();
            if (!bm) return flip();
            if (rng.chance(40)) {
                // The palette follows the 40-byte header. The mask leaves the entry's fourth,
                // reserved byte zero and randomises the three colour bytes.
                put32(bm->data_offset + 40, 0x00FFFFFF & rng.u32());
                return "bitmap " + hex(bm->id) + " palette entry 0 not black";
            }
            const std::uint32_t n = 1 + static_cast<std::uint32_t>(rng.below(64));
            // Positions range over the whole resource, so header and palette bytes can be hit as
            // well as pixels. The value is drawn before the position, because C++17 evaluates the
            // right side of an assignment first.
            for (std::uint32_t i = 0; i < n; ++i) b[bm->data_offset + rng.below(bm->data_size)] = static_cast<std::uint8_t>(rng.u32());
            return "bitmap " + hex(bm->id) + " " + std::to_string(n) + " random bytes";
        }

        std::string gauge_name()
        {
            for (const GaugeRecord& r : map.records) {
                if (r.name != "gauge_name" || !r.file_offset) continue;
                switch (rng.below(3)) {
                // The record's last byte is the terminator, so overwriting it lets the string run
                // on into whatever follows. The letter change below draws from size - 1 bytes and
                // so leaves the terminator alone.
                case 0: b[*r.file_offset + r.size - 1] = 'X'; return "gauge name unterminated";
                case 1: b[*r.file_offset] = 0; return "gauge name empty";
                default: b[*r.file_offset + rng.below(r.size - 1)] ^= 0x01; return "gauge name letter changed";
                }
            }
            return flip();
        }

        std::string pe_header()
        {
            const std::uint32_t o = pe.optional_offset;
            const PeSection& s = pe.sections[rng.below(pe.sections.size())];
            switch (rng.below(8)) {
            case 0: put32(o + 56, get32(o + 56) / 2); return "SizeOfImage halved";
            // The new count is drawn below the real one, so at least one section drops out, and
            // possibly all of them.
            case 1: put16(pe.nt_offset + 6, rng.below(pe.sections.size())); return "NumberOfSections reduced";
            // Offsets 8, 16 and 20 of a section header are VirtualSize, SizeOfRawData and
            // PointerToRawData.
            case 2: put32(s.header_offset + 16, s.file_size * 4); return "section " + s.name + " SizeOfRawData x4";
            case 3: put32(s.header_offset + 20, get32(s.header_offset + 20) + 0x200); return "section " + s.name + " PointerToRawData + 0x200";
            case 4: put32(s.header_offset + 8, 0); return "section " + s.name + " VirtualSize 0";
            case 5: put32(pe.data_directory_offset + 5 * 8, 0xFFFFF000); return "relocation directory RVA out of range";
            case 6: put32(pe.data_directory_offset + 2 * 8 + 4, 8); return "resource directory size 8";
            default: put32(o + 28, pe.image_base + 0x10000); return "ImageBase moved (relocations must apply)";
            }
        }

        std::string flip()
        {
            const std::uint32_t n = 1 + static_cast<std::uint32_t>(rng.below(8));
            std::string where;
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t at = static_cast<std::uint32_t>(rng.below(b.size()));
                // The mask runs from 1 to 255 and is never 0, so each step really changes its
                // byte. A position drawn twice gets both masks.
                b[at] ^= static_cast<std::uint8_t>(1 + rng.below(255));
                const PeSection* s = pe.section_at(at);
                if (i < 3) where += std::string(i ? ", " : "") + (s ? s->name : std::string("headers")) + "@" + hex(at);
            }
            return std::to_string(n) + " byte(s) flipped: " + where + (n > 3 ? ", ..." : "");
        }

        std::string truncate_file()
        {
            // The new length is below the current one and can be 0. Offsets from the map and the
            // parsed file still refer to the full length afterwards, which is why put32, put16 and
            // now32 compare with the copy's size.
            const std::size_t n = rng.below(b.size());
            b.resize(n);
            return "file cut to " + std::to_string(n) + " bytes";
        }
    };

private:
    const PeFile& pe_;
    const GaugeMap& map_;
};
