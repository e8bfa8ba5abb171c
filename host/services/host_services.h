// host_services.h - the host side of the gauge interface: the services table and its effects.
//
// One HostServices serves one loaded module at a time (the services are plain stdcall routines
// and find the host through a global). The module reaches it only through the table written
// into its ImportTable: the twelve services below, at their entry numbers; every other entry of
// the 128-entry table is a trap that names the entry and ends the run.
//
// Effects, in the order a gauge uses them:
//   element_list_query       looks over the tree (nothing to build)
//   element_list_install     loads every element's bitmap into an image record owned by the
//                            host, stores the background's record in its `image` field, and
//                            writes each scale entry's angle
//   mouse_list_install/register/unregister   take up, keep and give up the mouse list
//   initialize_var, lookup_var               fill a variable's `value` from the store
//   element_list_initialize  readies the needles for updates
//   element_list_update      for each needle in tree order: refresh source_var from the store,
//                            call update_callback(&source_var), turn the value into an angle
//   element_list_generate    nothing to generate; the phase is recorded
//   element_list_plot        hands the placed elements, in drawing order, to the drawing hook
//   element_list_kill        releases every image record
// A call out of order (an update before install, a second install, a call re-entered from a
// needle callback, a foreign root) is refused with a message rather than served.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gauge_frame.h"
#include "guard/guard.h"
#include "model/gauge_model.h"
#include "model/gauge_routines.h"
#include "module/bitmaps.h"
#include "module/module_image.h"
#include "render/placement.h"
#include "services/service_table.h"

namespace panelhost {

constexpr int panel_services_table_entries = 128;

// The host's record of one element's image. The gauge gets its address (and, through the frame,
// the address 4 bytes into it); it never reads it.
struct ImageRecord {
    std::uint32_t tag = 0x474D4948;  // "HIMG"
    std::uint32_t element = 0;       // the element's tree index: what lies 4 bytes in
    LoadedBitmap bitmap;
    ImageRecord();
    ~ImageRecord();
    ImageRecord(const ImageRecord&) = delete;
    ImageRecord& operator=(const ImageRecord&) = delete;
};
// Image records alive in this process; 0 again after element_list_kill.
int live_image_records();

struct NeedleState {
    double value = 0.0;    // last value from update_callback
    double angle = 0.0;    // degrees clockwise from 12 o'clock
    bool updated = false;
};

class HostServices {
public:
    HostServices(ModuleImage& module, GaugeModel& model);
    ~HostServices();
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    // Writes the services table's address into the module's ImportTable.
    void attach();
    // The services serve one host at a time: the newest, or the one made current again (the
    // benchmarks time a module and the baseline module open side by side, in turns).
    void make_current();
    PanelServices* table() { return reinterpret_cast<PanelServices*>(table_.data()); }

    // Runs module code under the guard. `label` names it in the trace and in messages.
    Outcome invoke(const std::string& label, const std::function<void()>& call);
    // One routine of the gauge header; install and generate take `argument`. `round` numbers
    // the update, generate and draw calls in the trace ("update#0"); -1 none.
    Outcome call(LifecycleRoutine routine, std::uint32_t argument = 0, int round = -1);
    Outcome call_module_init();
    Outcome call_module_deinit();
    // Calls a needle's update_callback directly with its source_var, as element_list_update
    // does but without refreshing the record; for the benchmarks.
    Outcome call_needle(int element, double& result);

    // One line per service call and needle callback, or null for none.
    std::function<void(const std::string&)> trace;
    // Given the placed elements at every element_list_plot; null draws nothing.
    std::function<void(const std::vector<PlacedElement>&)> draw;

    // The host variable store, by token: what initialize_var, lookup_var and element_list_update
    // hand the module. A token never set reads 0.
    void set_variable(std::int32_t token, double value) { variables_[token] = value; }
    double variable(std::int32_t token) const;
    const std::map<std::int32_t, double>& variables() const { return variables_; }

    const NeedleState& needle(int element) const { return needles_[element]; }
    const std::vector<MouseRect>& mouse_list() const { return mouse_records_; }
    bool mouse_list_registered() const { return mouse_registered_; }
    std::uint64_t service_calls(int entry) const { return counts_[entry]; }
    std::uint64_t total_service_calls() const;
    // Tokens of the module's own variables that initialize_var or lookup_var has seen (always
    // recorded, traced or not).
    std::vector<std::int32_t> own_variable_tokens() const;
    // What the module did with each token so far: the needles (element indices) whose
    // update_callback looked it up, and the tokens initialize_var filled (run/token_roles.h).
    struct Lookup {
        std::int32_t token;
        int needle;
    };
    const std::vector<Lookup>& callback_lookups() const { return callback_lookups_; }
    const std::vector<std::int32_t>& initialized_tokens() const { return initialized_tokens_; }
    bool installed() const { return installed_; }
    // Image records this host holds (its own part of live_image_records()).
    int image_records() const;
    ModuleImage& module() { return module_; }
    GaugeModel& model() { return model_; }

    // A pointer of the module, named for the trace: "elem1", "source_var of elem1 (token=7)",
    // "gauge_header", "mouse_list", "image_record(elem0)+4", "var token=206 (own)", "null" ...
    std::string describe(const void* p) const;

    // Service implementations; each returns a refusal instead of throwing.
    Outcome element_list_query(ElementHeader* root);
    Outcome element_list_install(ElementHeader* root, std::uint32_t argument);
    Outcome element_list_initialize(ElementHeader* root);
    Outcome element_list_update(ElementHeader* root);
    Outcome element_list_generate(ElementHeader* root, std::uint32_t phase);
    Outcome element_list_plot(ElementHeader* root);
    Outcome element_list_kill(ElementHeader* root);
    Outcome mouse_list_install(MouseRect* list, GaugeHeader* gauge, void* image_plus_4);
    Outcome mouse_list_register(MouseRect* list, GaugeHeader* gauge);
    Outcome mouse_list_unregister(MouseRect* list, GaugeHeader* gauge);
    Outcome initialize_var(ModuleVariable* variable);
    Outcome lookup_var(ModuleVariable* variable);
    Outcome unknown_entry(int entry);

    void count(int entry) { ++counts_[entry]; }

private:
    Outcome check_root(const char* service, ElementHeader* root) const;
    Outcome refuse(const std::string& what) const;
    Outcome check_variable(const char* service, ModuleVariable* variable) const;
    void line(const std::string& text);
    void release_images();

    ModuleImage& module_;
    GaugeModel& model_;
    std::array<void*, panel_services_table_entries> table_{};
    std::array<std::uint64_t, panel_services_table_entries> counts_{};
    // The calls in progress, outermost first: for the trace, and the routine names handed to the
    // guard (a deque, so that an entry stays in place while calls nest above it).
    std::deque<std::string> path_;
    std::vector<std::unique_ptr<ImageRecord>> images_;  // by element index
    std::vector<NeedleState> needles_;                  // by element index
    std::map<std::int32_t, double> variables_;          // the host variable store
    std::map<const void*, std::int32_t> own_variables_; // the module's own ModuleVariables seen
    const void* last_own_ = nullptr;                    // the last of them lookup_var was given
    int calling_needle_ = -1;                           // the needle whose callback runs, or -1
    std::vector<Lookup> callback_lookups_;              // each (token, needle) once, in first-seen order
    std::vector<std::int32_t> initialized_tokens_;      // each once
    bool installed_ = false;
    bool initialized_ = false;
    bool updating_ = false;
    bool mouse_installed_ = false;
    bool mouse_registered_ = false;
    MouseRect* mouse_ptr_ = nullptr;
    std::vector<MouseRect> mouse_records_;
};

}  // namespace panelhost
