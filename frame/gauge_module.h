// gauge_module.h - what a gauge module's own sources see of the frame.
//
// A gauge is declared, not programmed. Its sources define the element records (background,
// needles, scale tables, failure lists, variable records) and the needle callbacks; the frame
// (gauge_module.cpp, compiled into every module) supplies the exported Linkage and ImportTable,
// the GaugeHeader, the mouse list, the entry routine and the seven lifecycle routines.
//
// The frame learns a gauge's particulars from a header named "gauge_identity.h" on the gauge's
// include path. It must provide, as constant expressions:
//
//   constexpr std::uint32_t gauge_default_size;          width of the background bitmap
//   constexpr std::uint32_t gauge_help_id;               help id of the gauge's mouse rectangle
//   constexpr StaticImageElement* gauge_background;       the root element (the background)
//   constexpr ModuleVariable* gauge_own_variables[];      the gauge's own ModuleVariable records
//                                                        in initialize order, ended by nullptr
//
// The gauge's name is the module's file name without ".gau"; the build passes it in as
// GAUGE_MODULE_NAME (see add_gauge_module in cmake/GaugeModule.cmake).
#pragma once

#include "gauge_frame.h"

// The two records the host finds by name. ImportTable is written by the host, so never const.
extern "C" {
extern GAUGE_EXPORT Linkage Linkage;
extern GAUGE_EXPORT ImportTable ImportTable;
}

// The frame's records, for element records that must point at them.
extern GaugeHeader gauge_header;

// The host's services table, read from ImportTable afresh at every call: the host may move the
// table between two calls, and the read must not be cached across them.
inline PanelServices* panel_services()
{
    return *static_cast<PanelServices* const volatile*>(&ImportTable.panel_services.table);
}
