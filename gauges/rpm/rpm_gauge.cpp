// rpm_gauge.cpp - the engine speed indicator's records: its variables, the two needles with
// their scale tables and failure list, and the dial they sit on.
//
// The tree is a chain: the dial, above it the vernier needle on its subdial, above that the main
// needle. A host that updates needles in tree order therefore calls the vernier first. Points are
// dial pixels; a needle's position is its pivot on the dial, its image_offset the pivot in its
// own bitmap.
#include "rpm_gauge.h"

constinit ModuleVariable rpm_var = {.token = rpm_var_token};
constinit ModuleVariable aux_var = {.token = aux_var_token};

// Both needles point at the same list: one failure (key 2, action 2), then the end record.
constinit FailureRecord rpm_failures[2] = {
    {.failure_key = 2, .action = 2, .reserved = 0},
    {.failure_key = 0, .action = 0, .reserved = 0},
};

// Main scale, about the pivot (142,141): 0 % at 12 o'clock clockwise to 100 % at 9 o'clock.
constinit NonlinearityEntry rpm_main_scale[4] = {
    {.point = {142, 21}, .value = 0.0, .angle = 0.0},
    {.point = {261, 123}, .value = 30.0, .angle = 0.0},
    {.point = {179, 257}, .value = 60.0, .angle = 0.0},
    {.point = {19, 142}, .value = 100.0, .angle = 0.0},
};

// Vernier scale, about the pivot (90,88): nearly a full turn, 0 and 100 both at the top, 1.7
// degrees apart, 50 straight down.
constinit NonlinearityEntry rpm_vernier_scale[3] = {
    {.point = {89, 54}, .value = 0.0, .angle = 0.0},
    {.point = {90, 124}, .value = 50.0, .angle = 0.0},
    {.point = {88, 54}, .value = 100.0, .angle = 0.0},
};

// The host refreshes each needle's source_var (token 1) before calling it, but neither callback
// reads it: both look up rpm_var themselves.
constinit NeedleElement rpm_main_needle = {
    .header = {
        .element_type = element_type_needle,
        .resource_id = bitmap_id_first_needle,
        .position = {142, 141},
        .reserved_a = {},
        .image_offset = {0, 6},
        .gauge_header = &gauge_header,
        .reserved_b = nullptr,
        .next_element = nullptr,
        .failure_list = rpm_failures,
        .image_flags = image_flags_needle,
        .reserved_c = {},
    },
    .source_var = {.token = 1},
    .update_callback = rpm_main_needle_value,
    .reserved_a = {},
    .reference_point = {142, 21},
    .scale_table = rpm_main_scale,
    .scale_table_size = 4,
    .reserved_b = {},
};

namespace {
constinit ElementList rpm_vernier_needle_next[2] = {&rpm_main_needle.header, nullptr};
}

constinit NeedleElement rpm_vernier_needle = {
    .header = {
        .element_type = element_type_needle,
        .resource_id = bitmap_id_rpm_vernier,
        .position = {90, 88},
        .reserved_a = {},
        .image_offset = {8, 5},
        .gauge_header = &gauge_header,
        .reserved_b = nullptr,
        .next_element = rpm_vernier_needle_next,
        .failure_list = rpm_failures,
        .image_flags = image_flags_needle,
        .reserved_c = {},
    },
    .source_var = {.token = 1},
    .update_callback = rpm_vernier_needle_value,
    .reserved_a = {},
    .reference_point = {89, 54},
    .scale_table = rpm_vernier_scale,
    .scale_table_size = 3,
    .reserved_b = {},
};

namespace {
constinit ElementList rpm_dial_next[2] = {&rpm_vernier_needle.header, nullptr};
}

constinit StaticImageElement rpm_dial = {
    .header = {
        .element_type = element_type_static_image,
        .resource_id = bitmap_id_dial,
        .position = {0, 0},
        .reserved_a = {},
        .image_offset = {0, 0},
        .gauge_header = &gauge_header,
        .reserved_b = nullptr,
        .next_element = rpm_dial_next,
        .failure_list = nullptr,
        .image_flags = image_flags_background,
        .reserved_c = {},
    },
    .image = nullptr,
    .reserved = {},
};
