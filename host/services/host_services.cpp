// host_services.cpp - the services table, its stdcall entries, and what each service does.
#include "services/host_services.h"

#include <algorithm>
#include <cstddef>

#include "base/text.h"
#include "guard/guard.h"
#include "guard/host_output.h"
#include "guard/module_call.h"

#include <cmath>
#include <new>
#include <optional>
#include <cstdio>
#include <utility>

namespace panelhost {

namespace {

// The service entries get only the module's arguments, with no host among them, so they find their
// host here. The last HostServices constructed or made current receives the calls.
HostServices* current_host = nullptr;
// Counts the records of all hosts together; HostServices::image_records counts those of one host.
int live_images = 0;

// "serving element_list_install", for an out-of-memory line.
const char* service_task(int entry)
{
// Turns the service list into case labels that return string literals, so naming the task needs no
// memory even when memory has run out.
#define PANELHOST_SERVICE_TASK(number, name) \
    case number: return "serving " #name;
    switch (entry) {
        PANELHOST_SERVICES(PANELHOST_SERVICE_TASK)
    default: return "serving a panel service";
    }
#undef PANELHOST_SERVICE_TASK
}

// Runs a service's implementation. Nothing with a destructor is alive in this frame when it
// jumps back to the guard: a refused call never returns into the module (a stdcall callee
// cannot know how many arguments to pop when it does not know the call).
template <class F>
ServiceResult serve(int entry, F&& implementation)
{
    // Declared outside the inner block because it must outlive it: the block's end destroys the
    // output guard, the task and the Outcome, and only then may the jump happen.
    bool refused = false;
    {
        const GuardHostOutput output;  // the trace writes to the host's streams
        HostServices* host = current_host;
        if (!host) {
            guard_set_pending(Outcome::refusal("panel service entry " + std::to_string(entry) + " called with no host attached"));
            refused = true;
        } else {
            // Counted before the implementation runs, so a refused call still counts as a service
            // call when invoke compares totals.
            host->count(entry);
            Outcome result;
            try {
                const HostTask task(service_task(entry));
                result = implementation(*host);
            } catch (const std::bad_alloc&) {
                host_out_of_memory();  // the host's failure, not the module's
            } catch (const std::exception& e) {
                // An exception must not unwind through the module's frames, so it becomes a
                // refusal and leaves by the same route as any other.
                result = Outcome::refusal(e.what());
            }
            if (!result.succeeded()) {
                guard_set_pending(std::move(result));
                refused = true;
            }
        }
    }
    // The jump runs no destructors, so this has to stay below the closing brace of the block. The
    // refusal itself already sits with the guard as the pending outcome.
    if (refused) guard_jump();
    return 0;
}

// The stdcall entry of one service: the module's arguments, passed on to the HostServices member
// that implements it. Its prototype is the PanelServices field's own, so the table cannot call
// a service with the wrong arguments.
template <int Entry, auto Member, class Field>
struct ServiceEntry;

// Matches the field's function pointer type to recover its argument list, which gives call the
// same parameters and calling convention as the table field. A member that cannot take those
// arguments fails to compile.
template <int Entry, auto Member, class... Args>
struct ServiceEntry<Entry, Member, ServiceResult(GAUGE_CALL*)(Args...)> {
    static ServiceResult GAUGE_CALL call(Args... args)
    {
        return serve(Entry, [&](HostServices& h) { return (h.*Member)(args...); });
    }
};

// Ties the numbers in the service list to the layout of PanelServices, at four bytes an entry:
// entry 3 must lie at offset 12. A field moved or inserted without renumbering stops the build
// instead of sending calls to the wrong service.
#define PANELHOST_CHECK_ENTRY(entry, name) \
    static_assert(offsetof(PanelServices, name) == (entry) * 4, #name " is entry " #entry);
PANELHOST_SERVICES(PANELHOST_CHECK_ENTRY)
#undef PANELHOST_CHECK_ENTRY

// Every entry this host does not offer. The trap cannot return: it does not know how many
// arguments the module pushed, so it ends the guarded call instead.
template <int N>
ServiceResult __cdecl trap()
{
    // The entry number is a template argument, so each slot has a function of its own and the
    // refusal can say which entry was called.
    return serve(N, [](HostServices& h) { return h.unknown_entry(N); });
}

// Expands to one assignment per index, t[0] = trap<0>, t[1] = trap<1> and so on, to the end of the
// table.
template <int... N>
void fill_traps(std::array<void*, panel_services_table_entries>& t, std::integer_sequence<int, N...>)
{
    ((t[N] = reinterpret_cast<void*>(&trap<N>)), ...);
}

}  // namespace

// Constructor and destructor keep live_images in step, so a record that is freed early or by
// unique_ptr is counted out without further code.
ImageRecord::ImageRecord() { ++live_images; }
ImageRecord::~ImageRecord() { --live_images; }
int live_image_records() { return live_images; }

HostServices::HostServices(ModuleImage& module, GaugeModel& model) : module_(module), model_(model)
{
    // Traps go into every slot first and the offered services then overwrite theirs. The other way
    // round, the traps would wipe out the services.
    fill_traps(table_, std::make_integer_sequence<int, panel_services_table_entries>{});
#define PANELHOST_FILL_SERVICE(entry, name) \
    table_[entry] = reinterpret_cast<void*>(&ServiceEntry<entry, &HostServices::name, decltype(PanelServices::name)>::call);
    PANELHOST_SERVICES(PANELHOST_FILL_SERVICE)
#undef PANELHOST_FILL_SERVICE
    images_.resize(model_.elements.size());
    // Both vectors have a slot for each element and are indexed by ElementInfo::index; slots of
    // elements that are not needles stay unused in needles_.
    needles_.resize(model_.elements.size());
    // Gives each needle the angle of value 0, so a plot before its first update already has a
    // direction to draw.
    for (const ElementInfo& e : model_.elements)
        if (e.needle()) needles_[e.index].angle = e.scale.angle_of(0.0);
    // With two hosts open the newer one takes over the calls; use make_current before driving the
    // older one again.
    current_host = this;
}

// Releasing the images writes to the module's elements, so the host must be destroyed while the
// module is still loaded; Session::close resets it before unloading. Another host that has become
// current in the meantime is left in place.
HostServices::~HostServices()
{
    release_images();
    if (current_host == this) current_host = nullptr;
}

// From here on the module reaches the services through this host's table, so the host has to
// outlive the calls the module makes.
void HostServices::attach() { model_.imports->panel_services.table = table(); }

// Needed when several hosts exist: the entries look at the one current_host, not at which module
// is calling.
void HostServices::make_current() { current_host = this; }

int HostServices::image_records() const
{
    int held = 0;
    for (const auto& r : images_) held += r ? 1 : 0;
    return held;
}

std::uint64_t HostServices::total_service_calls() const
{
    std::uint64_t n = 0;
    for (std::uint64_t c : counts_) n += c;
    return n;
}

// One token per recorded variable, so two variables with the same token give it twice.
std::vector<std::int32_t> HostServices::own_variable_tokens() const
{
    std::vector<std::int32_t> tokens;
    for (const auto& [variable, token] : own_variables_) tokens.push_back(token);
    return tokens;
}

// Puts the calls in progress in front of the text, for example "element_list_update ->
// elem1.update_callback -> lookup_var(...)" after the label of the lifecycle routine. Callers test
// trace first to avoid building the text for nothing.
void HostServices::line(const std::string& text)
{
    if (!trace) return;
    std::string out;
    for (const std::string& p : path_) out += p + " -> ";
    trace(out + text);
}

Outcome HostServices::invoke(const std::string& label, const std::function<void()>& call)
{
    // Depth and call total are taken before the module runs: the first restores path_ whatever
    // happened inside, the second shows whether the routine used the host at all.
    const std::size_t depth = path_.size();
    const std::uint64_t before = total_service_calls();
    path_.push_back(label);
    // The guard names the call by this entry of path_, which stays in place until it returns.
    Outcome out = guarded(path_.back().c_str(), call);
    path_.resize(depth);  // also after a jump back past inner calls
    // A routine that made service calls has left lines of its own in the trace; this one keeps a
    // silent routine visible too.
    if (out.succeeded() && total_service_calls() == before && trace) line(label + " (no service calls)");
    return out;
}

Outcome HostServices::call(LifecycleRoutine routine, std::uint32_t argument, int round)
{
    GaugeHeader* h = model_.header;
    const LifecycleRoutineInfo& info = routine_info(routine);
    std::string label = info.name;
    // A negative round means the call is not part of a numbered update; round 3 adds "#3" to the
    // label.
    if (round >= 0) label += "#" + std::to_string(round);
    if (info.argument) label += std::string("(") + info.argument + "=" + std::to_string(argument) + ")";
    // Only install and generate are passed the argument. For the other routines it is ignored, and
    // it shows in the label only when the routine's info names an argument.
    switch (routine) {
    case LifecycleRoutine::install: return invoke(label, [h, argument] { call_module(h->install, argument); });
    case LifecycleRoutine::generate: return invoke(label, [h, argument] { call_module(h->generate, argument); });
    default: {
        const auto r = reinterpret_cast<GaugeRoutine>(const_cast<void*>(routine_address(*h, routine)));
        return invoke(label, [r] { call_module(r); });
    }
    }
}

Outcome HostServices::call_module_init()
{
    // A module without this routine is accepted: null counts as success, and nothing is called or
    // traced.
    GaugeRoutine r = model_.linkage->module_init;
    if (!r) return {};
    return invoke("module_init", [r] { call_module(r); });
}

Outcome HostServices::call_module_deinit()
{
    // Null is accepted here as well, so Session::finish_run goes straight on to its check for
    // leftovers.
    GaugeRoutine r = model_.linkage->module_deinit;
    if (!r) return {};
    return invoke("module_deinit", [r] { call_module(r); });
}

// Calls one needle's callback on its own, outside element_list_update. It neither refreshes
// source_var from the store nor touches the needle's state, and it does not set calling_needle_,
// so the caller must put the input value in place. Use result only when the outcome succeeded.
Outcome HostServices::call_needle(int element, double& result)
{
    NeedleElement* n = model_.elements[element].needle_element();
    return guarded(model_.elements[element].callback_routine.c_str(),
                   [n, &result] { result = call_module(n->update_callback, &n->source_var); });
}

// Names an address for traces and refusals, trying the known objects before falling back to a
// module offset or "foreign". The pointer may be anything the module passed, so it is only
// compared here, not read through.
std::string HostServices::describe(const void* p) const
{
    if (!p) return "null";
    const int e = model_.element_at(p);
    if (e >= 0) return model_.elements[e].name;
    const int s = model_.needle_with_source_var(p);
    if (s >= 0)
        return "source_var of " + model_.elements[s].name + " (token=" +
               std::to_string(model_.elements[s].needle_element()->source_var.token) + ")";
    if (p == model_.header) return "gauge_header";
    if (mouse_ptr_ && p == mouse_ptr_) return "mouse_list";
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    for (std::size_t i = 0; i < images_.size(); ++i) {
        const auto b = reinterpret_cast<std::uintptr_t>(images_[i].get());
        // Also matches addresses inside a record, because modules may pass such pointers: four
        // bytes into the record of elem0 reads "image_record(elem0)+4".
        if (b && a >= b && a < b + sizeof(ImageRecord)) {
            const std::string base = "image_record(" + model_.elements[i].name + ")";
            return a == b ? base : base + "+" + std::to_string(a - b);
        }
    }
    const auto own = own_variables_.find(p);
    if (own != own_variables_.end()) return "var token=" + std::to_string(own->second) + " (own)";
    if (module_.contains(p)) return "module+" + hex(module_.rva(p));
    return "foreign " + hex(static_cast<std::uint32_t>(a), 8);
}

Outcome HostServices::refuse(const std::string& what) const
{
    // The routine name is an empty string when there is none to report, and the suffix is then
    // left out.
    const char* routine = guard_current_routine();
    return Outcome::refusal(what + (*routine ? std::string(" (called from ") + routine + ")" : std::string()));
}

// Shared entry check of the element_list services. The updating_ test keeps a needle callback from
// installing, killing or updating the tree while element_list_update is still walking it.
Outcome HostServices::check_root(const char* service, ElementHeader* root) const
{
    if (updating_) return refuse(std::string(service) + " called while element_list_update is running");
    if (root != model_.root)
        return refuse(std::string(service) + " called with " + describe(root) + ", not the root element elem0");
    return {};
}

Outcome HostServices::unknown_entry(int entry)
{
    return refuse("module called panel service entry " + std::to_string(entry) +
                  ", which this host does not offer");
}

// Checks the root and changes nothing, so it may come before or after install.
Outcome HostServices::element_list_query(ElementHeader* root)
{
    if (trace) line("element_list_query(root=" + describe(root) + ")");
    return check_root("element_list_query", root);
}

Outcome HostServices::element_list_install(ElementHeader* root, std::uint32_t argument)
{
    if (trace) line("element_list_install(root=" + describe(root) + ", arg=" + std::to_string(argument) + ")");
    if (Outcome o = check_root("element_list_install", root); !o.succeeded()) return o;
    if (installed_) return refuse("element_list_install called again before element_list_kill");
    const GuardHostWork work;  // bounded before the module ran: not the module's time
    for (const ElementInfo& e : model_.elements) {
        // The record is filled while still owned locally and reaches images_ only once its bitmap
        // has loaded, so images_ never holds a half-made record.
        auto record = std::make_unique<ImageRecord>();
        record->element = static_cast<std::uint32_t>(e.index);
        try {
            record->bitmap = load_bitmap(module_, e.header->resource_id);
        } catch (const ModuleError& error) {
            // Drops the records of earlier elements too. If the third bitmap fails, the first two
            // go with it, and installed_ stays false.
            release_images();
            return Outcome::refusal(e.name + ": " + error.what());
        } catch (const std::bad_alloc&) {
            release_images();  // room for the system to end the run in
            throw;
        }
        images_[e.index] = std::move(record);
        if (!e.needle()) {
            // The module gets a plain pointer; images_ keeps ownership, and release_images takes
            // the pointer back before freeing the record.
            e.image_element()->image = images_[e.index].get();
        } else {
            // The entries' angle fields are the host's: each entry's own direction about the
            // pivot, in degrees clockwise from 12 o'clock, 0 up to 360.
            // The module may have changed the table's pointer or size since it was checked: write
            // only into the table that was checked.
            NeedleElement* n = e.needle_element();
            const std::vector<double>& angles = e.scale.entry_angles();
            // The size is compared before the memory is tested, and both come before the first
            // write. A table of 5 entries when checked that now claims 6 is refused, even if its
            // memory is writable.
            if (n->scale_table_size != angles.size() ||
                !module_.writable(n->scale_table, sizeof(NonlinearityEntry) * angles.size())) {
                release_images();
                return refuse(e.name + " scale table changed after the module was checked (now " +
                              std::to_string(n->scale_table_size) + " entries at " + describe(n->scale_table) + ")");
            }
            for (std::size_t i = 0; i < angles.size(); ++i) n->scale_table[i].angle = angles[i];
        }
    }
    // Set only after the whole loop, so the later services can rely on every element having a
    // record.
    installed_ = true;
    return {};
}

Outcome HostServices::element_list_initialize(ElementHeader* root)
{
    if (trace) line("element_list_initialize(root=" + describe(root) + ")");
    if (Outcome o = check_root("element_list_initialize", root); !o.succeeded()) return o;
    // Install has to come first, and after a kill both steps are needed again because kill clears
    // both flags.
    if (!installed_) return refuse("element_list_initialize called before element_list_install");
    initialized_ = true;
    return {};
}

Outcome HostServices::element_list_update(ElementHeader* root)
{
    if (trace) line("element_list_update(root=" + describe(root) + ")");
    if (Outcome o = check_root("element_list_update", root); !o.succeeded()) return o;
    if (!installed_) return refuse("element_list_update called before element_list_install");
    if (!initialized_) return refuse("element_list_update called before element_list_initialize");
    if (trace) path_.push_back("element_list_update");
    // Covers the callbacks below: the element_list and mouse_list services refuse while it is set,
    // whereas initialize_var and lookup_var stay available to them.
    updating_ = true;
    Outcome out;
    for (const ElementInfo& e : model_.elements) {
        if (!e.needle()) continue;
        NeedleElement* n = e.needle_element();
        // Refreshed from the store before each callback, so whatever the callback wrote into its
        // source_var last time is overwritten.
        n->source_var.value = variable(n->source_var.token);
        // Kept for the trace line, since the callback receives the address of source_var and may
        // change the value.
        const double given = n->source_var.value;
        double result = 0.0;
        if (trace) path_.push_back(e.name + ".update_callback");
        // Tells lookup_var which needle is asking. It goes back to -1 right after the call, failed
        // or not, so later lookups are not credited to this needle.
        calling_needle_ = e.index;
        out = guarded(e.callback_routine.c_str(), [n, &result] { result = call_module(n->update_callback, &n->source_var); });
        calling_needle_ = -1;
        if (trace) path_.pop_back();
        // Leaves the loop rather than the function, so updating_ and path_ are still restored
        // below. Needles already done keep their new state; this one and those after it keep the
        // old.
        if (!out.succeeded()) break;
        NeedleState& state = needles_[e.index];
        state.value = result;
        // The callback's result is a scale value; the needle's scale turns it into the angle that
        // plot uses later.
        state.angle = e.scale.angle_of(result);
        state.updated = true;
        if (trace) line(e.name + ".update_callback(" + describe(&n->source_var) + ", value=" + format_double(given) +
             ") = " + format_double(result) + ", angle " + format_fixed(state.angle, 2));
    }
    updating_ = false;
    if (trace) path_.pop_back();
    return out;
}

// Checks the order of calls and traces the phase, which has no other effect here.
Outcome HostServices::element_list_generate(ElementHeader* root, std::uint32_t phase)
{
    if (trace) line("element_list_generate(root=" + describe(root) + ", phase=" + std::to_string(phase) + ")");
    if (Outcome o = check_root("element_list_generate", root); !o.succeeded()) return o;
    if (!installed_) return refuse("element_list_generate called before element_list_install");
    return {};
}

Outcome HostServices::element_list_plot(ElementHeader* root)
{
    if (trace) line("element_list_plot(root=" + describe(root) + ")");
    if (Outcome o = check_root("element_list_plot", root); !o.succeeded()) return o;
    if (!installed_) return refuse("element_list_plot called before element_list_install");
    // Without a draw function the call is still checked and succeeds, so a run that needs no
    // picture goes through the same steps.
    if (!draw) return {};
    const GuardHostWork work;  // a frame of a size bounded before the module ran
    std::vector<PlacedElement> placed;
    for (const ElementInfo& e : model_.elements) {
        PlacedElement p;
        // A borrowed pointer into images_, valid during the draw call below; a draw function that
        // keeps it would lose the bitmap at kill. The installed_ test above ensures the record
        // exists.
        p.bitmap = &images_[e.index]->bitmap.bitmap;
        p.position_x = e.header->position.x;
        p.position_y = e.header->position.y;
        p.offset_x = e.header->image_offset.x;
        p.offset_y = e.header->image_offset.y;
        p.rotated = e.needle();
        // For an element that is not a needle the angle is a fixed 90.0 and rotated is false; a
        // needle uses the angle from its last update, or that of value 0 before the first.
        p.angle_degrees = e.needle() ? needles_[e.index].angle : 90.0;
        placed.push_back(p);
    }
    draw(placed);
    return {};
}

// Also serves an install that failed halfway, so empty slots are skipped.
void HostServices::release_images()
{
    // Clears the element's pointer only if it still holds the host's record, leaving a value the
    // module put there alone. This must come before the reset below, which makes the addresses
    // stale.
    for (const ElementInfo& e : model_.elements)
        if (!e.needle() && images_[e.index] && e.image_element()->image == images_[e.index].get())
            e.image_element()->image = nullptr;
    for (auto& r : images_) r.reset();
}

Outcome HostServices::element_list_kill(ElementHeader* root)
{
    if (trace) line("element_list_kill(root=" + describe(root) + ")");
    if (Outcome o = check_root("element_list_kill", root); !o.succeeded()) return o;
    if (!installed_) return refuse("element_list_kill called before element_list_install");
    release_images();
    // Both flags drop together, so the gauge may be installed again but must be initialized again
    // before an update.
    installed_ = false;
    initialized_ = false;
    return {};
}

Outcome HostServices::mouse_list_install(MouseRect* list, GaugeHeader* gauge, void* image_plus_4)
{
    if (updating_) return refuse("mouse_list_install called while element_list_update is running");
    // Read the list first, so that the trace can name it.
    std::vector<MouseRect> records;
    try {
        // Each record is checked to lie in the module before it is read, and the end record is
        // copied as well. The end test comes before the limit, so an end record in the last
        // allowed place, index max_mouse_records - 1, is still accepted.
        for (int i = 0;; ++i) {
            const MouseRect* r = module_.record<MouseRect>(list + i, "mouse list (record " + std::to_string(i) + ")");
            records.push_back(*r);
            if (r->rect_type == mouse_rect_end) break;
            if (i + 1 >= max_mouse_records)
                return refuse("mouse list is not ended within " + std::to_string(max_mouse_records) + " records");
        }
    } catch (const ModuleError& e) {
        return refuse(std::string("mouse_list_install: ") + e.what());
    }
    if (mouse_installed_) return refuse("mouse_list_install called again before mouse_list_unregister");
    // Set before the trace line so that describe can call the list "mouse_list". The remaining
    // checks may still refuse, but mouse_installed_ is set only after them, so register cannot go
    // ahead on a refused list.
    mouse_ptr_ = list;
    mouse_records_ = records;
    if (trace) line("mouse_list_install(list=" + describe(list) + ", gauge=" + describe(gauge) + ", image=" + describe(image_plus_4) + ")");
    if (gauge != model_.header) return refuse("mouse_list_install called with " + describe(gauge) + ", not the gauge header");
    if (!installed_) return refuse("mouse_list_install called before element_list_install");
    mouse_installed_ = true;
    return {};
}

Outcome HostServices::mouse_list_register(MouseRect* list, GaugeHeader* gauge)
{
    if (trace) line("mouse_list_register(list=" + describe(list) + ", gauge=" + describe(gauge) + ")");
    if (updating_) return refuse("mouse_list_register called while element_list_update is running");
    if (!mouse_installed_) return refuse("mouse_list_register called before mouse_list_install");
    // The same address is required, not an equal list: the host checked and copied the records
    // found there at install.
    if (list != mouse_ptr_) return refuse("mouse_list_register called with " + describe(list) + ", not the installed mouse list");
    if (gauge != model_.header) return refuse("mouse_list_register called with " + describe(gauge) + ", not the gauge header");
    mouse_registered_ = true;
    return {};
}

Outcome HostServices::mouse_list_unregister(MouseRect* list, GaugeHeader* gauge)
{
    if (trace) line("mouse_list_unregister(list=" + describe(list) + ", gauge=" + describe(gauge) + ")");
    if (updating_) return refuse("mouse_list_unregister called while element_list_update is running");
    if (!mouse_registered_) return refuse("mouse_list_unregister called before mouse_list_register");
    if (list != mouse_ptr_) return refuse("mouse_list_unregister called with " + describe(list) + ", not the registered mouse list");
    // Clears both flags, so the next use has to begin at mouse_list_install again. mouse_ptr_
    // stays, and traces can still name the list.
    mouse_registered_ = false;
    mouse_installed_ = false;
    return {};
}

// A token that was never set reads as 0.0 and is not added to the store.
double HostServices::variable(std::int32_t token) const
{
    const auto found = variables_.find(token);
    return found == variables_.end() ? 0.0 : found->second;
}

Outcome HostServices::check_variable(const char* service, ModuleVariable* variable) const
{
    if (!variable) return refuse(std::string(service) + " called with null");
    // The whole structure must lie in the module and be writable, because both callers store a
    // value in it. A pointer to its last bytes alone is refused.
    if (!module_.contains(variable, sizeof(ModuleVariable)) || !module_.writable(variable, sizeof(ModuleVariable)))
        return refuse(std::string(service) + " called with " + describe(variable) +
                      ", not a writable ModuleVariable of the module");
    return {};
}

Outcome HostServices::initialize_var(ModuleVariable* variable)
{
    if (Outcome o = check_variable("initialize_var", variable); !o.succeeded()) return o;
    // Only variables that are neither a needle's source_var nor part of an element count as the
    // module's own; the model already knows the others.
    if (model_.needle_with_source_var(variable) < 0 && model_.element_at(variable) < 0)
        own_variables_[variable] = variable->token;
    // Keeps each token once, in order of first use. token_roles reads this list for "read at
    // initialize only".
    if (std::find(initialized_tokens_.begin(), initialized_tokens_.end(), variable->token) == initialized_tokens_.end())
        initialized_tokens_.push_back(variable->token);
    // The parameter hides the method of the same name, hence this->.
    variable->value = this->variable(variable->token);
    if (trace) line("initialize_var(" + describe(variable) + ") value=" + format_double(variable->value));
    return {};
}

Outcome HostServices::lookup_var(ModuleVariable* variable)
{
    if (Outcome o = check_variable("lookup_var", variable); !o.succeeded()) return o;
    // Recorded whether traced or not: the tokens read feed check, the unread-token refusal and
    // the view's sliders. A callback looks up the same variable again and again, so the last
    // one seen is skipped cheaply. Its token is read again each time: the module may change it.
    if ((variable != last_own_ || own_variables_[variable] != variable->token) &&
        model_.needle_with_source_var(variable) < 0 && model_.element_at(variable) < 0) {
        own_variables_[variable] = variable->token;
        last_own_ = variable;
    }
    // Lookups made outside a needle callback still fill the variable but are not credited to a
    // needle.
    if (calling_needle_ >= 0) {
        // A few entries at most (a token per needle): a linear look is cheaper than a map.
        bool seen = false;
        for (const Lookup& l : callback_lookups_) seen = seen || (l.token == variable->token && l.needle == calling_needle_);
        // One entry per pair of token and needle, however many updates run, so the list stops
        // growing once the callbacks have shown which tokens they use.
        if (!seen) callback_lookups_.push_back({variable->token, calling_needle_});
    }
    // Read from the store on each call, so a value set between two updates is seen by the next
    // lookup.
    variable->value = this->variable(variable->token);
    if (trace) line("lookup_var(" + describe(variable) + ") value=" + format_double(variable->value));
    return {};
}

}  // namespace panelhost
