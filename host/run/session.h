// session.h - one module under the host: load, validate, attach, drive the lifecycle, unload.
//
//   Session s;
//   Outcome o = s.open(path);          // file checks, LoadLibrary (guarded), image, validation
//   o = s.run(plan);                   // module_init, query, install, initialize,
//                                      // N x (update, generate, draw), kill, module_deinit
//   o = s.close();                     // FreeLibrary (guarded)
//
// run() is the steps below, in order; a front-end that drives the gauge itself (the view's
// engine, the benchmarks) calls the same steps:
//   o = s.start(plan);                 // the store, module_init, query, install, initialize
//   s.set_variable(206, 8192);         // before the next step
//   o = s.step(plan.phase);            // update, generate, draw (numbered s.updates() - 1)
//   o = s.finish_run();                // kill, module_deinit, nothing left behind
// Every step returns an Outcome; a failed one names what is wrong (and the routine that faulted).
// open() refuses every module that check refuses: everything check reads of the module before
// it runs it (records, bitmaps, version record) is read and checked there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "guard/guard.h"
#include "module/module_image.h"
#include "services/host_services.h"
#include "run/run_plan.h"
#include "model/validate.h"

namespace panelhost {

class Session {
public:
    Outcome open(const std::string& path);
    Outcome run(const RunPlan& plan);

    // The steps of run(). start: the plan's initial variables into the store, then module_init,
    // query, install (with the plan's argument) and initialize.
    Outcome start(const RunPlan& plan);
    // A host variable's value from the next service call on.
    void set_variable(std::int32_t token, double value);
    // One update, generate (with `phase`) and draw.
    Outcome step(std::uint32_t phase);
    // Updates stepped since start.
    int updates() const { return updates_; }
    // Kill and module_deinit; a gauge that left something behind is refused.
    Outcome finish_run();
    Outcome close();

    ModuleImage& module() { return *module_; }
    GaugeModel& model() { return model_; }
    HostServices& host() { return *host_; }
    // After a run: what the gauge left behind (images, mouse list), or "".
    std::string leftovers() const;

private:
    std::unique_ptr<ModuleImage> module_;
    GaugeModel model_;
    std::unique_ptr<HostServices> host_;
    std::vector<unsigned long> threads_before_;  // the process's threads before the module was loaded
    int updates_ = 0;
};

}  // namespace panelhost
