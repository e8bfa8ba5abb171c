// run_plan.h - what one lifecycle of a gauge does: its arguments, variables and updates.
//
//   RunPlan plan;
//   plan.initial.push_back({206, 8192.0});    // the store before module_init
//   plan.updates = 8;                        // 8 x (update, generate, draw)
//   session.run(plan);
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "run/script.h"

namespace panelhost {

struct RunPlan {
    std::uint32_t install_argument = 0;
    std::uint32_t phase = 0;
    int updates = 1;
    std::vector<VariableSetting> initial;  // into the store before module_init
    std::vector<ScriptRow> script;         // each row applied just before its update
    std::function<void(int update)> after_update;  // after update, generate and draw of `update`
};

}  // namespace panelhost
