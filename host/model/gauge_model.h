// gauge_model.h - the gauge as the host knows it after validation: its records and its tree.
//
// validate_module (validate.h) builds it from the module's exported records; everything above
// the model (the services, the session, the reports) reads the gauge through it. Pointers lead
// into the module's mapped image and were checked there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gauge_frame.h"
#include "model/scale.h"
#include "module/version_info.h"

namespace panelhost {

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
    VersionInfo version;                // the RT_VERSION record (present or not), as read

    // The element whose header is `p`, or -1.
    int element_at(const void* p) const;
    // The needle whose source_var is `p`, or -1.
    int needle_with_source_var(const void* p) const;
    std::vector<int> needles() const;
};

}  // namespace panelhost
