// gauge_model.cpp - look-ups in the validated tree.
#include "model/gauge_model.h"

namespace panelhost {

// Compares addresses only and does not read through `p`, so a pointer that matches no element's
// header just gives -1.
int GaugeModel::element_at(const void* p) const
{
    for (const ElementInfo& e : elements)
        if (e.header == p) return e.index;
    return -1;
}

// Tests for a needle first, since only then may the header be read as a NeedleElement.
int GaugeModel::needle_with_source_var(const void* p) const
{
    for (const ElementInfo& e : elements)
        if (e.needle() && &e.needle_element()->source_var == p) return e.index;
    return -1;
}

std::vector<int> GaugeModel::needles() const
{
    std::vector<int> out;
    for (const ElementInfo& e : elements)
        if (e.needle()) out.push_back(e.index);
    return out;
}

}  // namespace panelhost
