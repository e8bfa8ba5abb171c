// imports.cpp - loading a module through the Windows loader, and its import tables.
//
// Before any module code runs the host rewrites the module's import address tables where they
// lead to routines that would end the process (guard/exit_redirects.h), and refuses a module that
// imports a name its DLL does not export, as the Windows loader would. Both happen in the
// loader's notification of the mapped DLL, after its imports are bound and before its entry
// routine runs.
#include "module/module_image.h"

#include <cstring>
#include <cwctype>
#include <winternl.h>

#include "base/text.h"
#include "base/wide.h"
#include "guard/guard.h"
#include "child/supervise.h"
#include "module/entry_routines.h"
#include "module/image_walk.h"

namespace panelhost {

namespace {

// Rewrites the import address tables of the image mapped at `base` (the loader has filled them).
// The image is untrusted: every table is bounds-checked against its SizeOfImage.
void redirect_imports(std::uintptr_t base, const ModuleImage::ImportRedirects& redirect)
{
    const IMAGE_NT_HEADERS32* nt = mapped_nt_headers(base);
    if (!nt) return;
    const std::uint32_t size = nt->OptionalHeader.SizeOfImage;
    auto at = [&](std::uint64_t rva, std::uint64_t bytes) -> std::uint8_t* {
        return rva + bytes <= size ? reinterpret_cast<std::uint8_t*>(base + rva) : nullptr;
    };
    walk_import_descriptors(*nt, at, [&](const IMAGE_IMPORT_DESCRIPTOR& desc) {
        if (desc.Name == 0 || desc.FirstThunk == 0) return false;
        walk_import_table(desc.FirstThunk, at, [&](std::uint8_t* slot, std::uint32_t value) {
            for (const auto& [from, to] : redirect) {
                if (value != reinterpret_cast<std::uintptr_t>(from)) continue;
                DWORD old = 0;
                if (VirtualProtect(slot, 4, PAGE_READWRITE, &old)) {
                    const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(to));
                    std::memcpy(slot, &address, 4);
                    VirtualProtect(slot, 4, old, &old);
                }
                break;
            }
            return true;
        });
        return true;
    });
}

// An imported name that its DLL does not export. The Windows loader refuses such a module;
// Wine binds the name to a stub that prints its own message when called. "" when all are found.
std::string missing_import(std::uintptr_t base)
{
    const IMAGE_NT_HEADERS32* nt = mapped_nt_headers(base);
    if (!nt) return "PE header outside the mapped headers";
    const std::uint32_t size = nt->OptionalHeader.SizeOfImage;
    auto at = [&](std::uint64_t rva, std::uint64_t bytes) -> const std::uint8_t* {
        return rva + bytes <= size ? reinterpret_cast<const std::uint8_t*>(base + rva) : nullptr;
    };
    auto text = [&](std::uint32_t rva) {
        std::string out;
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint8_t* c = at(std::uint64_t{rva} + i, 1);
            if (!c || *c == 0) break;
            out += static_cast<char>(*c);
        }
        return out;
    };
    std::string missing;
    walk_import_descriptors(*nt, at, [&](const IMAGE_IMPORT_DESCRIPTOR& desc) {
        if (desc.Name == 0 || desc.FirstThunk == 0) return false;
        const std::string dll = text(desc.Name);
        HMODULE h = GetModuleHandleA(dll.c_str());
        if (!h || desc.OriginalFirstThunk == 0) return true;  // nothing to judge by
        walk_import_table(desc.OriginalFirstThunk, at, [&](const std::uint8_t*, std::uint32_t value) {
            if (value & IMAGE_ORDINAL_FLAG32) {
                // By ordinal: Wine binds a missing one to a stub, as it does a missing name.
                const std::uint32_t ordinal = value & 0xFFFF;
                if (!GetProcAddress(h, MAKEINTRESOURCEA(ordinal)))
                    missing = "imports ordinal " + std::to_string(ordinal) + " from " + escape_text(dll) + ", which does not export it";
                return missing.empty();
            }
            const std::string name = text(value + 2);
            if (!GetProcAddress(h, name.c_str()))
                missing = "imports " + escape_text(name) + " from " + escape_text(dll) + ", which does not export it";
            return missing.empty();
        });
        return missing.empty();
    });
    return missing;
}

// The loader's notification of a mapped DLL, sent once its imports are bound and before its
// entry routine runs.
struct DllNotification {
    ULONG flags;
    const UNICODE_STRING* full_name;
    const UNICODE_STRING* base_name;
    void* base;
    ULONG size;
};
using DllNotificationCallback = void(CALLBACK*)(ULONG reason, const DllNotification* data, void* context);
using RegisterDllNotification = LONG(NTAPI*)(ULONG flags, DllNotificationCallback callback, void* context, void** cookie);
using UnregisterDllNotification = LONG(NTAPI*)(void* cookie);

struct PendingLoad {
    std::wstring file_name;  // the module's file name, lower case
    const ModuleImage::ImportRedirects* redirect = nullptr;
    bool redirected = false;
    bool tls_callbacks = false;
};

std::wstring lower(std::wstring s)
{
    for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
}

void CALLBACK on_dll_loaded(ULONG reason, const DllNotification* data, void* context)
{
    auto* load = static_cast<PendingLoad*>(context);
    if (reason != 1 || load->redirected || !data->base_name || !data->base) return;  // 1: loaded
    const std::wstring name(data->base_name->Buffer, data->base_name->Length / sizeof(wchar_t));
    if (lower(name) != load->file_name) return;
    redirect_imports(reinterpret_cast<std::uintptr_t>(data->base), *load->redirect);
    load->redirected = true;
    load->tls_callbacks = image_has_tls_callbacks(reinterpret_cast<std::uintptr_t>(data->base));
    if (load->tls_callbacks) watch_entry_routines(reinterpret_cast<std::uintptr_t>(data->base));
    // Before any module code runs: refuse the module as the Windows loader would. The load is
    // guarded; this ends it (and panelhost's run) with the refusal.
    bool refused = false;
    {
        std::string missing = missing_import(reinterpret_cast<std::uintptr_t>(data->base));
        if (!missing.empty()) {
            guard_set_pending(Outcome::refusal(std::move(missing)));
            refused = true;
        }
    }
    if (refused) guard_jump();
}

}  // namespace

unsigned long ModuleImage::load_library(const ImportRedirects& redirect) noexcept
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
    PendingLoad load;
    load.redirect = &redirect;
    void* cookie = nullptr;
    UnregisterDllNotification unregister = nullptr;
    if (!redirect.empty()) {
        load.file_name = lower(to_wide(panelhost::file_name(path_)));
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        auto reg = reinterpret_cast<RegisterDllNotification>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrRegisterDllNotification")));
        unregister = reinterpret_cast<UnregisterDllNotification>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnregisterDllNotification")));
        if (!reg || !unregister || reg(0, on_dll_loaded, &load, &cookie) != 0) cookie = nullptr;
    }
    supervised_child_loading_module();  // from here on module code may run
    handle_ = LoadLibraryW(to_wide(path_).c_str());
    const DWORD error = handle_ ? 0 : GetLastError();
    if (cookie) unregister(cookie);
    if (handle_ && !load.redirected && !redirect.empty()) redirect_imports(reinterpret_cast<std::uintptr_t>(handle_), redirect);
    tls_callbacks_ = load.tls_callbacks;
    return error;
}

std::string loader_error(unsigned long code) { return "the Windows loader refused it (" + windows_error(code) + ")"; }

}  // namespace panelhost
