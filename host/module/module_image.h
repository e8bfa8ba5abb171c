// module_image.h - a gauge module loaded through the Windows loader, and what its mapped image
// holds: sections, exports, imports, resources (module_image.cpp; loading and import binding:
// imports.cpp).
//
// Everything the host reads from a module goes through this class's checks: a pointer read
// from module memory must point into the mapped image (or be null where null is allowed), and a
// record must fit there entirely. A module is untrusted input.
#pragma once

#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace panelhost {

// Bad input: main prints "panelhost: FILE: " + what() and exits with 1.
class ModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SectionInfo {
    std::string name;
    std::uint32_t rva = 0;
    std::uint32_t size = 0;  // virtual size
    std::uint32_t characteristics = 0;
    bool executable() const { return characteristics & IMAGE_SCN_MEM_EXECUTE; }
    bool writable() const { return characteristics & IMAGE_SCN_MEM_WRITE; }
};

// One export: an address slot of the export table that holds an address. A slot holding 0 is
// empty (linkers leave such gaps, lld one below the first ordinal): the loader resolves nothing
// there, so it is no export.
struct ExportInfo {
    std::string name;          // "" for an export by ordinal only
    std::uint32_t ordinal = 0;  // ordinal base + slot
    std::uint32_t rva = 0;
    std::string section;  // where it points, or "" outside every section
    bool code = false;    // points into an executable section
};

// One DLL of the import directory and what the module imports from it, in table order: each
// name, or "#N" for an import by ordinal N.
struct ImportInfo {
    std::string dll;
    std::vector<std::string> names;
};

// One leaf of the resource directory. Named types or names are kept by name, ids by number.
struct ResourceInfo {
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    std::string name;  // non-empty for a named resource
    std::uint32_t language = 0;
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

class ModuleImage {
public:
    // Checks the file's PE headers (32-bit x86 DLL). Throws ModuleError with what is wrong.
    explicit ModuleImage(const std::string& path);
    // Pairs of addresses: an import table entry holding `first` is changed to `second`.
    using ImportRedirects = std::vector<std::pair<const void*, void*>>;
    // Loads the module with LoadLibrary; returns 0 or the Windows error code. The loader runs the
    // module's entry routine, so call this under the guard. Every entry of the module's import
    // address tables that the loader fills with one of the `redirect` addresses is replaced
    // before any module code runs (through the loader's load notification; where Windows offers
    // none, just after the load). Throws nothing.
    unsigned long load_library(const ImportRedirects& redirect = {}) noexcept;
    // The loaded module runs TLS callbacks on load and unload (module/entry_routines.h).
    bool has_tls_callbacks() const { return tls_callbacks_; }
    // Reads the mapped image: sections, exports, imports, resources. Throws ModuleError.
    void read_image();
    ~ModuleImage();  // leaves a loaded module loaded: unload() under the guard first
    ModuleImage(const ModuleImage&) = delete;
    ModuleImage& operator=(const ModuleImage&) = delete;

    // Unloads (the entry routine runs again; call under the guard). Idempotent.
    void unload();

    HMODULE handle() const { return handle_; }
    std::uintptr_t base() const { return base_; }
    std::uint32_t image_size() const { return size_; }
    std::uint64_t file_size() const { return file_size_; }
    const std::string& path() const { return path_; }

    // True when [address, address + bytes) lies inside the mapped image.
    bool contains(std::uintptr_t address, std::size_t bytes = 1) const;
    bool contains(const void* p, std::size_t bytes = 1) const { return contains(reinterpret_cast<std::uintptr_t>(p), bytes); }
    std::uint32_t rva(const void* p) const { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p) - base_); }
    const SectionInfo* section_of(std::uintptr_t address) const;
    const SectionInfo* section_of(const void* p) const { return section_of(reinterpret_cast<std::uintptr_t>(p)); }
    bool executable(const void* p) const;
    // The whole range inside one writable section.
    bool writable(const void* p, std::size_t bytes) const;

    // A record read from the module: checks that `p` is inside the image with `sizeof(T)` bytes
    // (`count` records) and returns it typed. Null is refused unless `null_ok`. `what` names the
    // pointer in the error.
    template <class T>
    T* record(const void* p, const std::string& what, std::size_t count = 1, bool null_ok = false) const
    {
        check_record(p, sizeof(T) * count, what, null_ok);
        return static_cast<T*>(const_cast<void*>(p));
    }
    void check_record(const void* p, std::size_t bytes, const std::string& what, bool null_ok) const;
    // A zero-terminated string inside the image, at most max_length characters.
    std::string string_at(const void* p, const std::string& what, std::size_t max_length = 256) const;

    const std::vector<SectionInfo>& sections() const { return sections_; }
    const std::vector<ExportInfo>& exports() const { return exports_; }
    const std::vector<ImportInfo>& imports() const { return imports_; }
    const std::vector<ResourceInfo>& resources() const { return resources_; }
    // The resource's bytes, or nullptr; the size goes to *size.
    const std::uint8_t* resource_data(const ResourceInfo& r) const;

private:
    void check_file();
    void read_sections();
    void read_exports();
    void read_imports();
    void read_resources();
    void read_resource_directory(std::uint32_t root_rva, std::uint32_t root_size);
    // Bounds-checked view of [rva, rva + bytes) of the image, or nullptr: inside the image and
    // inside memory that can be read (the loader leaves holes between sections inaccessible).
    const std::uint8_t* at(std::uint64_t rva, std::uint64_t bytes) const;
    bool readable(std::uint64_t rva, std::uint64_t bytes) const;
    void find_readable_memory();

    std::string path_;
    HMODULE handle_ = nullptr;
    bool tls_callbacks_ = false;
    std::uintptr_t base_ = 0;
    std::uint32_t size_ = 0;
    std::uint64_t file_size_ = 0;
    const IMAGE_NT_HEADERS32* nt_ = nullptr;
    std::vector<SectionInfo> sections_;
    std::vector<ExportInfo> exports_;
    std::vector<ImportInfo> imports_;
    std::vector<ResourceInfo> resources_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> readable_;  // [begin, end) RVAs, in order
};

// "the Windows loader refused it (error 193: ...)" for LoadLibrary's error code.
std::string loader_error(unsigned long code);

}  // namespace panelhost
