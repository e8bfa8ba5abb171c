// Build parameters of VOK_QB7.rpm.3: a delay of four main-needle updates, engine speed on
// host variable 206, the auxiliary variable 224.
#pragma once
#include <cstdint>

constexpr std::int32_t delay_length = 4;
constexpr std::int32_t rpm_var_token = 206;
constexpr std::int32_t aux_var_token = 224;
