// module_call.cpp - the trampoline through which the host calls module code; see module_call.h.
#include "guard/module_call.h"

#include "guard/guard_state.h"

namespace panelhost {

namespace {

// Module code may return normally with the host's callee-saved registers (EBX, ESI, EDI, EBP),
// its stack pointer (a stdcall routine popping the wrong number of bytes) or its data segments
// clobbered; the host's code after the call would then run on garbage. Every call into module
// code goes through this trampoline instead: it keeps those registers in its own frame, records
// the frame's stack pointer and the segment registers in a slot per nesting depth (a needle
// callback runs inside element_list_update inside update), and after the call finds them again
// through that slot alone, as no register can be trusted. The slots are read through CS, which is
// flat and still valid even when DS is not. EAX (a word result) and ST0 (a double result) pass
// through untouched, so one body serves both prototypes.
constexpr int module_call_slots = 2 * guard_state::max_depth;
extern "C" {
std::uint32_t module_call_word(const void* routine, std::uint32_t has_argument, std::uint32_t argument)
    asm("panelhost_module_call_word");
double module_call_real(const void* routine, std::uint32_t has_argument, std::uint32_t argument)
    asm("panelhost_module_call_real");
}
__attribute__((used)) std::uint32_t module_call_depth asm("panelhost_module_call_depth") = 0;
__attribute__((used)) std::uint32_t module_call_esp[module_call_slots] asm("panelhost_module_call_esp");
__attribute__((used)) std::uint32_t module_call_ds[module_call_slots] asm("panelhost_module_call_ds");
__attribute__((used)) std::uint32_t module_call_es[module_call_slots] asm("panelhost_module_call_es");
__attribute__((used)) std::uint32_t module_call_fs[module_call_slots] asm("panelhost_module_call_fs");
__attribute__((used)) std::uint32_t module_call_ss[module_call_slots] asm("panelhost_module_call_ss");
static_assert(module_call_slots == 32, "the trampoline's bound below");

// cdecl (routine, has_argument, argument); after the four pushes they sit at 20, 24 and 28(%esp).
// Too deep a nesting ends the call with an illegal instruction, which the guard reports.
asm(R"(
    .text
    .globl panelhost_module_call_word
    .globl panelhost_module_call_real
panelhost_module_call_word:
panelhost_module_call_real:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl panelhost_module_call_depth, %eax
    cmpl $32, %eax
    jb 1f
    ud2
1:  movl %esp, panelhost_module_call_esp(,%eax,4)
    movw %ds, panelhost_module_call_ds(,%eax,4)
    movw %es, panelhost_module_call_es(,%eax,4)
    movw %fs, panelhost_module_call_fs(,%eax,4)
    movw %ss, panelhost_module_call_ss(,%eax,4)
    incl panelhost_module_call_depth
    movl 20(%esp), %ecx
    cmpl $0, 24(%esp)
    je 2f
    pushl 28(%esp)
2:  call *%ecx
    movl %cs:panelhost_module_call_depth, %ecx
    decl %ecx
    movw %cs:panelhost_module_call_ss(,%ecx,4), %ss
    movl %cs:panelhost_module_call_esp(,%ecx,4), %esp
    movw %cs:panelhost_module_call_ds(,%ecx,4), %ds
    movw %cs:panelhost_module_call_es(,%ecx,4), %es
    movw %cs:panelhost_module_call_fs(,%ecx,4), %fs
    movl %ecx, panelhost_module_call_depth
    cld
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

}  // namespace

void call_module(void (__stdcall* routine)())
{
    module_call_word(reinterpret_cast<const void*>(routine), 0, 0);
}

void call_module(void (__stdcall* routine)(std::uint32_t), std::uint32_t argument)
{
    module_call_word(reinterpret_cast<const void*>(routine), 1, argument);
}

double call_module_real(const void* routine, const void* argument)
{
    return module_call_real(routine, 1, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(argument)));
}

std::uint32_t module_call_nesting() { return module_call_depth; }
void set_module_call_nesting(std::uint32_t depth) { module_call_depth = depth; }

}  // namespace panelhost
