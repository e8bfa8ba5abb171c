// Build parameters of VOK_QB7.rpm.4: a delay of two main-needle updates, engine speed on
// host variable 241, the auxiliary variable 259.
#pragma once
#include <cstdint>

constexpr std::int32_t delay_length = 2;
constexpr std::int32_t rpm_var_token = 241;
constexpr std::int32_t aux_var_token = 259;
