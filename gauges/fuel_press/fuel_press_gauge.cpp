// The fuel pressure gauge's records and its one routine: a dial marked 0 to 5 psi and one
// needle that shows host variable 150 (4096 units per psi) through a three-point scale.
#include "gauge_module.h"

#include "gauge_identity.h"

// Host variable shown by the needle; 4096 of its units read as one psi on this dial.
constexpr std::int32_t fuel_pressure_token = 150;

// The needle value in psi, limited to the scale: above 5 gives 5, anything not at least 0
// (negative, or not a number) gives 0, and both ends pass unchanged. Only the record's value is
// read; the token is the host's business.
double GAUGE_CALL fuel_press_needle_value(ModuleVariable* source_var)
{
    const double x = source_var->value / 16384.0 * 4.0;
    if (x > 5.0) return 5.0;
    if (x >= 0.0) return x;
    return 0.0;
}

// Points are the outer ends of the dial's 0, 2 and 5 marks. Seen from the pivot (125, 124) the
// values rise clockwise, and from 2 to 5 the needle crosses the top of the dial (more than half
// a turn). The host fills in the angles.
NonlinearityEntry fuel_press_scale[3] = {
    {.point = {106, 228}, .value = 0.0, .angle = 0.0},
    {.point = {65, 36}, .value = 2.0, .angle = 0.0},
    {.point = {143, 229}, .value = 5.0, .angle = 0.0},
};

// Zero-initialised storage: the first record is already the end record, so no failures.
FailureRecord fuel_press_failures[1] = {};

NeedleElement fuel_press_needle = {
    .header = {
        .element_type = element_type_needle,
        .resource_id = bitmap_id_first_needle,
        .position = {125, 124},
        .reserved_a = {},
        .image_offset = {8, 7},
        .gauge_header = &gauge_header,
        .reserved_b = nullptr,
        .next_element = nullptr,
        .failure_list = fuel_press_failures,
        .image_flags = image_flags_needle,
        .reserved_c = {},
    },
    .source_var = {.token = fuel_pressure_token},
    .update_callback = fuel_press_needle_value,
    .reserved_a = {},
    .reference_point = {106, 228},
    .scale_table = fuel_press_scale,
    .scale_table_size = 3,
    .reserved_b = {},
};

namespace {
// Drawn above the dial: the needle alone.
ElementList fuel_press_dial_next[2] = {&fuel_press_needle.header, nullptr};
}  // namespace

StaticImageElement fuel_press_dial = {
    .header = {
        .element_type = element_type_static_image,
        .resource_id = bitmap_id_dial,
        .position = {0, 0},
        .reserved_a = {},
        .image_offset = {0, 0},
        .gauge_header = &gauge_header,
        .reserved_b = nullptr,
        .next_element = fuel_press_dial_next,
        .failure_list = nullptr,
        .image_flags = image_flags_background,
        .reserved_c = {},
    },
    .image = nullptr,
    .reserved = {},
};
