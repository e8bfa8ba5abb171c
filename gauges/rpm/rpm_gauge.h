// rpm_gauge.h - the engine speed indicator's records and needle routines, as its two source
// files share them. The build's parameters (delay, tokens) come from "rpm_build.h", which each
// build puts on the include path.
#pragma once

#include "gauge_module.h"
#include "rpm_build.h"

// The module's own host variables: the engine speed both needles look up on every call, and a
// second variable that is only readied at initialize.
extern ModuleVariable rpm_var;
extern ModuleVariable aux_var;

// The background, root of the element tree: dial -> vernier needle -> main needle.
extern StaticImageElement rpm_dial;

// The needles' update callbacks (rpm_needles.cpp). Both disregard the record the host passes
// and read the engine speed from rpm_var instead.
double GAUGE_CALL rpm_main_needle_value(ModuleVariable* source_var);
double GAUGE_CALL rpm_vernier_needle_value(ModuleVariable* source_var);
