// module_call.h - the only way host code calls a routine of the module.
//
// Every call into module code goes through one of these (inside a guarded call): the host's
// callee-saved registers, stack pointer, data segments and direction flag are as they were after
// the call whatever the routine did to them (the trampoline in module_call.cpp).
#pragma once

#include <cstdint>

namespace panelhost {

void call_module(void (__stdcall* routine)());
void call_module(void (__stdcall* routine)(std::uint32_t), std::uint32_t argument);
// A routine returning a double, given one pointer argument (a needle's update callback).
double call_module_real(const void* routine, const void* argument);
template <class T>
double call_module(double (__stdcall* routine)(T*), T* argument)
{
    return call_module_real(reinterpret_cast<const void*>(routine), argument);
}

// How many trampolines are active: the guard restores it when a fault skips their returns.
std::uint32_t module_call_nesting();
void set_module_call_nesting(std::uint32_t depth);

}  // namespace panelhost
