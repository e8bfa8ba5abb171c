// The engine speed indicator as the frame sees it: a 283-pixel dial, its help text, and its two
// own variables, readied auxiliary first, then the engine speed.
#pragma once

#include "rpm_gauge.h"

constexpr std::uint32_t gauge_default_size = 283;
constexpr std::uint32_t gauge_help_id = 0xA020;
constexpr StaticImageElement* gauge_background = &rpm_dial;
constexpr ModuleVariable* gauge_own_variables[] = {&aux_var, &rpm_var, nullptr};
