// module_image.cpp - PE checks of the file, loading, and reading the mapped image.
#include "module_image.h"

#include "guard.h"

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <winternl.h>

namespace {

// Vets a gauge DLL on disk, has Windows map it, then reads its sections, exports and resources
// from the mapped image. The constructor runs check_file on the file's first bytes, load_library
// maps it and may patch its imports, and read_image, which needs a successful load, fills the
// lists. During the load, on_dll_loaded can rewrite import slots and refuse the module before its
// entry routine runs, with a PendingLoad linking it to load_library. After read_image, lookups
// depend on base_ and size_: at works from RVAs and contains from absolute addresses. Malformed
// files and tables end in ModuleError, while a failed load is returned as a Windows error code.
constexpr std::uint64_t max_file_size = 256u << 20;

// Trims the line break, blanks and full stop that system messages end with, so the text fits
// inside a longer sentence. A code without a system message gives just its number, as in "error
// 1234".
std::string windows_error(DWORD code)
{
    char text[256] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.')) text[--n] = 0;
    return "error " + std::to_string(code) + (n ? ": " + std::string(text) : std::string());
}

// Reads through memcpy because these fields can sit at odd addresses, where dereferencing a cast
// pointer would be undefined.
std::uint32_t get32(const std::uint8_t* p) { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
std::uint16_t get16(const std::uint8_t* p) { std::uint16_t v; std::memcpy(&v, p, 2); return v; }

// Rewrites the import address tables of the image mapped at `base` (the loader has filled them).
// The image is untrusted: every table is bounds-checked against its SizeOfImage.
void redirect_imports(std::uintptr_t base, const ModuleImage::ImportRedirects& redirect)
{
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const std::uint32_t size = nt->OptionalHeader.SizeOfImage;
    // Adds in 64 bits, so an RVA near 4 GiB plus a length cannot wrap round to a small value and
    // pass the test.
    auto at = [&](std::uint64_t rva, std::uint64_t bytes) -> std::uint8_t* {
        return rva + bytes <= size ? reinterpret_cast<std::uint8_t*>(base + rva) : nullptr;
    };
    if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) return;
    const IMAGE_DATA_DIRECTORY d = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The table normally ends at a zeroed descriptor. The caps of 256 descriptors and 65536 slots
    // end the walk even when no terminator is present.
    for (std::uint32_t i = 0; i < 256; ++i) {
        const auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
            at(std::uint64_t{d.VirtualAddress} + i * sizeof(IMAGE_IMPORT_DESCRIPTOR), sizeof(IMAGE_IMPORT_DESCRIPTOR)));
        if (!desc || desc->Name == 0 || desc->FirstThunk == 0) break;
        for (std::uint32_t j = 0; j < 65536; ++j) {
            auto* slot = reinterpret_cast<std::uint32_t*>(at(std::uint64_t{desc->FirstThunk} + 4 * j, 4));
            if (!slot || *slot == 0) break;
            for (const auto& [from, to] : redirect) {
                // Matches by the bound address and not by name, so this works only once the loader
                // has filled the slots.
                if (*slot != reinterpret_cast<std::uintptr_t>(from)) continue;
                DWORD old = 0;
                // Import slots may lie in read-only pages, so the page is opened for the write and
                // its old protection put back. If it cannot be opened, the slot keeps its original
                // target.
                if (VirtualProtect(slot, 4, PAGE_READWRITE, &old)) {
                    *slot = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(to));
                    VirtualProtect(slot, 4, old, &old);
                }
                // Stops at the first match, so a slot is redirected at most once even if the new
                // target is itself listed as a source.
                break;
            }
        }
    }
}

// An imported name that its DLL does not export. The Windows loader refuses such a module;
// Wine binds the name to a stub that prints its own message when called. "" when all are found.
std::string missing_import(std::uintptr_t base)
{
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const std::uint32_t size = nt->OptionalHeader.SizeOfImage;
    auto at = [&](std::uint64_t rva, std::uint64_t bytes) -> const std::uint8_t* {
        return rva + bytes <= size ? reinterpret_cast<const std::uint8_t*>(base + rva) : nullptr;
    };
    // Copies at most 256 characters and stops early at a zero byte or the image's end, so a bad
    // RVA gives a short or empty string and no fault.
    auto text = [&](std::uint32_t rva) {
        std::string out;
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint8_t* c = at(std::uint64_t{rva} + i, 1);
            if (!c || *c == 0) break;
            out += static_cast<char>(*c);
        }
        return out;
    };
    if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) return "";
    const IMAGE_DATA_DIRECTORY d = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (std::uint32_t i = 0; i < 256; ++i) {
        const auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
            at(std::uint64_t{d.VirtualAddress} + i * sizeof(IMAGE_IMPORT_DESCRIPTOR), sizeof(IMAGE_IMPORT_DESCRIPTOR)));
        if (!desc || desc->Name == 0 || desc->FirstThunk == 0) break;
        const std::string dll = text(desc->Name);
        HMODULE h = GetModuleHandleA(dll.c_str());
        // OriginalFirstThunk leads to the names. The FirstThunk slots hold bound addresses by now
        // and can no longer tell which name was asked for.
        if (!h || desc->OriginalFirstThunk == 0) continue;  // nothing to judge by
        for (std::uint32_t j = 0; j < 65536; ++j) {
            const std::uint8_t* entry = at(std::uint64_t{desc->OriginalFirstThunk} + 4 * j, 4);
            if (!entry || get32(entry) == 0) break;
            // With the top bit set, the entry imports by ordinal and has no name to look up.
            if (get32(entry) & IMAGE_ORDINAL_FLAG32) continue;
            // The entry is the RVA of a two-byte hint followed by the name, hence the 2.
            const std::string name = text(get32(entry) + 2);
            if (!GetProcAddress(h, name.c_str())) {
                std::string shown;
                // The name comes from the module's own bytes, so anything outside printable ASCII
                // is shown as '?' in the message.
                for (char c : name) shown += c >= 32 && c < 127 ? c : '?';
                return "imports " + shown + " from " + dll + ", which does not export it";
            }
        }
    }
    return "";
}

// The loader's notification of a mapped DLL, sent once its imports are bound and before its
// entry routine runs.
struct DllNotification {
    // ntdll fills this record and the callback reads it in place, so the order and types of the
    // fields must match the loader's layout.
    ULONG flags;
    const UNICODE_STRING* full_name;
    const UNICODE_STRING* base_name;
    void* base;
    ULONG size;
};
using DllNotificationCallback = void(CALLBACK*)(ULONG reason, const DllNotification* data, void* context);
using RegisterDllNotification = LONG(NTAPI*)(ULONG flags, DllNotificationCallback callback, void* context, void** cookie);
using UnregisterDllNotification = LONG(NTAPI*)(void* cookie);

// What load_library hands to on_dll_loaded through the context pointer. It borrows the redirect
// table and lives in load_library's frame, so the registration must not outlast that call.
struct PendingLoad {
    std::wstring file_name;  // the module's file name, lower case
    const ModuleImage::ImportRedirects* redirect = nullptr;
    bool redirected = false;
};

std::wstring lower(std::wstring s)
{
    for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
}

// Windows calls this for other DLLs too, such as the module's own dependencies. The file name
// picks out the wanted one, and the redirected flag makes later notifications return at once.
void CALLBACK on_dll_loaded(ULONG reason, const DllNotification* data, void* context)
{
    auto* load = static_cast<PendingLoad*>(context);
    if (reason != 1 || load->redirected || !data->base_name || !data->base) return;  // 1: loaded
    // Length counts bytes and the buffer need not end in a zero, so the name is built from an
    // explicit character count.
    const std::wstring name(data->base_name->Buffer, data->base_name->Length / sizeof(wchar_t));
    if (lower(name) != load->file_name) return;
    redirect_imports(reinterpret_cast<std::uintptr_t>(data->base), *load->redirect);
    load->redirected = true;
    // Before any module code runs: refuse the module as the Windows loader would. The load is
    // guarded; this ends it (and panelhost's run) with the refusal.
    bool refused = false;
    {
        // Judges the import names and not the slots just rewritten, so a redirected import is
        // still refused if its DLL does not export it.
        std::string missing = missing_import(reinterpret_cast<std::uintptr_t>(data->base));
        if (!missing.empty()) {
            guard_set_pending(Outcome::refusal(std::move(missing)));
            refused = true;
        }
    }
    if (refused) guard_jump();
}

}  // namespace

// Pads to at least `digits` digits and never cuts: hex(0x14C, 4) gives "0x014C", and a full 32-bit
// value still shows all eight.
std::string hex(std::uint32_t v, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*lX", digits, static_cast<unsigned long>(v));
    return text;
}

ModuleImage::ModuleImage(const std::string& path) : path_(path) { check_file(); }

// Returns 0 on success, otherwise the Windows error code. With redirects given, it registers for
// load notifications first so that imports can be patched before the module's entry routine runs.
unsigned long ModuleImage::load_library(const ImportRedirects& redirect) noexcept
{
    // Keeps Windows from opening dialog boxes over a failed load or a crash. The mode applies to
    // the whole process and stays set after this call.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
    PendingLoad load;
    load.redirect = &redirect;
    void* cookie = nullptr;
    UnregisterDllNotification unregister = nullptr;
    // Without redirects no callback is registered, so the missing-import check in on_dll_loaded
    // does not run either.
    if (!redirect.empty()) {
        // The notification is compared by bare file name, so the folder part is cut off at the
        // last slash of either kind.
        const std::size_t slash = path_.find_last_of("/\\");
        const std::string file = slash == std::string::npos ? path_ : path_.substr(slash + 1);
        load.file_name = lower(std::wstring(file.begin(), file.end()));
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        auto reg = reinterpret_cast<RegisterDllNotification>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrRegisterDllNotification")));
        unregister = reinterpret_cast<UnregisterDllNotification>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnregisterDllNotification")));
        // If the functions are absent or registration fails, a null cookie marks that there is
        // nothing to unregister, and the load goes on without the callback.
        if (!reg || !unregister || reg(0, on_dll_loaded, &load, &cookie) != 0) cookie = nullptr;
    }
    handle_ = LoadLibraryA(path_.c_str());
    // The error code is read straight after the load, since the unregister call below could
    // overwrite it.
    const DWORD error = handle_ ? 0 : GetLastError();
    if (cookie) unregister(cookie);
    // Fallback for when the callback did not patch the module. By now the entry routine has
    // normally run, so only later calls through the table reach the replacements.
    if (handle_ && !load.redirected && !redirect.empty()) redirect_imports(reinterpret_cast<std::uintptr_t>(handle_), redirect);
    return error;
}

std::string loader_error(unsigned long code) { return "the Windows loader refused it (" + windows_error(code) + ")"; }

// Order matters: base_ and size_ come first because at and contains depend on them, and sections
// come before exports because each export is looked up in its section.
void ModuleImage::read_image()
{
    base_ = reinterpret_cast<std::uintptr_t>(handle_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
    nt_ = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base_ + dos->e_lfanew);
    size_ = nt_->OptionalHeader.SizeOfImage;
    read_sections();
    read_exports();
    read_resources();
}

ModuleImage::~ModuleImage() { unload(); }

// Clearing the handle makes a second call, or the destructor after an explicit unload, do nothing.
// Pointers obtained from at or resource_data must not be used afterwards.
void ModuleImage::unload()
{
    if (handle_) FreeLibrary(handle_);
    handle_ = nullptr;
}

// The file must be a 32-bit x86 Windows DLL before the loader sees it: the loader's own refusal
// says little, and a 64-bit or executable image must never be mapped as a gauge.
void ModuleImage::check_file()
{
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    if (!f) throw ModuleError(std::string("cannot open: ") + std::strerror(errno));
    // Only the first 4096 bytes are examined, so a PE header placed beyond them is rejected even
    // if the file is otherwise valid.
    std::vector<std::uint8_t> head(4096);
    const std::size_t n = std::fread(head.data(), 1, head.size(), f);
    std::fseek(f, 0, SEEK_END);
    const long end = std::ftell(f);
    std::fclose(f);
    // ftell reports failure as a negative number, which is stored as size 0.
    file_size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    head.resize(n);
    if (file_size_ > max_file_size) throw ModuleError("file of " + std::to_string(file_size_) + " bytes is too large for a gauge module");
    // The DOS header is 64 bytes long. Requiring all of it makes the read at 0x3C valid and keeps
    // the subtraction below from wrapping.
    if (n < 64 || head[0] != 'M' || head[1] != 'Z') throw ModuleError("not a Windows module (no MZ header)");
    const std::uint32_t pe = get32(&head[0x3C]);
    // Leaves room for the 4-byte signature, the 20-byte file header and the 2-byte magic. With n =
    // 4096 the largest offset accepted is 4070, whose magic fills bytes 4094 and 4095.
    if (pe > n - 24 - 2 || pe < 64) throw ModuleError("not a Windows module (PE header offset " + hex(pe) + " outside the headers)");
    if (std::memcmp(&head[pe], "PE\0\0", 4) != 0) throw ModuleError("not a Windows module (no PE signature)");
    const std::uint16_t machine = get16(&head[pe + 4]);
    const std::uint16_t characteristics = get16(&head[pe + 22]);
    const std::uint16_t magic = get16(&head[pe + 24]);
    // Tested before the magic, so a 64-bit DLL is reported by its machine type and not as an odd
    // optional header.
    if (machine != IMAGE_FILE_MACHINE_I386)
        throw ModuleError("not a 32-bit x86 module (machine " + hex(machine, 4) + ", expected 0x014C)");
    if (magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) throw ModuleError("not a PE32 module (optional header magic " + hex(magic, 3) + ")");
    if (!(characteristics & IMAGE_FILE_DLL)) throw ModuleError("not a DLL (the image is an executable)");
}

// Returns null when the range leaves the image. Subtracting from size_ avoids a sum that could
// wrap: with size_ 0x5000, 4 bytes at 0x4FFC pass and 5 do not. An empty range exactly at the end
// is accepted.
const std::uint8_t* ModuleImage::at(std::uint32_t rva, std::size_t bytes) const
{
    if (rva > size_ || bytes > size_ - rva) return nullptr;
    return reinterpret_cast<const std::uint8_t*>(base_ + rva);
}

bool ModuleImage::contains(std::uintptr_t address, std::size_t bytes) const
{
    return address >= base_ && address - base_ <= size_ && bytes <= size_ - (address - base_);
}

// Null for addresses outside the image and also for those in it that no section covers, such as
// the headers. If sections overlap, the first in table order wins.
const SectionInfo* ModuleImage::section_of(std::uintptr_t address) const
{
    if (!contains(address)) return nullptr;
    const std::uint32_t r = static_cast<std::uint32_t>(address - base_);
    for (const SectionInfo& s : sections_)
        if (r >= s.rva && r - s.rva < s.size) return &s;
    return nullptr;
}

bool ModuleImage::executable(const void* p) const
{
    const SectionInfo* s = section_of(p);
    return s && s->executable();
}

// The whole range must stay inside the one section it starts in. With a section at RVA 0x3000 of
// size 0x200, 8 bytes at 0x31F8 pass and 8 at 0x31FC fail, even if the next section is writable
// too.
bool ModuleImage::writable(const void* p, std::size_t bytes) const
{
    const SectionInfo* s = section_of(p);
    if (!s || !s->writable() || !contains(p, bytes)) return false;
    return rva(p) + bytes <= std::uint64_t{s->rva} + s->size;
}

// Tells three failures apart in its messages: null, starting outside the module, and starting
// inside but running past the end. Null passes only when null_ok is set.
void ModuleImage::check_record(const void* p, std::size_t bytes, const std::string& what, bool null_ok) const
{
    if (!p) {
        if (null_ok) return;
        throw ModuleError(what + " is null");
    }
    const auto a = reinterpret_cast<std::uintptr_t>(p);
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
        // Each byte is checked before it is read, so a string with no terminator ends in an error
        // and not in a read beyond the image.
        if (!contains(s + i, 1)) throw ModuleError(what + " is not ended inside the module");
        if (s[i] == 0) return out;
        // The terminator is tested first and does not count towards the limit: with max_length 4,
        // "abcd" is returned and "abcde" throws.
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
        // A section name that uses all 8 bytes has no terminator, so the length must be bounded.
        s.name.assign(reinterpret_cast<const char*>(h.Name), strnlen(reinterpret_cast<const char*>(h.Name), 8));
        s.rva = h.VirtualAddress;
        // A zero VirtualSize would make the section cover nothing, and section_of would never find
        // it, so the raw size stands in.
        s.size = h.Misc.VirtualSize ? h.Misc.VirtualSize : h.SizeOfRawData;
        s.characteristics = h.Characteristics;
        sections_.push_back(s);
    }
}

// Lists exports that have a name; functions exported by ordinal alone do not appear.
void ModuleImage::read_exports()
{
    if (nt_->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) return;
    const IMAGE_DATA_DIRECTORY d = nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (d.VirtualAddress == 0) return;
    const auto* dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(at(d.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY)));
    if (!dir) throw ModuleError("export directory outside the image");
    const std::uint8_t* names = at(dir->AddressOfNames, std::size_t{dir->NumberOfNames} * 4);
    const std::uint8_t* ordinals = at(dir->AddressOfNameOrdinals, std::size_t{dir->NumberOfNames} * 2);
    const std::uint8_t* functions = at(dir->AddressOfFunctions, std::size_t{dir->NumberOfFunctions} * 4);
    // A bad table address matters only when its count is above zero, so a directory with no names
    // or no functions is accepted.
    if ((dir->NumberOfNames && (!names || !ordinals)) || (dir->NumberOfFunctions && !functions))
        throw ModuleError("export directory tables outside the image");
    for (DWORD i = 0; i < dir->NumberOfNames; ++i) {
        ExportInfo e;
        e.name = string_at(reinterpret_cast<const void*>(base_ + get32(names + 4 * i)), "export name");
        // Names and ordinals run in parallel: entry i of the ordinal table is the index into the
        // function table for name i, with no ordinal base to subtract.
        const std::uint16_t ordinal = get16(ordinals + 2 * i);
        if (ordinal >= dir->NumberOfFunctions) throw ModuleError("export " + e.name + " has no address");
        e.rva = get32(functions + 4 * ordinal);
        // An address that falls in no section is still listed, without a section name.
        if (const SectionInfo* s = section_of(base_ + e.rva)) {
            e.section = s->name;
            e.code = s->executable();
        }
        exports_.push_back(e);
    }
}

void ModuleImage::read_resources()
{
    if (nt_->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_RESOURCE) return;
    const IMAGE_DATA_DIRECTORY d = nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    if (d.VirtualAddress == 0) return;
    read_resource_directory(d.VirtualAddress, d.Size);
}

// Three levels: type, name, language. Offsets are relative to the directory's start; every one
// is checked before it is followed, and the walk is bounded.
void ModuleImage::read_resource_directory(std::uint32_t root, std::uint32_t root_size)
{
    struct Entry { std::uint32_t name; std::uint32_t offset; };
    // Reads one directory: a 16-byte header, whose counts of named and numbered entries are at 12
    // and 14, followed by 8 bytes per entry.
    auto entries = [&](std::uint32_t offset) {
        std::vector<Entry> out;
        const std::uint8_t* dir = at(root + offset, 16);
        if (!dir || offset >= root_size) throw ModuleError("resource directory outside the image");
        const unsigned count = get16(dir + 12) + get16(dir + 14);
        if (count > 4096) throw ModuleError("resource directory with " + std::to_string(count) + " entries");
        const std::uint8_t* e = at(root + offset + 16, count * 8u);
        if (!e) throw ModuleError("resource directory entries outside the image");
        for (unsigned i = 0; i < count; ++i) out.push_back({get32(e + 8 * i), get32(e + 8 * i + 4)});
        return out;
    };
    // Resource names are a 16-bit length followed by that many UTF-16 units, with no terminator.
    // Units outside ASCII become '?', so two different names can come out alike.
    auto name_of = [&](std::uint32_t name) {
        std::string out;
        const std::uint8_t* s = at(root + (name & 0x7FFFFFFF), 2);
        if (!s) throw ModuleError("resource name outside the image");
        const unsigned length = get16(s);
        const std::uint8_t* chars = at(root + (name & 0x7FFFFFFF) + 2, length * 2u);
        if (!chars) throw ModuleError("resource name outside the image");
        for (unsigned i = 0; i < length; ++i) out += static_cast<char>(get16(chars + 2 * i) < 128 ? get16(chars + 2 * i) : '?');
        return out;
    };
    // The top bit serves two fields: in an offset it marks a subdirectory, in a name it marks a
    // string in place of a number. It must be masked off before the rest is used as an offset.
    const std::uint32_t subdir = 0x80000000;
    for (const Entry& type : entries(0)) {
        if (!(type.offset & subdir)) throw ModuleError("resource type entry without a directory");
        for (const Entry& name : entries(type.offset & ~subdir)) {
            if (!(name.offset & subdir)) throw ModuleError("resource name entry without a directory");
            for (const Entry& lang : entries(name.offset & ~subdir)) {
                if (lang.offset & subdir) throw ModuleError("resource language entry is a directory");
                const std::uint8_t* data = at(root + lang.offset, 16);
                if (!data) throw ModuleError("resource data entry outside the image");
                ResourceInfo r;
                r.type = type.name & subdir ? 0 : type.name;
                if (name.name & subdir) r.name = name_of(name.name); else r.id = name.name;
                // A type given by string has no number, so type stays 0 and the string goes in
                // front of the name: type "ABC" with name "X" gives "ABC/X", and with a numeric id
                // gives "ABC/".
                if (type.name & subdir) r.name = name_of(type.name) + "/" + r.name;
                r.language = lang.name;
                // Unlike the directory offsets, this address is relative to the image base, so
                // root is not added.
                r.rva = get32(data);
                r.size = get32(data + 4);
                if (!at(r.rva, r.size)) throw ModuleError("resource data outside the image");
                resources_.push_back(r);
                // Caps the total, since three nested levels of up to 4096 entries each could
                // otherwise multiply.
                if (resources_.size() > 4096) throw ModuleError("more than 4096 resources");
            }
        }
    }
}

const std::uint8_t* ModuleImage::resource_data(const ResourceInfo& r) const { return at(r.rva, r.size); }
