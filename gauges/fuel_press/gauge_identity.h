// The fuel pressure gauge as the frame sees it: a 250-pixel-wide dial, its help text, and no
// variable records of its own (the needle reads the record the host refreshes for it).
#pragma once
#include "gauge_frame.h"

extern StaticImageElement fuel_press_dial;

constexpr std::uint32_t gauge_default_size = 250;
constexpr std::uint32_t gauge_help_id = 0xA606;
constexpr StaticImageElement* gauge_background = &fuel_press_dial;
constexpr ModuleVariable* gauge_own_variables[] = {nullptr};
