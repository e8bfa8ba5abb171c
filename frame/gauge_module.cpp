// gauge_module.cpp - the frame every gauge module runs: exported records, gauge header, mouse
// list, entry routine and the seven lifecycle routines.
//
// Compiled once into each module, with the gauge's "gauge_identity.h" on the include path.
// Each lifecycle routine only hands the gauge's root element (and, for the mouse services, the
// mouse list and the gauge header) to the matching host service, in a fixed order, reads the
// services table's address anew for every call and examines no result.
#include "gauge_module.h"

#include "gauge_identity.h"

#ifndef GAUGE_MODULE_NAME
#error "GAUGE_MODULE_NAME must name the module (the build sets it)"
#endif

namespace {

constexpr ElementHeader* root_element() { return &gauge_background->header; }

void GAUGE_CALL module_init() {}
void GAUGE_CALL module_deinit() {}

// The gauge's mouse list: one rectangle opened and closed, then the end record.
constinit MouseRect gauge_mouse_list[3] = {
    {mouse_rect_open, {0, 0, 0, 0}, mouse_cursor_none, gauge_help_id, {0, 0, 0, 0}},
    {mouse_rect_close, {0, 0, 0, 0}, mouse_cursor_none, 0, {0, 0, 0, 0}},
    {mouse_rect_end, {0, 0, 0, 0}, mouse_cursor_none, 0, {0, 0, 0, 0}},
};

// Called first: the host looks over the element tree.
void GAUGE_CALL gauge_query()
{
    panel_services()->element_list_query(root_element());
}

// The host builds the images (storing the background's image record), then the gauge hands it
// the mouse list along with the address 4 bytes into that record, and registers the list.
void GAUGE_CALL gauge_install(std::uint32_t argument)
{
    panel_services()->element_list_install(root_element(), argument);
    // The host has just stored its image record here; only its address is used.
    auto* image_record = static_cast<unsigned char*>(
        *static_cast<void* volatile*>(&gauge_background->image));
    panel_services()->mouse_list_install(gauge_mouse_list, &gauge_header, image_record + 4);
    panel_services()->mouse_list_register(gauge_mouse_list, &gauge_header);
}

// The gauge's own variables are readied first, in the gauge's order, then the elements.
void GAUGE_CALL gauge_initialize()
{
    for (ModuleVariable* const* variable = gauge_own_variables; *variable != nullptr; ++variable) {
        panel_services()->initialize_var(*variable);
    }
    panel_services()->element_list_initialize(root_element());
}

void GAUGE_CALL gauge_update()
{
    panel_services()->element_list_update(root_element());
}

void GAUGE_CALL gauge_generate(std::uint32_t phase)
{
    panel_services()->element_list_generate(root_element(), phase);
}

void GAUGE_CALL gauge_draw()
{
    panel_services()->element_list_plot(root_element());
}

// Gives up what install took, in reverse: the mouse list, then the element tree.
void GAUGE_CALL gauge_kill()
{
    panel_services()->mouse_list_unregister(gauge_mouse_list, &gauge_header);
    panel_services()->element_list_kill(root_element());
}

const char gauge_name[] = GAUGE_MODULE_NAME;

// The root element list: the background alone.
constinit ElementList gauge_root_list[2] = {root_element(), nullptr};

}  // namespace

constinit GaugeHeader gauge_header = {
    .header_version = gauge_header_version,
    .gauge_name = gauge_name,
    .element_list = gauge_root_list,
    .query = gauge_query,
    .install = gauge_install,
    .initialize = gauge_initialize,
    .update = gauge_update,
    .generate = gauge_generate,
    .draw = gauge_draw,
    .kill = gauge_kill,
    .reserved_a = 0,
    .default_size = gauge_default_size,
    .reserved_b = {},
};

extern "C" {

constinit GAUGE_EXPORT struct Linkage Linkage = {
    .module_id = linkage_module_id,
    .module_init = module_init,
    .module_deinit = module_deinit,
    .flags = 0,
    .priority = 0,
    .version = 0,
    .gauges = {&gauge_header, nullptr},
};

constinit GAUGE_EXPORT struct ImportTable ImportTable = {
    .panel_services = {panel_services_import_id, nullptr},
    .end = {0, nullptr},
};

// Module entry, called by the runtime's start-up for every load and unload notification:
// success, always, whatever the reason code; it touches nothing.
int GAUGE_CALL DllMain(void* /*module*/, unsigned long /*reason*/, void* /*reserved*/)
{
    return 1;
}

}  // extern "C"
