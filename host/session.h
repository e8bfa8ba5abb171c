// session.h - one module under the host: load, validate, attach, drive the lifecycle, unload.
//
//   Session s;
//   Outcome o = s.open(path);          // file checks, LoadLibrary (guarded), image, validation
//   o = s.run(plan);                   // module_init, query, install, initialize,
//                                      // N x (update, generate, draw), kill, module_deinit
//   o = s.close();                     // FreeLibrary (guarded)
// Every step returns an Outcome; a failed one names what is wrong (and the routine that faulted).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "guard.h"
#include "module_image.h"
#include "panel_host.h"
#include "script.h"
#include "validate.h"

struct RunPlan {
    std::uint32_t install_argument = 0;
    std::uint32_t phase = 0;
    int updates = 1;
    std::vector<VariableSetting> initial;  // into the store before module_init
    std::vector<ScriptRow> script;         // each row applied just before its update
    std::function<void(int update)> after_update;  // after update, generate and draw of `update`
    bool stop_after_initialize = false;     // leave the gauge installed and initialised
};

class Session {
public:
    Outcome open(const std::string& path);
    Outcome run(const RunPlan& plan);
    // Kill and module_deinit for a run that stopped after initialize.
    Outcome finish_run();
    Outcome close();

    ModuleImage& module() { return *module_; }
    GaugeModel& model() { return model_; }
    PanelHost& host() { return *host_; }
    // After a run: what the gauge left behind (images, mouse list), or "".
    std::string leftovers() const;

private:
    std::unique_ptr<ModuleImage> module_;
    GaugeModel model_;
    std::unique_ptr<PanelHost> host_;
};
