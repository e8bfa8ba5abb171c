// module_image.cpp - PE checks of the file and reading the mapped image: sections, exports,
// imports, resources. Loading and the import address tables are in imports.cpp.
#include "module/module_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <cstddef>

#include "base/bytes.h"
#include "base/input_file.h"
#include "base/text.h"
#include "base/wide.h"
#include "module/image_walk.h"

namespace panelhost {

// A failed check throws out of the constructor, so an object exists only for a file that passed.
// Nothing is loaded at this point.
ModuleImage::ModuleImage(const std::string& path) : path_(path) { check_file(); }

// Needs the handle of a loaded module. The image's size is itself stored in the headers, so the
// headers are first located within one page and only then does size_ grow to the whole image. A
// throw can leave the lists partly filled.
void ModuleImage::read_image()
{
    base_ = reinterpret_cast<std::uintptr_t>(handle_);
    // The first page holds the headers the loader accepted; every RVA followed from them is
    // checked against the mapped image (and its readable parts) before it is read.
    size_ = 4096;
    // at() answers from readable_, so the ranges must exist before the first header is looked up.
    find_readable_memory();
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
    if (dos->e_lfanew < 0 || !at(static_cast<std::uint32_t>(dos->e_lfanew), sizeof(IMAGE_NT_HEADERS32)))
        throw ModuleError("PE header outside the mapped headers");
    nt_ = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base_ + dos->e_lfanew);
    size_ = nt_->OptionalHeader.SizeOfImage;
    // The ranges were clipped to the first page and are rebuilt for the new size_; without this
    // everything past 4096 would count as unreadable.
    find_readable_memory();
    // The section table follows the optional header, whose size the file states. With e_lfanew
    // 0x80 and an optional header of 0xE0 bytes it starts at 0x80 + 0x18 + 0xE0 = 0x178.
    const std::uint64_t table = static_cast<std::uint64_t>(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                                nt_->FileHeader.SizeOfOptionalHeader;
    if (!at(table, std::uint64_t{nt_->FileHeader.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER)))
        throw ModuleError("section table outside the mapped headers");
    // Later code indexes DataDirectory after comparing only with NumberOfRvaAndSizes, so that
    // count must fit here. 16 entries need 96 + 128 = 224 bytes, the full structure; 17 would need
    // 232 and are refused.
    if (offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) + std::uint64_t{nt_->OptionalHeader.NumberOfRvaAndSizes} * 8 >
        std::min<std::uint64_t>(nt_->FileHeader.SizeOfOptionalHeader, sizeof(IMAGE_OPTIONAL_HEADER32)))
        throw ModuleError("data directories outside the optional header");
    // Must come before read_exports, which looks up the section of each export.
    read_sections();
    read_exports();
    read_imports();
    read_resources();
}

// Not unloaded here: FreeLibrary runs the module's detach code, which only a guarded call may
// run (Session::close). A module left loaded stays so until the process ends, which runs no
// module code (guard_exit_now).
ModuleImage::~ModuleImage() = default;

// Only the handle is cleared, which makes a second call do nothing. base_, nt_ and readable_ still
// describe the old mapping, so nothing may be read through them afterwards; the lists hold copies.
void ModuleImage::unload()
{
    if (handle_) FreeLibrary(handle_);
    handle_ = nullptr;
}

// The file must be a 32-bit x86 Windows DLL before the loader sees it: the loader's own refusal
// says little, and a 64-bit or executable image must never be mapped as a gauge.
void ModuleImage::check_file()
{
    // What stands at the path (a directory, a device, a pipe) and its size are judged before the
    // headers are read.
    if (const std::string problem = check_input_file(path_, InputKind::module, file_size_); !problem.empty())
        throw ModuleError(problem);
    std::FILE* f = open_file(path_, "rb");
    if (!f) throw ModuleError(std::string("cannot open: ") + std::strerror(errno));
    std::vector<std::uint8_t> head(4096);
    const std::size_t n = std::fread(head.data(), 1, head.size(), f);
    std::fclose(f);
    head.resize(n);
    if (n < 64 || head[0] != 'M' || head[1] != 'Z') throw ModuleError("not a Windows module (no MZ header)");
    const std::uint32_t pe = read_u32(&head[0x3C]);
    if (pe > n - 24 - 2 || pe < 64) throw ModuleError("not a Windows module (PE header offset " + hex(pe) + " outside the headers)");
    if (std::memcmp(&head[pe], "PE\0\0", 4) != 0) throw ModuleError("not a Windows module (no PE signature)");
    const std::uint16_t machine = read_u16(&head[pe + 4]);
    const std::uint16_t characteristics = read_u16(&head[pe + 22]);
    const std::uint16_t magic = read_u16(&head[pe + 24]);
    if (machine != IMAGE_FILE_MACHINE_I386)
        throw ModuleError("not a 32-bit x86 module (machine " + hex(machine, 4) + ", expected 0x014C)");
    if (magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) throw ModuleError("not a PE32 module (optional header magic " + hex(magic, 3) + ")");
    if (!(characteristics & IMAGE_FILE_DLL)) throw ModuleError("not a DLL (the image is an executable)");
    // A file cut short (a copy or a download that stopped) ends before the data its section
    // table places: said so, not left to the loader's "bad format".
    const std::uint16_t sections = read_u16(&head[pe + 6]);
    const std::uint64_t table = std::uint64_t{pe} + 24 + read_u16(&head[pe + 20]);
    std::uint64_t end = table + std::uint64_t{sections} * 40;
    for (std::uint16_t i = 0; i < sections && table + (i + 1) * 40ull <= n; ++i) {
        const std::uint8_t* section = &head[table + i * 40ull];
        const std::uint32_t raw_size = read_u32(section + 16), raw_at = read_u32(section + 20);
        if (raw_size > 0) end = std::max<std::uint64_t>(end, std::uint64_t{raw_at} + raw_size);
    }
    if (end > file_size_)
        throw ModuleError("cut short: the file has " + std::to_string(file_size_) + " bytes, its headers place data up to byte " +
                          std::to_string(end));
}

// Walks the address space region by region from base_ to size_ and keeps what can be read. The
// result is a snapshot: call it again whenever size_ changes, as later changes of page protection
// are not noticed.
void ModuleImage::find_readable_memory()
{
    readable_.clear();
    std::uint64_t rva = 0;
    while (rva < size_) {
        MEMORY_BASIC_INFORMATION info;
        if (!VirtualQuery(reinterpret_cast<const void*>(base_ + rva), &info, sizeof info)) break;
        const std::uint64_t begin = reinterpret_cast<std::uintptr_t>(info.BaseAddress) - base_;
        const std::uint64_t end = std::min<std::uint64_t>(begin + info.RegionSize, size_);
        // Each pass must move forward, otherwise the loop would never end.
        if (end <= rva) break;
        const bool ok = info.State == MEM_COMMIT && !(info.Protect & (PAGE_NOACCESS | PAGE_GUARD));
        if (ok) {
            // Neighbouring regions differ in protection, such as code and read-only data, yet a
            // record may span both. They are joined because readable() wants one range to hold the
            // whole request: [0, 0x1000) and [0x1000, 0x5000) become [0, 0x5000).
            if (!readable_.empty() && readable_.back().second == rva) readable_.back().second = end;
            else readable_.emplace_back(rva, end);
        }
        rva = end;
    }
}

bool ModuleImage::readable(std::uint64_t rva, std::uint64_t bytes) const
{
    // Subtracting after the first test avoids the overflow that rva + bytes could produce.
    if (rva > size_ || bytes > size_ - rva) return false;
    // An empty request still needs its own position to be readable, so an offset equal to size_
    // fails even with 0 bytes.
    const std::uint64_t end = rva + (bytes ? bytes : 1);
    for (const auto& [begin, stop] : readable_)
        if (rva >= begin && end <= stop) return true;
    return false;
}

const std::uint8_t* ModuleImage::at(std::uint64_t rva, std::uint64_t bytes) const
{
    // The pointer goes straight into the mapping, without a copy, and is good for the requested
    // bytes only while the module stays loaded.
    if (!readable(rva, bytes)) return nullptr;
    return reinterpret_cast<const std::uint8_t*>(base_ + rva);
}

bool ModuleImage::contains(std::uintptr_t address, std::size_t bytes) const
{
    // Compares distances from base_ instead of adding to the address, which could wrap. With no
    // ranges recorded, the size alone decides.
    return address >= base_ && address - base_ <= size_ && bytes <= size_ - (address - base_) &&
           (readable_.empty() || readable(address - base_, bytes));
}

const SectionInfo* ModuleImage::section_of(std::uintptr_t address) const
{
    // Addresses in unreadable holes get no section, even if a section header covers them. The test
    // also makes the narrowing to 32 bits below lossless.
    if (!contains(address)) return nullptr;
    const std::uint32_t r = static_cast<std::uint32_t>(address - base_);
    // The first section that matches wins. The headers lie before the sections and normally give
    // nullptr.
    for (const SectionInfo& s : sections_)
        if (r >= s.rva && r - s.rva < s.size) return &s;
    return nullptr;
}

bool ModuleImage::executable(const void* p) const
{
    // Goes by the section's flags, not by the current page protection; an address outside every
    // section is not executable.
    const SectionInfo* s = section_of(p);
    return s && s->executable();
}

bool ModuleImage::writable(const void* p, std::size_t bytes) const
{
    const SectionInfo* s = section_of(p);
    if (!s || !s->writable() || !contains(p, bytes)) return false;
    // contains() has already bounded the sum by the image size. This adds that the range may not
    // run on into the next section, even a writable one.
    return rva(p) + bytes <= std::uint64_t{s->rva} + s->size;
}

void ModuleImage::check_record(const void* p, std::size_t bytes, const std::string& what, bool null_ok) const
{
    // An allowed null skips the checks, so a caller passing null_ok has to test the pointer it
    // gets back.
    if (!p) {
        if (null_ok) return;
        throw ModuleError(what + " is null");
    }
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    // One byte is tested first and the full length after it, so that a stray pointer and a record
    // that starts well but does not fit give different errors.
    if (!contains(a)) throw ModuleError(what + " points outside the module (" + hex(static_cast<std::uint32_t>(a), 8) + ")");
    if (!contains(a, bytes))
        throw ModuleError(what + " at RVA " + hex(rva(p)) + " runs past the end of the module (" + std::to_string(bytes) + " bytes)");
}

std::string ModuleImage::string_at(const void* p, const std::string& what, std::size_t max_length) const
{
    check_record(p, 1, what, false);
    const char* s = static_cast<const char*>(p);
    std::string out;
    for (std::size_t i = 0;; ++i) {
        // Each character is checked before it is read, since the length is unknown and the next
        // byte may already lie outside.
        if (!contains(s + i, 1)) throw ModuleError(what + " is not ended inside the module");
        if (s[i] == 0) return out;
        // Comes after the terminator test, so a string of exactly max_length characters is
        // accepted.
        if (i >= max_length) throw ModuleError(what + " is longer than " + std::to_string(max_length) + " characters");
        out += s[i];
    }
}

void ModuleImage::read_sections()
{
    const auto* first = IMAGE_FIRST_SECTION(nt_);
    for (unsigned i = 0; i < nt_->FileHeader.NumberOfSections; ++i) {
        const IMAGE_SECTION_HEADER& h = first[i];
        SectionInfo s;
        // A name that fills all 8 bytes has no terminator, hence the bounded length.
        s.name.assign(reinterpret_cast<const char*>(h.Name), strnlen(reinterpret_cast<const char*>(h.Name), 8));
        s.rva = h.VirtualAddress;
        // Some images leave the virtual size 0; the raw size then stands in, or section_of would
        // never match the section.
        s.size = h.Misc.VirtualSize ? h.Misc.VirtualSize : h.SizeOfRawData;
        s.characteristics = h.Characteristics;
        sections_.push_back(s);
    }
}

void ModuleImage::read_exports()
{
    if (nt_->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) return;
    const IMAGE_DATA_DIRECTORY d = nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // A zero address means the module exports nothing, which is not an error.
    if (d.VirtualAddress == 0) return;
    const auto* dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(at(d.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY)));
    if (!dir) throw ModuleError("export directory outside the image");
    // Sizes in 64 bits: a count times 4 must not wrap around.
    const std::uint8_t* names = at(dir->AddressOfNames, std::uint64_t{dir->NumberOfNames} * 4);
    const std::uint8_t* ordinals = at(dir->AddressOfNameOrdinals, std::uint64_t{dir->NumberOfNames} * 2);
    const std::uint8_t* functions = at(dir->AddressOfFunctions, std::uint64_t{dir->NumberOfFunctions} * 4);
    // A table is required only when its count is not zero; a bad address with no entries is let
    // through.
    if ((dir->NumberOfNames && (!names || !ordinals)) || (dir->NumberOfFunctions && !functions))
        throw ModuleError("export directory tables outside the image");
    if (dir->NumberOfNames > 4096) throw ModuleError("export directory with " + std::to_string(dir->NumberOfNames) + " names");
    if (dir->NumberOfFunctions > 65536)
        throw ModuleError("export directory with " + std::to_string(dir->NumberOfFunctions) + " address slots");
    // The loader resolves a name through the name table to a slot of the address table, and an
    // ordinal to slot (ordinal - base); the exports are the slots that hold an address, named
    // where the name table names them. A name of an empty slot resolves to nothing.
    std::vector<bool> named(dir->NumberOfFunctions, false);
    // Expects a slot already checked against NumberOfFunctions. With an ordinal base of 5, slot 2
    // becomes ordinal 7. An address outside every section keeps an empty section name and code
    // false.
    auto add = [&](const std::string& name, DWORD slot) {
        ExportInfo e;
        e.name = name;
        e.ordinal = dir->Base + slot;
        e.rva = read_u32(functions + 4 * slot);
        if (const SectionInfo* s = section_of(base_ + e.rva)) {
            e.section = s->name;
            e.code = s->executable();
        }
        exports_.push_back(e);
    };
    for (DWORD i = 0; i < dir->NumberOfNames; ++i) {
        const std::uint32_t name_rva = read_u32(names + 4 * i);
        if (!at(name_rva, 1)) throw ModuleError("export name " + std::to_string(i) + " outside the image");
        const std::string name = string_at(reinterpret_cast<const void*>(base_ + name_rva), "export name");
        const std::uint16_t slot = read_u16(ordinals + 2 * i);
        // The slot comes from the file and must be checked before it indexes the address table or
        // named.
        if (slot >= dir->NumberOfFunctions) throw ModuleError("export " + escape_text(name) + " has no address");
        if (read_u32(functions + 4 * slot) == 0) continue;
        // Keeps the loop by ordinal from listing this slot again. Two names for one slot still
        // give two entries.
        named[slot] = true;
        add(name, slot);
    }
    // Then the exports by ordinal only.
    for (DWORD slot = 0; slot < dir->NumberOfFunctions; ++slot)
        if (!named[slot] && read_u32(functions + 4 * slot) != 0) add("", slot);
}

// The import directory, as the loader has bound it. The names come from each DLL's lookup table
// (the address table now holds the bound addresses).
void ModuleImage::read_imports()
{
    // Hands the class's bounds checks to the walkers, which see the image only through this
    // function.
    auto view = [this](std::uint64_t rva, std::uint64_t bytes) { return at(rva, bytes); };
    const ImportWalk walk = walk_import_descriptors(*nt_, view, [&](const IMAGE_IMPORT_DESCRIPTOR& desc) {
        // A descriptor with both fields zero marks the end of the directory.
        if (desc.Name == 0 && desc.FirstThunk == 0) return false;
        ImportInfo info;
        if (!at(desc.Name, 1)) throw ModuleError("imported DLL name outside the image");
        info.dll = string_at(reinterpret_cast<const void*>(base_ + desc.Name), "imported DLL name");
        // Without a lookup table the DLL is still listed, but with no names, because they cannot
        // be recovered from bound addresses.
        if (desc.OriginalFirstThunk != 0 &&
            walk_import_table(desc.OriginalFirstThunk, view, [&](const std::uint8_t*, std::uint32_t value) {
                // The high bit marks an import by ordinal: 0x80000007 is listed as "#7". Otherwise
                // the value is the RVA of a two-byte hint followed by the name, hence the + 2.
                if (value & IMAGE_ORDINAL_FLAG32) info.names.push_back(format("#%lu", static_cast<unsigned long>(value & 0xFFFF)));
                else if (!at(std::uint64_t{value} + 2, 1)) throw ModuleError("imported name of " + escape_text(info.dll) + " outside the image");
                else info.names.push_back(string_at(reinterpret_cast<const void*>(base_ + value + 2), "imported name"));
                return true;
            }) == ImportWalk::outside)
            throw ModuleError("import lookup table of " + escape_text(info.dll) + " outside the image");
        imports_.push_back(std::move(info));
        return true;
    });
    if (walk == ImportWalk::outside) throw ModuleError("import directory outside the image");
}

void ModuleImage::read_resources()
{
    if (nt_->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_RESOURCE) return;
    const IMAGE_DATA_DIRECTORY d = nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    // A module without resources is accepted and leaves the list empty.
    if (d.VirtualAddress == 0) return;
    read_resource_directory(d.VirtualAddress, d.Size);
}

// Three levels: type, name, language. Offsets are relative to the directory's start; every one
// is checked before it is followed, and the walk is bounded.
void ModuleImage::read_resource_directory(std::uint32_t root, std::uint32_t root_size)
{
    struct Entry { std::uint32_t name; std::uint32_t offset; };
    // Reads one directory into a vector: a 16-byte header, then 8 bytes per entry. The directory
    // must start inside root_size, while its entries are held only to the image.
    auto entries = [&](std::uint32_t offset) {
        std::vector<Entry> out;
        const std::uint8_t* dir = at(std::uint64_t{root} + offset, 16);
        if (!dir || offset >= root_size) throw ModuleError("resource directory outside the image");
        // Named entries are counted at 12 and numbered ones at 14, and both kinds follow in one
        // array. One named and three numbered entries make 4, or 32 bytes.
        const unsigned count = read_u16(dir + 12) + read_u16(dir + 14);
        if (count > 4096) throw ModuleError("resource directory with " + std::to_string(count) + " entries");
        const std::uint8_t* e = at(std::uint64_t{root} + offset + 16, count * 8u);
        if (!e) throw ModuleError("resource directory entries outside the image");
        for (unsigned i = 0; i < count; ++i) out.push_back({read_u32(e + 8 * i), read_u32(e + 8 * i + 4)});
        return out;
    };
    // The text is UTF-16 with its length in front and no terminator. The high bit of name is only
    // a marker and is masked off.
    auto name_of = [&](std::uint32_t name) {
        std::string out;
        const std::uint8_t* s = at(std::uint64_t{root} + (name & 0x7FFFFFFF), 2);
        if (!s) throw ModuleError("resource name outside the image");
        const unsigned length = read_u16(s);
        const std::uint8_t* chars = at(std::uint64_t{root} + (name & 0x7FFFFFFF) + 2, length * 2u);
        if (!chars) throw ModuleError("resource name outside the image");
        for (unsigned i = 0; i < length; ++i) out += static_cast<char>(read_u16(chars + 2 * i) < 128 ? read_u16(chars + 2 * i) : '?');
        return out;
    };
    // In an offset this bit means a directory, in a name field it means text. An offset of
    // 0x80000018 leads to the directory at root + 0x18.
    const std::uint32_t subdir = 0x80000000;
    for (const Entry& type : entries(0)) {
        if (!(type.offset & subdir)) throw ModuleError("resource type entry without a directory");
        for (const Entry& name : entries(type.offset & ~subdir)) {
            if (!(name.offset & subdir)) throw ModuleError("resource name entry without a directory");
            for (const Entry& lang : entries(name.offset & ~subdir)) {
                // Only leaves are allowed here, so a directory that points back to itself cannot
                // deepen the walk.
                if (lang.offset & subdir) throw ModuleError("resource language entry is a directory");
                const std::uint8_t* data = at(std::uint64_t{root} + lang.offset, 16);
                if (!data) throw ModuleError("resource data entry outside the image");
                ResourceInfo r;
                r.type = type.name & subdir ? 0 : type.name;
                if (name.name & subdir) r.name = name_of(name.name); else r.id = name.name;
                // A named type leaves type at 0 and is put before the name: type DATA with name
                // MAIN gives "DATA/MAIN", and with id 7 it gives "DATA/" and id 7.
                if (type.name & subdir) r.name = name_of(type.name) + "/" + r.name;
                r.language = lang.name;
                // Unlike the offsets above, this is an RVA from the image's base, so root is not
                // added.
                r.rva = read_u32(data);
                r.size = read_u32(data + 4);
                if (!at(r.rva, r.size)) throw ModuleError("resource data outside the image");
                resources_.push_back(r);
                // Several entries may share one subdirectory, so a small file could otherwise
                // expand into a huge list.
                if (resources_.size() > 4096) throw ModuleError("more than 4096 resources");
            }
        }
    }
}

// Checks the range again on each call and gives nullptr if it fails.
const std::uint8_t* ModuleImage::resource_data(const ResourceInfo& r) const { return at(r.rva, r.size); }

}  // namespace panelhost
