// session.cpp - loading, validating and driving one module.
#include "run/session.h"

#include <windows.h>

#include <algorithm>
#include <set>
#include <vector>

#include "guard/exit_redirects.h"
#include "guard/guard.h"
#include "guard/own_threads.h"
#include "module/bitmaps.h"
#include "module/entry_routines.h"

namespace panelhost {

namespace {

// The threads of this process other than the host's own (the caller's); the watchdog's among
// them, so the caller compares two of these lists.
std::vector<unsigned long> module_threads() { return other_threads_of_this_process(); }

}  // namespace

Outcome Session::open(const std::string& path)
{
    try {
        module_ = std::make_unique<ModuleImage>(path);
    } catch (const ModuleError& e) {
        return Outcome::refusal(e.what());
    }
    unsigned long error = 0;
    ModuleImage* m = module_.get();
    threads_before_ = module_threads();
    // Module code that tries to end the process (exit, _amsg_exit, ExitProcess ...) ends its
    // call instead, from its start-up code on.
    const ModuleImage::ImportRedirects exits = guard_exit_replacements();
    Outcome loaded = guarded("DllMain (load)", [m, &error, &exits] { error = m->load_library(exits); });
    if (!loaded.succeeded()) return loaded;
    if (error) return Outcome::refusal(loader_error(error));
    try {
        module_->read_image();
        guard_set_image(module_->base(), module_->image_size());
        {
            const HostTask task("validating the module");
            model_ = validate_module(*module_);
        }
        // The host's own work is bounded before any of it is done: the pixels of every element's
        // bitmap together, from the headers alone.
        std::uint64_t pixels = 0;
        for (const ElementInfo& e : model_.elements) {
            int width = 0, height = 0;
            if (bitmap_size(*module_, e.header->resource_id, width, height)) pixels += std::uint64_t(width) * std::uint64_t(height);
        }
        if (pixels > max_total_bitmap_pixels)
            throw ModuleError("the elements' bitmaps hold " + std::to_string(pixels) + " pixels, more than " +
                              std::to_string(max_total_bitmap_pixels) + " (" + std::to_string(model_.elements.size()) +
                              " elements)");
        // Every bitmap is checked before any routine runs (each resource once); install loads them
        // again.
        const HostTask task("checking the module's bitmaps");
        std::set<std::uint32_t> checked;
        for (const ElementInfo& e : model_.elements) {
            if (!checked.insert(e.header->resource_id).second) continue;
            try {
                load_bitmap(*module_, e.header->resource_id);
            } catch (const ModuleError& bad) {
                throw ModuleError(e.name + ": " + bad.what());
            }
        }
    } catch (const ModuleError& e) {
        return Outcome::refusal(e.what());
    }
    host_ = std::make_unique<HostServices>(*module_, model_);
    host_->attach();
    return {};
}

Outcome Session::run(const RunPlan& plan)
{
    if (Outcome o = start(plan); !o.succeeded()) return o;
    std::size_t next = 0;
    for (int u = 0; u < plan.updates; ++u) {
        for (; next < plan.script.size() && plan.script[next].update <= u; ++next)
            set_variable(plan.script[next].token, plan.script[next].value);
        if (Outcome o = step(plan.phase); !o.succeeded()) return o;
        if (plan.after_update) plan.after_update(u);
    }
    return finish_run();
}

Outcome Session::start(const RunPlan& plan)
{
    HostServices& h = *host_;
    updates_ = 0;
    for (const VariableSetting& s : plan.initial) h.set_variable(s.token, s.value);
    if (Outcome o = h.call_module_init(); !o.succeeded()) return o;
    if (Outcome o = h.call(LifecycleRoutine::query); !o.succeeded()) return o;
    if (Outcome o = h.call(LifecycleRoutine::install, plan.install_argument); !o.succeeded()) return o;
    return h.call(LifecycleRoutine::initialize);
}

void Session::set_variable(std::int32_t token, double value) { host_->set_variable(token, value); }

Outcome Session::step(std::uint32_t phase)
{
    HostServices& h = *host_;
    const int u = updates_++;
    if (Outcome o = h.call(LifecycleRoutine::update, 0, u); !o.succeeded()) return o;
    if (Outcome o = h.call(LifecycleRoutine::generate, phase, u); !o.succeeded()) return o;
    return h.call(LifecycleRoutine::draw, 0, u);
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
    // This session's own records: another session open beside it holds its own.
    if (host_->image_records() != 0) return std::to_string(host_->image_records()) + " image records are still held";
    return "";
}

Outcome Session::close()
{
    host_.reset();
    if (!module_) return {};
    guard_set_image(0, 0);
    ModuleImage* m = module_.get();
    const auto base = reinterpret_cast<LPCSTR>(m->base());
    if (Outcome o = guarded(m->has_tls_callbacks() ? tls_unload_routine : "DllMain (unload)", [m] { m->unload(); }); !o.succeeded()) return o;
    // A thread the module started and left running would run code that is no longer there: it
    // is stopped where it stands, and the run ends as a fault of the module.
    std::vector<unsigned long> left;
    for (int tries = 0; tries < 20; ++tries) {  // a thread on its way out takes a moment to go
        left.clear();
        for (unsigned long id : module_threads())
            if (std::find(threads_before_.begin(), threads_before_.end(), id) == threads_before_.end()) left.push_back(id);
        if (left.empty()) break;
        Sleep(5);
    }
    if (!left.empty()) {
        for (unsigned long id : left)
            if (HANDLE t = OpenThread(THREAD_SUSPEND_RESUME, FALSE, id)) {
                SuspendThread(t);
                CloseHandle(t);
            }
        return Outcome{Outcome::fault, 3, "a thread of the module (" + std::to_string(left.size()) +
                                              " in all) is still running after FreeLibrary"};
    }
    // A module that took a reference to itself stays mapped, and its detach code would run
    // unguarded when panelhost ends.
    HMODULE still = nullptr;
    if (base && GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   base, &still))
        return Outcome::refusal("the module is still loaded after FreeLibrary (it holds a reference to itself)");
    return {};
}

}  // namespace panelhost
