// entry_routines.cpp - the module's TLS callbacks told from its DllMain; see entry_routines.h.
#include "module/entry_routines.h"

#include <windows.h>
#include <winternl.h>

#include "guard/guard.h"
#include "module/image_walk.h"

// The stub's state. Only the thread that loads or unloads the module passes through the part of
// the stub that uses it: the loader calls entry routines for process attach and detach on that
// thread alone; thread attach and detach go straight to the module's routine.
extern "C" {
std::uintptr_t panelhost_entry_original = 0;
// The stack pointer, ebx, esi, edi, ebp at the stub's entry, and the routine's result: the
// module's routine may leave any register changed.
std::uintptr_t panelhost_entry_saved[6] = {};
void __cdecl panelhost_entry_begin(unsigned long reason);
void __cdecl panelhost_entry_end();
void panelhost_entry_stub();  // BOOL WINAPI (HINSTANCE, DWORD reason, void*), written below
}

// Reasons 0 (process detach) and 1 (process attach) name the call, run the module's routine
// with the host's registers saved aside, and put the name back; 2 and 3 (thread attach and
// detach) jump to the module's routine as they are.
asm(R"(
    .text
    .globl _panelhost_entry_stub
_panelhost_entry_stub:
    cmpl $1, 8(%esp)
    ja 1f
    movl %ebx, _panelhost_entry_saved+4
    movl %esi, _panelhost_entry_saved+8
    movl %edi, _panelhost_entry_saved+12
    movl %ebp, _panelhost_entry_saved+16
    pushl 8(%esp)
    call _panelhost_entry_begin
    addl $4, %esp
    movl %esp, _panelhost_entry_saved
    pushl 12(%esp)
    pushl 12(%esp)
    pushl 12(%esp)
    call *_panelhost_entry_original
    movl _panelhost_entry_saved, %esp
    movl _panelhost_entry_saved+4, %ebx
    movl _panelhost_entry_saved+8, %esi
    movl _panelhost_entry_saved+12, %edi
    movl _panelhost_entry_saved+16, %ebp
    movl %eax, _panelhost_entry_saved+20
    cld
    call _panelhost_entry_end
    movl _panelhost_entry_saved+20, %eax
    ret $12
1:
    jmp *_panelhost_entry_original
)");

namespace {
const char* routine_before_entry = nullptr;
}  // namespace

extern "C" void __cdecl panelhost_entry_begin(unsigned long reason)
{
    routine_before_entry = panelhost::guard_current_routine();
    panelhost::guard_tick(reason == DLL_PROCESS_ATTACH ? "DllMain (load)" : "DllMain (unload)");
}

extern "C" void __cdecl panelhost_entry_end()
{
    if (routine_before_entry && *routine_before_entry) panelhost::guard_tick(routine_before_entry);
    routine_before_entry = nullptr;
}

namespace panelhost {

namespace {

using FindEntry = LONG(NTAPI*)(void* base, LDR_DATA_TABLE_ENTRY** entry);

}  // namespace

bool image_has_tls_callbacks(std::uintptr_t base)
{
    const IMAGE_NT_HEADERS32* nt = mapped_nt_headers(base);
    if (!nt || nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_TLS) return false;
    const std::uint64_t size = nt->OptionalHeader.SizeOfImage;
    const IMAGE_DATA_DIRECTORY d = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
    if (d.VirtualAddress == 0 || std::uint64_t{d.VirtualAddress} + sizeof(IMAGE_TLS_DIRECTORY32) > size) return false;
    const auto* tls = reinterpret_cast<const IMAGE_TLS_DIRECTORY32*>(base + d.VirtualAddress);
    // The callbacks' list is an address (relocated with the image), not an RVA.
    const std::uint64_t list = tls->AddressOfCallBacks;
    if (list < base || list - base + 4 > size) return false;
    return *reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(list)) != 0;
}

void watch_entry_routines(std::uintptr_t base)
{
    guard_tick(tls_load_routine);
    auto find = reinterpret_cast<FindEntry>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "LdrFindEntryForAddress")));
    LDR_DATA_TABLE_ENTRY* entry = nullptr;
    if (!find || find(reinterpret_cast<void*>(base), &entry) != 0 || !entry) return;
    void*& entry_point = entry->Reserved3[0];  // EntryPoint
    if (!entry_point) return;
    panelhost_entry_original = reinterpret_cast<std::uintptr_t>(entry_point);
    entry_point = reinterpret_cast<void*>(&panelhost_entry_stub);
}

}  // namespace panelhost
