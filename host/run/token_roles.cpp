// token_roles.cpp - the rules of token_roles.h, applied to the host's record of lookups.
#include "run/token_roles.h"

#include <algorithm>

namespace panelhost {

// Gives one role for each entry of tokens, in the same order, so the caller can match them by
// index. The answer depends on what the host has recorded so far; the same token can change from a
// source variable to a driver after an update.
std::vector<TokenRole> token_roles(const GaugeModel& model, const HostServices& host, const std::vector<std::int32_t>& tokens)
{
    const std::vector<HostServices::Lookup>& lookups = host.callback_lookups();
    const std::vector<int> needles = model.needles();
    const std::vector<std::int32_t>& initialized = host.initialized_tokens();
    std::vector<TokenRole> roles;
    for (std::int32_t token : tokens) {
        TokenRole role;
        role.token = token;
        std::string by_lookup, by_source;
        int unused_sources = 0, sources = 0, unknown_sources = 0;
        for (int i : needles) {
            const std::string& name = model.elements[i].name;
            const bool is_source = model.elements[i].needle_element()->source_var.token == token;
            // Asks about lookups of whichever token by this needle, not just the current one: one
            // lookup is enough to stop source_var from counting as what drives it.
            const bool looks_anything_up = std::any_of(lookups.begin(), lookups.end(), [i](const HostServices::Lookup& l) { return l.needle == i; });
            // A lookup is tested first, so a needle that looks up its own source token is listed
            // once, under lookup_var.
            if (std::any_of(lookups.begin(), lookups.end(), [&](const HostServices::Lookup& l) { return l.needle == i && l.token == token; }))
                by_lookup += (by_lookup.empty() ? "" : ", ") + name;
            else if (is_source && !looks_anything_up && host.needle(i).updated)
                by_source += (by_source.empty() ? "" : ", ") + name;
            // These counts only choose the wording when the token turns out to drive nothing.
            if (is_source) {
                ++sources;
                if (looks_anything_up) ++unused_sources;
                if (!host.needle(i).updated) ++unknown_sources;
            }
        }
        // Driving one needle outweighs being the idle source of another. With elem1 by lookup and
        // elem2 by source the text is "drives elem1 (lookup_var), elem2 (source_var)".
        if (!by_lookup.empty() || !by_source.empty()) {
            role.moves_needle = true;
            role.text = "drives ";
            if (!by_lookup.empty()) role.text += by_lookup + " (lookup_var)";
            if (!by_lookup.empty() && !by_source.empty()) role.text += ", ";
            if (!by_source.empty()) role.text += by_source + " (source_var)";
        } else if (unknown_sources > 0) {
            role.text = sources > 1 ? "the needles' source variable" : "a needle's source variable";
        } else if (unused_sources > 0) {
            // Reached only when each needle with this source has been updated and has looked
            // something up, so the claim holds for all of them.
            role.text = sources > 1 ? "the needles' source variable, unused by the callbacks"
                                    : "a needle's source variable, unused by its callback";
        } else if (std::find(initialized.begin(), initialized.end(), token) != initialized.end()) {
            role.text = "read at initialize only";
        } else {
            role.text = "read by the module";
        }
        roles.push_back(role);
    }
    return roles;
}

}  // namespace panelhost
