// token_roles.h - what each variable a module reads does, in words for the view's sliders.
//
//   std::vector<TokenRole> roles = token_roles(session.model(), session.host(), tokens);
//   roles[k].text   "drives elem1, elem2 (lookup_var)", "read at initialize only", ...
//
// Read from what the module did so far (at least one update, for the callbacks' lookups):
//   - a needle whose update_callback looked the token up with lookup_var: it drives that needle;
//   - a needle's source_var, when that needle's callback ran and looked up nothing: the callback
//     can only have read its source_var, so the token drives it too ("source_var");
//   - a needle's source_var whose callback looks its value up elsewhere: it moves nothing
//     ("the needles' source variable, unused by the callbacks"); before its callback ran, only
//     "the needles' source variable";
//   - a token only initialize_var filled: "read at initialize only";
//   - any other token the module read: "read by the module".
// `moves_needle` is true for the first two: a slider that moves something on the dial.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/gauge_model.h"
#include "services/host_services.h"

namespace panelhost {

struct TokenRole {
    std::int32_t token = 0;
    bool moves_needle = false;
    std::string text;
};

std::vector<TokenRole> token_roles(const GaugeModel& model, const HostServices& host, const std::vector<std::int32_t>& tokens);

}  // namespace panelhost
