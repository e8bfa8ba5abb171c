// pe_file.h - the tests' one reader of the PE/COFF format, for a gauge module's file or for the
// image the Windows loader mapped.
//
//   PeFile f; f.parse(file_bytes);        // offsets are file offsets (the fuzzer, the fixture tools)
//   PeFile m; m.parse_mapped(handle);     // offsets are RVAs: the loaded image as it stands
//
// What it reads: the headers, the sections and their RVA-to-offset mapping, the export directory
// (the names `Linkage` and `ImportTable`, and every address slot), the import directory, the base
// relocations (which fields the loader will shift) and the resource directory (the RT_BITMAP
// entries). It parses only modules the build produced; a malformed one gives an error string,
// never a crash: every read is bounded by the bytes it was given (or by SizeOfImage).
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "le_bytes.h"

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

// One address slot of the export table that holds an address, as the loader resolves it (an
// empty slot resolves to nothing), with the name the name table gives it.
struct PeExportSlot {
    std::string name;  // "" for an export by ordinal only
    std::uint32_t ordinal = 0;  // ordinal base + slot
    std::uint32_t rva = 0;
};

// One DLL of the import directory.
struct PeImport {
    std::string dll;
    std::uint32_t descriptor_offset = 0;  // offset of its IMAGE_IMPORT_DESCRIPTOR
    std::uint32_t lookup_rva = 0;         // OriginalFirstThunk: the names (or ordinals)
    std::uint32_t address_rva = 0;        // FirstThunk: what the loader fills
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
    std::vector<std::uint8_t> bytes;  // the file (empty for a mapped image)
    bool mapped = false;              // offsets are RVAs into a loaded image
    std::uint32_t image_base = 0;
    std::uint32_t size_of_image = 0;
    std::uint32_t entry_point = 0;           // AddressOfEntryPoint (an RVA)
    std::uint16_t machine = 0;
    std::uint16_t characteristics = 0;       // of the file header (IMAGE_FILE_DLL ...)
    std::uint32_t symbol_table = 0;          // PointerToSymbolTable
    std::uint32_t symbol_count = 0;          // NumberOfSymbols
    std::uint32_t nt_offset = 0;             // "PE\0\0"
    std::uint32_t optional_offset = 0;       // the optional header
    std::uint32_t data_directory_offset = 0; // first of the 16 data directory entries
    std::vector<PeSection> sections;
    std::vector<PeExport> exports;           // the named ones
    std::vector<PeExportSlot> export_slots;  // every slot that holds an address, in slot order
    std::uint32_t export_directory_offset = 0;
    std::vector<PeImport> imports;
    std::set<std::uint32_t> relocated;                       // RVAs of HIGHLOW relocated fields
    std::vector<std::pair<std::uint32_t, std::uint32_t>> relocation_entries;  // (rva, entry offset)
    std::vector<PeBitmap> bitmaps;

    // "" on success, otherwise what is wrong with the file.
    std::string parse(std::vector<std::uint8_t> file)
    {
        bytes = std::move(file);
        mapped = false;
        return parse_headers();
    }

    // The image the loader mapped at `base` (a module handle): offsets are RVAs, a section's
    // "file" data is its virtual extent. The headers' first page bounds the first reads, then
    // SizeOfImage every other one.
    std::string parse_mapped(const void* base)
    {
        bytes.clear();
        mapped = true;
        mapped_base_ = static_cast<const std::uint8_t*>(base);
        mapped_size_ = 4096;
        const std::uint32_t nt = u32(0x3C);
        if (fits(nt, 24 + 60) && u32(nt + 24 + 56) >= 4096) mapped_size_ = u32(nt + 24 + 56);
        return parse_headers();
    }

    const std::uint8_t* data() const { return mapped ? mapped_base_ : bytes.data(); }
    std::size_t size() const { return mapped ? mapped_size_ : bytes.size(); }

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

    bool fits(std::uint64_t offset, std::uint64_t count) const { return offset + count <= size(); }
    // Little-endian fields; 0 past the end.
    std::uint32_t u32(std::uint32_t offset) const
    {
        return fits(offset, 4) ? le_read_u32(data() + offset) : 0;
    }
    std::uint32_t u16(std::uint32_t offset) const { return fits(offset, 2) ? le_read_u16(data() + offset) : 0; }
    // The zero-terminated text at `offset` (at most `limit` characters, none past the end).
    std::string text_at(std::uint32_t offset, std::size_t limit = 256) const
    {
        std::string out;
        for (std::uint64_t p = offset; p < size() && data()[p] && out.size() < limit; ++p) out.push_back(static_cast<char>(data()[p]));
        return out;
    }
    std::uint32_t directory_rva(int index) const { return u32(data_directory_offset + 8 * index); }
    std::uint32_t directory_size(int index) const { return u32(data_directory_offset + 8 * index + 4); }

    // The calls one DLL of the import directory names, from its lookup table (its address table
    // when that is 0): "Name", or "#N" for an ordinal; "" where the names lie outside the file.
    std::vector<std::string> imported_names(const PeImport& imp) const
    {
        std::vector<std::string> out;
        const std::uint32_t table = imp.lookup_rva ? imp.lookup_rva : imp.address_rva;
        for (std::uint32_t i = 0; i < 4096; ++i) {
            const auto slot = offset_of(table + 4 * i, 4);
            if (!slot) return {""};
            const std::uint32_t entry = u32(*slot);
            if (entry == 0) break;
            if (entry & 0x80000000u) {
                std::string ordinal = "#";  // appended: GCC 12 warns falsely about "#" + std::string&&
                ordinal += std::to_string(entry & 0xFFFF);
                out.push_back(ordinal);
                continue;
            }
            const auto name = offset_of(entry + 2);  // after the hint
            out.push_back(name ? text_at(*name) : "");
        }
        return out;
    }

private:
    const std::uint8_t* mapped_base_ = nullptr;
    std::size_t mapped_size_ = 0;

    std::string parse_headers()
    {
        if (size() < 0x40 || data()[0] != 'M' || data()[1] != 'Z') return "not an MZ executable";
        nt_offset = u32(0x3C);
        if (!fits(nt_offset, 24) || std::memcmp(data() + nt_offset, "PE\0\0", 4) != 0) return "no PE signature";
        machine = static_cast<std::uint16_t>(u16(nt_offset + 4));
        const std::uint32_t sections_count = u16(nt_offset + 6);
        symbol_table = u32(nt_offset + 12);
        symbol_count = u32(nt_offset + 16);
        const std::uint32_t optional_size = u16(nt_offset + 20);
        characteristics = static_cast<std::uint16_t>(u16(nt_offset + 22));
        optional_offset = nt_offset + 24;
        if (!fits(optional_offset, 96) || u16(optional_offset) != 0x10B) return "not a PE32 image";
        entry_point = u32(optional_offset + 16);
        image_base = u32(optional_offset + 28);
        size_of_image = u32(optional_offset + 56);
        data_directory_offset = optional_offset + 96;
        const std::uint32_t section_table = optional_offset + optional_size;
        for (std::uint32_t i = 0; i < sections_count; ++i) {
            const std::uint32_t h = section_table + 40 * i;
            if (!fits(h, 40)) return "section table runs past the end of the file";
            PeSection s;
            s.name.assign(reinterpret_cast<const char*>(data() + h), strnlen(reinterpret_cast<const char*>(data() + h), 8));
            s.virtual_size = u32(h + 8);
            s.rva = u32(h + 12);
            s.file_size = u32(h + 16);
            s.file_offset = u32(h + 20);
            s.characteristics = u32(h + 36);
            s.header_offset = h;
            if (mapped) {
                s.file_offset = s.rva;
                s.file_size = s.virtual_size ? s.virtual_size : s.file_size;
            }
            sections.push_back(s);
        }
        if (std::string e = parse_exports(); !e.empty()) return e;
        if (std::string e = parse_imports(); !e.empty()) return e;
        if (std::string e = parse_relocations(); !e.empty()) return e;
        if (std::string e = parse_resources(); !e.empty()) return e;
        return "";
    }

    // The descriptors up to the one whose name or address table is 0 (where the loader stops).
    std::string parse_imports()
    {
        const std::uint32_t rva = directory_rva(1);
        if (rva == 0) return "";
        for (std::uint32_t i = 0; i < 256; ++i) {
            const auto desc = offset_of(rva + 20 * i, 20);
            if (!desc) return "import directory outside the file";
            PeImport imp;
            imp.descriptor_offset = *desc;
            imp.lookup_rva = u32(*desc);
            imp.address_rva = u32(*desc + 16);
            const std::uint32_t name = u32(*desc + 12);
            if (name == 0 || imp.address_rva == 0) break;
            const auto name_at = offset_of(name);
            if (!name_at) return "imported DLL name outside the file";
            imp.dll = text_at(*name_at);
            imports.push_back(imp);
        }
        return "";
    }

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
            e.name = text_at(*name, size());
            const std::uint32_t ordinal = u16(*ordinals + 2 * i);
            if (ordinal >= functions) return "export ordinal out of range";
            e.address_offset = *eat + 4 * ordinal;
            e.rva = u32(e.address_offset);
            exports.push_back(e);
        }
        const std::uint32_t ordinal_base = u32(*dir + 16);
        for (std::uint32_t slot = 0; slot < functions && slot < 65536; ++slot) {
            PeExportSlot e{"", ordinal_base + slot, u32(*eat + 4 * slot)};
            if (e.rva == 0) continue;
            for (std::uint32_t i = 0; i < names; ++i)
                if (u16(*ordinals + 2 * i) == slot)
                    if (const auto name = offset_of(u32(*npt + 4 * i))) e.name = text_at(*name, size());
            export_slots.push_back(e);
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
