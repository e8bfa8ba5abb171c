// validate.h - the module's records, checked before the host calls any of its routines.
//
// From the exported Linkage and ImportTable the host reaches the gauge header and the element
// tree. Every pointer on the way must lie inside the mapped image (null only where allowed),
// every record must fit there, records the host writes must lie in writable sections, and
// routine pointers must lie in executable ones. The walk of the tree is bounded (depth, element
// count) and stops at the first element reached twice. The version record is read here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gauge_frame.h"
#include "module/module_image.h"
#include "model/gauge_model.h"

namespace panelhost {

// Throws ModuleError with what is wrong.
GaugeModel validate_module(const ModuleImage& module);

}  // namespace panelhost
