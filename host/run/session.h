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

#include "guard/guard.h"
#include "module/module_image.h"
#include "services/panel_host.h"
#include "run/run_plan.h"
#include "model/validate.h"

namespace panelhost {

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
    std::vector<unsigned long> threads_before_;  // the process's threads before the module was loaded
};

}  // namespace panelhost
