// exit_redirects.h - module code that tries to end the process ends its call instead.
//
// The process-ending routines of the C runtime and of Windows (exit, _exit, _amsg_exit,
// ExitProcess, TerminateProcess, ExitThread, FatalAppExit ...), each with a replacement that
// ends the innermost guarded call: "ROUTINE called _exit(255) ...", exit code 3. For the
// module's import tables (ModuleImage::load_library), after it was loaded.
#pragma once

#include <utility>
#include <vector>

namespace panelhost {

std::vector<std::pair<const void*, void*>> guard_exit_replacements();

}  // namespace panelhost
