// report.h - the readable report of `panelhost check`.
//
// Stable from run to run: addresses are given as RVAs (offsets into the module), never as the
// absolute addresses of this load.
#pragma once

#include <string>

#include "run/session.h"

namespace panelhost {

// Exports, linkage, header, element tree, scale tables, version record, bitmaps. Throws
// ModuleError when the version record is malformed.
std::string module_report(Session& session, const std::string& file_label);
// After the lifecycle ran: mouse list and the needles' values.
std::string lifecycle_report(Session& session);

}  // namespace panelhost
