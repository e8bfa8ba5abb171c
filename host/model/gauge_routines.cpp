// gauge_routines.cpp - see gauge_routines.h.
#include "model/gauge_routines.h"

namespace panelhost {

// The cast drops the routine's signature, so the result serves for comparing or printing, not for
// a direct call. A null field comes back as null, as does a value outside the enum, which falls
// past the switch.
const void* routine_address(const GaugeHeader& h, LifecycleRoutine r)
{
    switch (r) {
    case LifecycleRoutine::query: return reinterpret_cast<const void*>(h.query);
    case LifecycleRoutine::install: return reinterpret_cast<const void*>(h.install);
    case LifecycleRoutine::initialize: return reinterpret_cast<const void*>(h.initialize);
    case LifecycleRoutine::update: return reinterpret_cast<const void*>(h.update);
    case LifecycleRoutine::generate: return reinterpret_cast<const void*>(h.generate);
    case LifecycleRoutine::draw: return reinterpret_cast<const void*>(h.draw);
    case LifecycleRoutine::kill: return reinterpret_cast<const void*>(h.kill);
    }
    return nullptr;
}

}  // namespace panelhost
