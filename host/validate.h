// validate.h - the module's records, checked before the host calls any of its routines.
//
// From the exported Linkage and ImportTable the host reaches the gauge header and the element
// tree. Every pointer on the way must lie inside the mapped image (null only where allowed),
// every record must fit there, records the host writes must lie in writable sections, and
// routine pointers must lie in executable ones. The walk of the tree is bounded (depth, element
// count) and stops at the first element reached twice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gauge_frame.h"
#include "module_image.h"
#include "scale.h"

// Limits of a sane gauge.
constexpr int max_tree_depth = 32;
constexpr int max_tree_elements = 256;
constexpr int max_list_entries = 64;
constexpr int max_failure_records = 64;
constexpr int max_mouse_records = 64;
constexpr std::uint32_t max_scale_entries = 1024;

struct ElementInfo {
    int index = 0;        // position in tree (drawing) order; also its name, "elem<index>"
    int depth = 0;        // 0 for the root
    int parent = -1;
    ElementHeader* header = nullptr;
    std::string name;     // "elem3"
    std::string callback_routine;  // "update_callback of elem3" (needles)
    bool needle() const { return header->element_type == element_type_needle; }
    StaticImageElement* image_element() const { return reinterpret_cast<StaticImageElement*>(header); }
    NeedleElement* needle_element() const { return reinterpret_cast<NeedleElement*>(header); }
    std::vector<FailureRecord> failures;  // entries before the end record
    std::vector<int> children;            // indices of the elements of its next_element list
    Scale scale;                          // needles
};

struct GaugeModel {
    Linkage* linkage = nullptr;
    ImportTable* imports = nullptr;
    GaugeHeader* header = nullptr;
    std::string gauge_name;
    ElementHeader* root = nullptr;
    std::vector<ElementInfo> elements;  // tree order: each element before its list

    // The element whose header is `p`, or -1.
    int element_at(const void* p) const;
    // The needle whose source_var is `p`, or -1.
    int needle_with_source_var(const void* p) const;
    std::vector<int> needles() const;
};

// Throws ModuleError with what is wrong.
GaugeModel validate_module(const ModuleImage& module);

// The routine names of the gauge header, in field order.
extern const char* const gauge_routine_names[7];
GaugeRoutine gauge_routine(const GaugeHeader& h, int i);
