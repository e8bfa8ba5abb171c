// gauge_frame.h - the binary contract between a gauge module and the panel host.
//
// Every record here is read (and some are written) by the host exactly as it lies in memory:
// consecutive 32-bit little-endian integers and pointers and IEEE 754 64-bit doubles, each field
// directly after the one before, no gaps. A double may therefore start at any multiple of 4
// bytes, which is why the records are declared under 4-byte packing. The static assertions
// beside each record pin the layout; a wrong width fails the build, not a flight.
//
// "Set by" in the field comments says who fills a field and when:
//   gauge - fixed by the gauge's source at build time;
//   host  - written by the host at run time (such records must never be const, or they would
//           land in read-only memory).
// Reserved fields are zero as built; the gauge never reads or writes them.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Compiler spellings ------------------------------------------------------------------
// The host interface uses the 32-bit Windows callee-cleans convention for every routine the
// host calls in a module and for every service a module calls in the host.
#if defined(_MSC_VER) || defined(__GNUC__)
#define GAUGE_CALL __stdcall
#define GAUGE_EXPORT __declspec(dllexport)
#else
#error "unsupported compiler: define GAUGE_CALL and GAUGE_EXPORT for it"
#endif

static_assert(sizeof(void*) == 4, "gauge modules are 32-bit Windows modules");
static_assert(sizeof(double) == 8, "records exchange IEEE 754 64-bit doubles");

#pragma pack(push, 4)

struct ElementHeader;
struct GaugeHeader;
struct ModuleVariable;
struct PanelServices;

// ---- Constants the host expects -------------------------------------------------------------
constexpr std::uint32_t gauge_header_version = 610;  // GaugeHeader::header_version
constexpr std::uint32_t linkage_module_id = 0x13;    // Linkage::module_id
constexpr std::uint32_t panel_services_import_id = 0x0F;  // ImportEntry::id of the services entry

enum : std::uint32_t {
    element_type_static_image = 0,
    element_type_needle = 1,
};

enum : std::uint32_t {
    image_flags_background = 1,  // bit 0 on every element
    image_flags_needle = 3,      // bit 1 on needles only
};

enum : std::uint32_t {
    mouse_rect_end = 0,    // ends a mouse list
    mouse_rect_open = 1,   // opens the gauge's rectangle
    mouse_rect_close = 3,  // closes it
};
constexpr std::int32_t mouse_cursor_none = -1;

// Bitmap resource identifiers (RT_BITMAP, language 0x409).
enum : std::uint32_t {
    bitmap_id_dial = 0x1000,            // a gauge's background
    bitmap_id_first_needle = 0x2000,    // its first needle
    bitmap_id_rpm_vernier = 0x2003,     // the RPM indicator's second needle
};

// ---- Small value types ----------------------------------------------------------------------
struct PixelPoint {
    std::int32_t x;  // bitmap pixels, to the right
    std::int32_t y;  // bitmap pixels, downwards
};
static_assert(sizeof(PixelPoint) == 8, "PixelPoint is two 32-bit fields");

// A null-terminated array of element pointers. Each entry points at the ElementHeader that
// begins a StaticImageElement or a NeedleElement.
using ElementList = ElementHeader*;

// ---- ModuleVariable: a host variable as the gauge names it --------------------------------
struct ModuleVariable {
    std::int32_t token;         // gauge: number of the host variable
    std::uint32_t reserved_a;   // host
    std::uint32_t reserved_b;   // host
    double value;               // host: the variable's current value, written on refresh/lookup
    std::uint32_t reserved_c;   // host
    std::uint32_t reserved_d;   // host
};
static_assert(sizeof(ModuleVariable) == 28, "ModuleVariable is 28 bytes");
static_assert(offsetof(ModuleVariable, value) == 12, "ModuleVariable::value is read at byte 12");

// A needle's value routine. The host calls it whenever it updates the needle, after refreshing
// `value` in the needle's source_var, and passes that source_var. The result is the needle's value
// in the units of its scale table.
using NeedleUpdateCallback = double(GAUGE_CALL*)(ModuleVariable* source_var);

// ---- FailureRecord: one entry of a failure list, ended by an all-zero record ---------------
struct FailureRecord {
    std::uint32_t failure_key;  // gauge: which failure (its meaning is the host's)
    std::uint32_t action;       // gauge: what the element does under it (the host's)
    std::uint32_t reserved;     // gauge: 0
};
static_assert(sizeof(FailureRecord) == 12, "FailureRecord is 12 bytes");

// ---- NonlinearityEntry: one point of a needle's scale table -------------------------------
// A table lists its entries in rising value; at an entry's value the needle points from its
// pivot towards the entry's point.
struct NonlinearityEntry {
    PixelPoint point;  // gauge: dial pixel on the mark for this value
    double value;      // gauge: needle value at that point
    double angle;      // host: computed by the host from point and pivot; 0 as built
};
static_assert(sizeof(NonlinearityEntry) == 24, "NonlinearityEntry is 24 bytes");
static_assert(offsetof(NonlinearityEntry, value) == 8, "NonlinearityEntry::value at 8");
static_assert(offsetof(NonlinearityEntry, angle) == 16, "NonlinearityEntry::angle at 16");

// ---- ElementHeader: the first 15 fields of every element -----------------------------------
struct ElementHeader {
    std::uint32_t element_type;    // gauge: element_type_static_image or element_type_needle
    std::uint32_t resource_id;     // gauge: the element's bitmap resource in the module
    PixelPoint position;           // gauge: where the element sits; a needle's pivot on the dial
    std::uint32_t reserved_a[2];   // host
    PixelPoint image_offset;       // gauge: point of the element's bitmap placed at position
    GaugeHeader* gauge_header;     // gauge: the module's GaugeHeader
    void* reserved_b;              // host
    ElementList* next_element;     // gauge: elements drawn above this one, or null
    FailureRecord* failure_list;   // gauge: list ended by an all-zero record, or null
    std::uint32_t image_flags;     // gauge: image_flags_background or image_flags_needle
    std::uint32_t reserved_c[2];   // host
};
static_assert(sizeof(ElementHeader) == 15 * 4, "ElementHeader is 15 fields of 32 bits");
static_assert(offsetof(ElementHeader, resource_id) == 4, "resource_id is field 2");
static_assert(offsetof(ElementHeader, position) == 8, "position is fields 3-4");
static_assert(offsetof(ElementHeader, image_offset) == 24, "image_offset is fields 7-8");
static_assert(offsetof(ElementHeader, gauge_header) == 32, "gauge_header is field 9");
static_assert(offsetof(ElementHeader, next_element) == 40, "next_element is field 11");
static_assert(offsetof(ElementHeader, failure_list) == 44, "failure_list is field 12");
static_assert(offsetof(ElementHeader, image_flags) == 48, "image_flags is field 13");

// ---- StaticImageElement: a bitmap drawn where it stands (a gauge's background) -------------
struct StaticImageElement {
    ElementHeader header;         // gauge: element_type_static_image
    void* image;                  // host: its image record, stored by element_list_install
    std::uint32_t reserved[4];    // host
};
static_assert(sizeof(StaticImageElement) == 80, "StaticImageElement is 20 fields of 32 bits");
static_assert(offsetof(StaticImageElement, image) == 60, "image follows the header");

// ---- NeedleElement: a bitmap turned about a pivot by a scale table -------------------------
struct NeedleElement {
    ElementHeader header;                  // gauge: element_type_needle, image_flags_needle
    ModuleVariable source_var;             // gauge sets token; host refreshes value before update
    NeedleUpdateCallback update_callback;  // gauge: the needle's value routine
    std::uint32_t reserved_a[3];           // host
    PixelPoint reference_point;            // gauge: the point of the scale table's first entry
    NonlinearityEntry* scale_table;        // gauge: entries in rising value (host writes angles)
    std::uint32_t scale_table_size;        // gauge: number of entries in scale_table
    std::uint32_t reserved_b[26];          // host
};
static_assert(sizeof(NeedleElement) == 224, "NeedleElement is 224 bytes");
static_assert(offsetof(NeedleElement, source_var) == 60, "source_var right after the header");
static_assert(offsetof(NeedleElement, update_callback) == 88, "update_callback at 88");
static_assert(offsetof(NeedleElement, reference_point) == 104, "reference_point at 104");
static_assert(offsetof(NeedleElement, scale_table) == 112, "scale_table at 112");
static_assert(offsetof(NeedleElement, scale_table_size) == 116, "scale_table_size at 116");

// ---- MouseRect: one record of a gauge's mouse list -----------------------------------------
struct MouseRect {
    std::uint32_t rect_type;      // gauge: mouse_rect_open, mouse_rect_close or mouse_rect_end
    std::int32_t box[4];          // gauge: 0, 0, 0, 0
    std::int32_t cursor;          // gauge: mouse_cursor_none
    std::uint32_t help_id;        // gauge: help text of the gauge (opening record only)
    std::uint32_t reserved[4];    // host
};
static_assert(sizeof(MouseRect) == 44, "MouseRect is 11 fields of 32 bits");

// ---- Gauge routines, called by the host through the GaugeHeader ----------------------------
using GaugeRoutine = void(GAUGE_CALL*)();
using GaugeRoutineWithArgument = void(GAUGE_CALL*)(std::uint32_t argument);

// ---- GaugeHeader: names the gauge, its root element list and its seven routines -----------
// The host drives the routines in this order: query; install; initialize; then update, generate
// and draw as often as it redraws the panel; and kill.
struct GaugeHeader {
    std::uint32_t header_version;        // gauge: gauge_header_version
    const char* gauge_name;              // gauge: the module's file name without ".gau"
    ElementList* element_list;           // gauge: root list {background, null}
    // Called first, before install; the gauge asks the host to look at its element tree.
    GaugeRoutine query;
    // Called once with the host's install argument; afterwards the background's image is set
    // and the mouse list is taken up.
    GaugeRoutineWithArgument install;
    // Called after install and before the first update; readies the gauge's own variables.
    GaugeRoutine initialize;
    // Called once per panel update; the host refreshes and updates every needle.
    GaugeRoutine update;
    // Called after update with the host's generate phase.
    GaugeRoutineWithArgument generate;
    // Called to draw the gauge.
    GaugeRoutine draw;
    // Called last; gives up the mouse list, then the element tree.
    GaugeRoutine kill;
    std::uint32_t reserved_a;            // host
    std::uint32_t default_size;          // gauge: width of the background bitmap in pixels
    std::uint32_t reserved_b[10];        // host
};
static_assert(sizeof(GaugeHeader) == 88, "GaugeHeader is 22 fields of 32 bits");
static_assert(offsetof(GaugeHeader, element_list) == 8, "element_list is field 3");
static_assert(offsetof(GaugeHeader, query) == 12, "query is field 4");
static_assert(offsetof(GaugeHeader, kill) == 36, "kill is field 10");
static_assert(offsetof(GaugeHeader, default_size) == 44, "default_size is field 12");

// ---- Linkage: the exported record through which the host finds the gauge ------------------
struct Linkage {
    std::uint32_t module_id;       // gauge: linkage_module_id
    GaugeRoutine module_init;      // gauge: called by the host when it chooses; does nothing
    GaugeRoutine module_deinit;    // gauge: likewise
    std::uint32_t flags;           // gauge: 0
    std::uint32_t priority;        // gauge: 0
    std::uint32_t version;         // gauge: 0
    GaugeHeader* gauges[2];        // gauge: the module's one GaugeHeader, then null
};
static_assert(sizeof(Linkage) == 32, "Linkage is 8 fields of 32 bits");
static_assert(offsetof(Linkage, gauges) == 24, "the gauge header list starts at field 7");

// ---- ImportTable: the exported record into which the host writes its services table -------
struct PanelServicesImport {
    std::uint32_t id;         // gauge: panel_services_import_id
    PanelServices* table;     // host: its services table, set before any gauge routine (null as built)
};
struct ImportEndEntry {
    std::uint32_t id;         // gauge: 0
    void* pointer;            // gauge: null
};
struct ImportTable {
    PanelServicesImport panel_services;  // the one import: the host's services table
    ImportEndEntry end;                  // ends the table
};
static_assert(sizeof(ImportTable) == 16, "ImportTable is 4 fields of 32 bits");

// ---- PanelServices: the host's table of services -------------------------------------------
// Entry n lies at byte offset 4n. A gauge reads the table's address from ImportTable afresh for
// every call and examines no result. Entries a gauge never calls are kept as opaque slots.
using ServiceResult = std::uint32_t;  // returned by every service; never examined by a gauge

struct PanelServices {
    void* unused_0_23[24];
    // Asks the host to look over the element tree from the root (gauge_query).
    ServiceResult(GAUGE_CALL* element_list_query)(ElementHeader* root);
    // Loads each element's bitmap and builds its image; stores the background's image record
    // in StaticImageElement::image (gauge_install, first).
    ServiceResult(GAUGE_CALL* element_list_install)(ElementHeader* root, std::uint32_t argument);
    // Readies every element for updates (gauge_initialize, last).
    ServiceResult(GAUGE_CALL* element_list_initialize)(ElementHeader* root);
    // Refreshes each needle's source_var and calls its update_callback (gauge_update).
    ServiceResult(GAUGE_CALL* element_list_update)(ElementHeader* root);
    // Generates the elements' images for the given phase (gauge_generate).
    ServiceResult(GAUGE_CALL* element_list_generate)(ElementHeader* root, std::uint32_t phase);
    // Draws the tree, background first (gauge_draw).
    ServiceResult(GAUGE_CALL* element_list_plot)(ElementHeader* root);
    void* unused_30;
    // Releases everything built from the tree (gauge_kill, second).
    ServiceResult(GAUGE_CALL* element_list_kill)(ElementHeader* root);
    // Takes up the mouse list; the third argument is 4 bytes into the background's image
    // record (gauge_install, second).
    ServiceResult(GAUGE_CALL* mouse_list_install)(MouseRect* mouse_list, GaugeHeader* gauge,
                                                  void* image_record_plus_4);
    // Registers the mouse list (gauge_install, third).
    ServiceResult(GAUGE_CALL* mouse_list_register)(MouseRect* mouse_list, GaugeHeader* gauge);
    // Gives up the mouse list (gauge_kill, first).
    ServiceResult(GAUGE_CALL* mouse_list_unregister)(MouseRect* mouse_list, GaugeHeader* gauge);
    void* unused_35_37[3];
    // Readies one of the gauge's own variables for lookups (gauge_initialize).
    ServiceResult(GAUGE_CALL* initialize_var)(ModuleVariable* variable);
    void* unused_39;
    // Leaves the variable's current value in variable->value.
    ServiceResult(GAUGE_CALL* lookup_var)(ModuleVariable* variable);
};
constexpr std::size_t panel_services_entry_count = 41;  // entries 0..40; a host may offer more
static_assert(sizeof(PanelServices) == panel_services_entry_count * 4, "entries 0..40");
static_assert(offsetof(PanelServices, element_list_query) == 24 * 4, "entry 24");
static_assert(offsetof(PanelServices, element_list_install) == 25 * 4, "entry 25");
static_assert(offsetof(PanelServices, element_list_initialize) == 26 * 4, "entry 26");
static_assert(offsetof(PanelServices, element_list_update) == 27 * 4, "entry 27");
static_assert(offsetof(PanelServices, element_list_generate) == 28 * 4, "entry 28");
static_assert(offsetof(PanelServices, element_list_plot) == 29 * 4, "entry 29");
static_assert(offsetof(PanelServices, element_list_kill) == 31 * 4, "entry 31");
static_assert(offsetof(PanelServices, mouse_list_install) == 32 * 4, "entry 32");
static_assert(offsetof(PanelServices, mouse_list_register) == 33 * 4, "entry 33");
static_assert(offsetof(PanelServices, mouse_list_unregister) == 34 * 4, "entry 34");
static_assert(offsetof(PanelServices, initialize_var) == 38 * 4, "entry 38");
static_assert(offsetof(PanelServices, lookup_var) == 40 * 4, "entry 40");

#pragma pack(pop)
