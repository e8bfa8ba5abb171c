// session.cpp - loading, validating and driving one module.
#include "run/session.h"

#include "guard/exit_redirects.h"

namespace panelhost {

Outcome Session::open(const std::string& path)
{
    try {
        module_ = std::make_unique<ModuleImage>(path);
    } catch (const ModuleError& e) {
        return Outcome::refusal(e.what());
    }
    unsigned long error = 0;
    ModuleImage* m = module_.get();
    // Module code that tries to end the process (exit, _amsg_exit, ExitProcess ...) ends its
    // call instead, from its start-up code on.
    const ModuleImage::ImportRedirects exits = guard_exit_replacements();
    Outcome loaded = guarded("DllMain (load)", [m, &error, &exits] { error = m->load_library(exits); });
    if (!loaded.succeeded()) return loaded;
    if (error) return Outcome::refusal(loader_error(error));
    try {
        module_->read_image();
        guard_set_image(module_->base(), module_->image_size());
        model_ = validate_module(*module_);
        // Every bitmap is checked before any routine runs; install loads them again.
        for (const ElementInfo& e : model_.elements) {
            try {
                load_bitmap(*module_, e.header->resource_id);
            } catch (const ModuleError& bad) {
                throw ModuleError(e.name + ": " + bad.what());
            }
        }
    } catch (const ModuleError& e) {
        return Outcome::refusal(e.what());
    }
    host_ = std::make_unique<PanelHost>(*module_, model_);
    host_->attach();
    return {};
}

Outcome Session::run(const RunPlan& plan)
{
    PanelHost& h = *host_;
    for (const VariableSetting& s : plan.initial) h.variables[s.token] = s.value;
    if (Outcome o = h.call_module_init(); !o.succeeded()) return o;
    if (Outcome o = h.call(LifecycleRoutine::query); !o.succeeded()) return o;
    if (Outcome o = h.call(LifecycleRoutine::install, plan.install_argument); !o.succeeded()) return o;
    if (Outcome o = h.call(LifecycleRoutine::initialize); !o.succeeded()) return o;
    if (plan.stop_after_initialize) return {};
    std::size_t next = 0;
    for (int u = 0; u < plan.updates; ++u) {
        while (next < plan.script.size() && plan.script[next].update <= u) {
            h.variables[plan.script[next].token] = plan.script[next].value;
            ++next;
        }
        if (Outcome o = h.call(LifecycleRoutine::update, 0, u); !o.succeeded()) return o;
        if (Outcome o = h.call(LifecycleRoutine::generate, plan.phase, u); !o.succeeded()) return o;
        if (Outcome o = h.call(LifecycleRoutine::draw, 0, u); !o.succeeded()) return o;
        if (plan.after_update) plan.after_update(u);
    }
    return finish_run();
}

Outcome Session::finish_run()
{
    if (Outcome o = host_->call(LifecycleRoutine::kill); !o.succeeded()) return o;
    if (Outcome o = host_->call_module_deinit(); !o.succeeded()) return o;
    const std::string left = leftovers();
    if (!left.empty()) return Outcome::refusal("after kill " + left);
    return {};
}

std::string Session::leftovers() const
{
    if (host_->installed()) return "the element tree is still installed (element_list_kill was not called)";
    if (host_->mouse_list_registered()) return "the mouse list is still registered (mouse_list_unregister was not called)";
    if (live_image_records() != 0) return std::to_string(live_image_records()) + " image records are still held";
    return "";
}

Outcome Session::close()
{
    host_.reset();
    if (!module_) return {};
    guard_set_image(0, 0);
    ModuleImage* m = module_.get();
    const auto base = reinterpret_cast<LPCSTR>(m->base());
    if (Outcome o = guarded("DllMain (unload)", [m] { m->unload(); }); !o.succeeded()) return o;
    // A module that took a reference to itself stays mapped, and its detach code would run
    // unguarded when panelhost ends.
    HMODULE still = nullptr;
    if (base && GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   base, &still))
        return Outcome::refusal("the module is still loaded after FreeLibrary (it holds a reference to itself)");
    return {};
}

}  // namespace panelhost
