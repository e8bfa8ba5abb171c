// entry_routines.h - a fault or a hang while the loader runs module code is named after the
// routine that ran: one of the module's TLS callbacks, or its entry routine (DllMain).
//
// On load and on unload the loader runs a module's TLS callbacks and its entry routine, all
// inside the one guarded call around LoadLibrary or FreeLibrary. For a module with TLS
// callbacks, watch_entry_routines (called from the loader's notification of the mapped module,
// before any of its code runs) names that call "TLS callback (load)" and puts a stub in the
// loader's record of the entry routine: while the entry routine runs on load or unload, the call
// is named "DllMain (load)" or "DllMain (unload)", and afterwards it has its earlier name again.
// The image is untrusted: a TLS directory outside it counts as none.
//
//   if (image_has_tls_callbacks(base)) watch_entry_routines(base);
//   ... guarded(has_tls ? tls_unload_routine : "DllMain (unload)", [&] { FreeLibrary(h); });
#pragma once

#include <cstdint>

namespace panelhost {

inline constexpr const char* tls_load_routine = "TLS callback (load)";
inline constexpr const char* tls_unload_routine = "TLS callback (unload)";

// True if the image mapped at `base` lists at least one TLS callback (inside the image).
bool image_has_tls_callbacks(std::uintptr_t base);

// For the module mapped at `base`, not yet initialised: names the current guarded call
// tls_load_routine and wraps its entry routine as above. Up to 16 such modules loaded at once.
void watch_entry_routines(std::uintptr_t base);

}  // namespace panelhost
