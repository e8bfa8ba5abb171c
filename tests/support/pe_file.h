// pe_file.h - just enough of the PE/COFF file format to find a gauge module's parts in its file.
//
// The fuzzer mutates module files, so it works on file offsets: sections and their RVA-to-file
// mapping, the export directory (the names `Linkage` and `ImportTable`), the base relocations
// (which fields the loader will shift) and the resource directory (the RT_BITMAP entries).
// It parses only files that the build produced; a malformed file gives an error string, never a
// crash.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct PeSection {
    std::string name;
    std::uint32_t rva = 0;           // VirtualAddress
    std::uint32_t virtual_size = 0;
    std::uint32_t file_offset = 0;   // PointerToRawData
    std::uint32_t file_size = 0;     // SizeOfRawData
    std::uint32_t characteristics = 0;
    std::uint32_t header_offset = 0; // file offset of this section's 40-byte header

    static constexpr std::uint32_t code = 0x20000000;      // IMAGE_SCN_MEM_EXECUTE
    static constexpr std::uint32_t writable = 0x80000000;  // IMAGE_SCN_MEM_WRITE
};

struct PeExport {
    std::string name;
    std::uint32_t rva = 0;               // what the name resolves to
    std::uint32_t name_offset = 0;       // file offset of the name string
    std::uint32_t name_pointer_offset = 0;  // file offset of its entry in the name pointer table
    std::uint32_t address_offset = 0;    // file offset of its entry in the export address table
};

struct PeBitmap {
    std::uint32_t id = 0;
    std::uint32_t language = 0;
    std::uint32_t id_entry_offset = 0;    // file offset of the directory entry naming the id
    std::uint32_t lang_entry_offset = 0;  // file offset of the entry naming the language
    std::uint32_t data_entry_offset = 0;  // file offset of IMAGE_RESOURCE_DATA_ENTRY (RVA, Size, ...)
    std::uint32_t data_rva = 0;
    std::uint32_t data_size = 0;
    std::uint32_t data_offset = 0;        // file offset of the DIB itself
};

class PeFile {
public:
    std::vector<std::uint8_t> bytes;
    std::uint32_t image_base = 0;
    std::uint32_t size_of_image = 0;
    std::uint32_t nt_offset = 0;             // "PE\0\0"
    std::uint32_t optional_offset = 0;       // the optional header
    std::uint32_t data_directory_offset = 0; // first of the 16 data directory entries
    std::vector<PeSection> sections;
    std::vector<PeExport> exports;
    std::uint32_t export_directory_offset = 0;
    std::set<std::uint32_t> relocated;                       // RVAs of HIGHLOW relocated fields
    std::vector<std::pair<std::uint32_t, std::uint32_t>> relocation_entries;  // (rva, entry offset)
    std::vector<PeBitmap> bitmaps;

    // "" on success, otherwise what is wrong with the file.
    std::string parse(std::vector<std::uint8_t> file)
    {
        bytes = std::move(file);
        if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return "not an MZ executable";
        nt_offset = u32(0x3C);
        if (!fits(nt_offset, 24) || std::memcmp(&bytes[nt_offset], "PE\0\0", 4) != 0) return "no PE signature";
        const std::uint32_t sections_count = u16(nt_offset + 6);
        const std::uint32_t optional_size = u16(nt_offset + 20);
        optional_offset = nt_offset + 24;
        if (!fits(optional_offset, 96) || u16(optional_offset) != 0x10B) return "not a PE32 image";
        image_base = u32(optional_offset + 28);
        size_of_image = u32(optional_offset + 56);
        data_directory_offset = optional_offset + 96;
        const std::uint32_t section_table = optional_offset + optional_size;
        for (std::uint32_t i = 0; i < sections_count; ++i) {
            const std::uint32_t h = section_table + 40 * i;
            if (!fits(h, 40)) return "section table runs past the end of the file";
            PeSection s;
            s.name.assign(reinterpret_cast<const char*>(&bytes[h]), strnlen(reinterpret_cast<const char*>(&bytes[h]), 8));
            s.virtual_size = u32(h + 8);
            s.rva = u32(h + 12);
            s.file_size = u32(h + 16);
            s.file_offset = u32(h + 20);
            s.characteristics = u32(h + 36);
            s.header_offset = h;
            sections.push_back(s);
        }
        if (std::string e = parse_exports(); !e.empty()) return e;
        if (std::string e = parse_relocations(); !e.empty()) return e;
        if (std::string e = parse_resources(); !e.empty()) return e;
        return "";
    }

    // File offset of `size` bytes at `rva`, if they all lie in one section's file data.
    std::optional<std::uint32_t> offset_of(std::uint32_t rva, std::uint32_t size = 1) const
    {
        for (const PeSection& s : sections) {
            if (rva >= s.rva && rva - s.rva < s.file_size && size <= s.file_size - (rva - s.rva))
                return s.file_offset + (rva - s.rva);
        }
        return std::nullopt;
    }
    // The section an RVA falls in (by virtual extent), or null.
    const PeSection* section_of(std::uint32_t rva) const
    {
        for (const PeSection& s : sections) {
            const std::uint32_t extent = s.virtual_size > s.file_size ? s.virtual_size : s.file_size;
            if (rva >= s.rva && rva - s.rva < extent) return &s;
        }
        return nullptr;
    }
    // The section a file offset falls in, or null (headers, overlay).
    const PeSection* section_at(std::uint32_t offset) const
    {
        for (const PeSection& s : sections)
            if (offset >= s.file_offset && offset - s.file_offset < s.file_size) return &s;
        return nullptr;
    }
    const PeExport* find_export(const std::string& name) const
    {
        for (const PeExport& e : exports)
            if (e.name == name) return &e;
        return nullptr;
    }
    bool is_code(std::uint32_t rva) const
    {
        const PeSection* s = section_of(rva);
        return s && (s->characteristics & PeSection::code);
    }

    bool fits(std::uint64_t offset, std::uint64_t size) const { return offset + size <= bytes.size(); }
    std::uint32_t u32(std::uint32_t offset) const
    {
        return fits(offset, 4) ? bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                                     static_cast<std::uint32_t>(bytes[offset + 3]) << 24
                               : 0;
    }
    std::uint32_t u16(std::uint32_t offset) const { return fits(offset, 2) ? bytes[offset] | bytes[offset + 1] << 8 : 0; }
    std::uint32_t directory_rva(int index) const { return u32(data_directory_offset + 8 * index); }
    std::uint32_t directory_size(int index) const { return u32(data_directory_offset + 8 * index + 4); }

private:
    std::string parse_exports()
    {
        const std::uint32_t rva = directory_rva(0);
        if (rva == 0) return "";
        const auto dir = offset_of(rva, 40);
        if (!dir) return "export directory outside the file";
        export_directory_offset = *dir;
        const std::uint32_t functions = u32(*dir + 20), names = u32(*dir + 24);
        const auto eat = offset_of(u32(*dir + 28), 4 * functions);
        const auto npt = offset_of(u32(*dir + 32), 4 * names);
        const auto ordinals = offset_of(u32(*dir + 36), 2 * names);
        if ((functions && !eat) || (names && (!npt || !ordinals))) return "export tables outside the file";
        for (std::uint32_t i = 0; i < names; ++i) {
            PeExport e;
            e.name_pointer_offset = *npt + 4 * i;
            const auto name = offset_of(u32(e.name_pointer_offset));
            if (!name) return "export name outside the file";
            e.name_offset = *name;
            for (std::uint32_t p = *name; p < bytes.size() && bytes[p]; ++p) e.name.push_back(static_cast<char>(bytes[p]));
            const std::uint32_t ordinal = u16(*ordinals + 2 * i);
            if (ordinal >= functions) return "export ordinal out of range";
            e.address_offset = *eat + 4 * ordinal;
            e.rva = u32(e.address_offset);
            exports.push_back(e);
        }
        return "";
    }

    std::string parse_relocations()
    {
        const std::uint32_t rva = directory_rva(5), size = directory_size(5);
        if (rva == 0) return "";
        const auto start = offset_of(rva, size);
        if (!start) return "relocation directory outside the file";
        for (std::uint32_t block = *start; block + 8 <= *start + size;) {
            const std::uint32_t page = u32(block), block_size = u32(block + 4);
            if (block_size < 8 || block + block_size > *start + size) break;
            for (std::uint32_t e = block + 8; e + 2 <= block + block_size; e += 2) {
                const std::uint32_t entry = u16(e);
                if ((entry >> 12) == 3) {  // IMAGE_REL_BASED_HIGHLOW
                    relocated.insert(page + (entry & 0xFFF));
                    relocation_entries.emplace_back(page + (entry & 0xFFF), e);
                }
            }
            block += block_size;
        }
        return "";
    }

    // Three levels: type, then id, then language; RT_BITMAP is type 2.
    std::string parse_resources()
    {
        const std::uint32_t rva = directory_rva(2);
        if (rva == 0) return "";
        const auto root = offset_of(rva, 16);
        if (!root) return "resource directory outside the file";
        auto entries = [&](std::uint32_t dir, auto&& each) {
            const std::uint32_t n = u16(dir + 12) + u16(dir + 14);
            for (std::uint32_t i = 0; i < n && fits(dir + 16 + 8 * i, 8); ++i) {
                const std::uint32_t entry = dir + 16 + 8 * i;
                each(entry, u32(entry), u32(entry + 4));
            }
        };
        std::string error;
        entries(*root, [&](std::uint32_t, std::uint32_t type, std::uint32_t type_target) {
            if (type != 2 || !(type_target & 0x80000000)) return;
            const std::uint32_t ids = *root + (type_target & 0x7FFFFFFF);
            entries(ids, [&](std::uint32_t id_entry, std::uint32_t id, std::uint32_t id_target) {
                if (!(id_target & 0x80000000)) return;
                const std::uint32_t langs = *root + (id_target & 0x7FFFFFFF);
                entries(langs, [&](std::uint32_t lang_entry, std::uint32_t lang, std::uint32_t data) {
                    PeBitmap b;
                    b.id = id;
                    b.language = lang;
                    b.id_entry_offset = id_entry;
                    b.lang_entry_offset = lang_entry;
                    b.data_entry_offset = *root + (data & 0x7FFFFFFF);
                    b.data_rva = u32(b.data_entry_offset);
                    b.data_size = u32(b.data_entry_offset + 4);
                    const auto at = offset_of(b.data_rva, b.data_size);
                    if (!at) {
                        error = "bitmap resource data outside the file";
                        return;
                    }
                    b.data_offset = *at;
                    bitmaps.push_back(b);
                });
            });
        });
        return error;
    }
};
