// validate.cpp - checks of Linkage, ImportTable, GaugeHeader and the element tree.
#include "model/validate.h"

#include "base/text.h"
#include "model/gauge_routines.h"

#include <cmath>
#include <map>

namespace panelhost {

namespace {

// Turns the exported records of a loaded module into a GaugeModel, going from the exports to the
// Linkage, from there to the gauge header, and from the header to the root element and its tree.
// Each step stores in model_ the pointer that the next one starts from, so the order in run() is
// fixed. Records are range-checked through ModuleImage before their fields are read, and records
// the host writes to must also lie in writable sections. The first violation throws ModuleError,
// so a caller gets either a complete model or none.
class Validator {
public:
    explicit Validator(const ModuleImage& m) : m_(m) {}

    GaugeModel run()
    {
        find_exports();
        check_linkage();
        check_imports();
        check_header();
        walk_tree();
        // The version record is read (and refused when malformed) with the rest, so that every
        // command refuses the module that check refuses.
        model_.version = read_version_info(m_);
        // model_ is a member, so a plain return would copy it. The move leaves it emptied, which
        // makes a Validator good for one run.
        return std::move(model_);
    }

private:
    void find_exports()
    {
        // From the export directory as read and checked, not through GetProcAddress, which
        // trusts the module's tables.
        for (const ExportInfo& e : m_.exports()) {
            void* address = reinterpret_cast<void*>(m_.base() + e.rva);
            // With a name exported twice the first entry counts, because the pointer is no longer
            // null when the second one comes.
            if (e.name == "Linkage" && !model_.linkage) model_.linkage = static_cast<Linkage*>(address);
            if (e.name == "ImportTable" && !model_.imports) model_.imports = static_cast<ImportTable*>(address);
        }
        if (!model_.linkage) throw ModuleError("does not export Linkage");
        if (!model_.imports) throw ModuleError("does not export ImportTable");
        m_.record<Linkage>(model_.linkage, "Linkage");
        m_.record<ImportTable>(model_.imports, "ImportTable");
        if (m_.executable(model_.linkage)) throw ModuleError("Linkage is code, not a data record");
        if (m_.executable(model_.imports)) throw ModuleError("ImportTable is code, not a data record");
    }

    // Accepts p as an entry point when its first byte lies in the image and in an executable
    // section; the length of the code is unknown, so one byte is asked for. Null passes without a
    // check where null_ok is set, as for module_init and module_deinit.
    void routine(const void* p, const std::string& what, bool null_ok = false)
    {
        if (!p && null_ok) return;
        m_.check_record(p, 1, what, false);
        if (!m_.executable(p))
            throw ModuleError(what + " at RVA " + hex(m_.rva(p)) + " is not in an executable section");
    }

    void check_linkage()
    {
        const Linkage& l = *model_.linkage;
        if (l.module_id != linkage_module_id)
            throw ModuleError("Linkage module id " + hex(l.module_id) + ", expected " + hex(linkage_module_id));
        routine(reinterpret_cast<const void*>(l.module_init), "Linkage module_init", true);
        routine(reinterpret_cast<const void*>(l.module_deinit), "Linkage module_deinit", true);
        model_.header = m_.record<GaugeHeader>(l.gauges[0], "Linkage gauge header pointer");
        if (l.gauges[1] != nullptr)
            throw ModuleError("Linkage lists more than one gauge header (the second is not null)");
    }

    void check_imports()
    {
        const ImportTable& t = *model_.imports;
        if (t.panel_services.id != panel_services_import_id)
            throw ModuleError("ImportTable entry id " + hex(t.panel_services.id, 2) + ", expected " + hex(panel_services_import_id, 2));
        if (t.end.id != 0 || t.end.pointer != nullptr)
            throw ModuleError("ImportTable has more than one entry before its end entry");
        if (t.panel_services.table != nullptr) throw ModuleError("ImportTable services pointer is not null as built");
        if (!m_.writable(model_.imports, sizeof(ImportTable)))
            throw ModuleError("ImportTable lies in a read-only section; the host must write it");
    }

    void check_header()
    {
        const GaugeHeader& h = *model_.header;
        if (h.header_version != gauge_header_version)
            throw ModuleError("gauge header version " + std::to_string(h.header_version) + ", expected " + std::to_string(gauge_header_version));
        model_.gauge_name = m_.string_at(h.gauge_name, "gauge header name");
        // null_ok stays false here, so unlike the two Linkage routines a null entry gets no early
        // pass.
        for (const LifecycleRoutineInfo& r : lifecycle_routines)
            routine(routine_address(h, r.routine), std::string("gauge header ") + r.name + " routine");
        ElementList* root_list = m_.record<ElementList>(h.element_list, "gauge header element list");
        // Called for its checks, not its result: it proves that the list is readable up to its
        // null end. An empty list passes it and is refused by the null test on the first entry
        // below.
        list_entries(root_list, "root element list");
        model_.root = root_list[0];
        if (!model_.root) throw ModuleError("root element list is empty");
    }

    // The entries of a null-terminated element list, bounded.
    std::vector<ElementHeader*> list_entries(ElementList* list, const std::string& what)
    {
        std::vector<ElementHeader*> out;
        for (int i = 0;; ++i) {
            // Each slot is checked before it is read, since the list's length is known only once
            // its null is found.
            ElementList* slot = m_.record<ElementList>(list + i, what + " (entry " + std::to_string(i) + ")");
            if (*slot == nullptr) return out;
            // Tested after the null test, so a full list of 64 entries with its null in slot 64
            // passes, while a non-null slot 64 is refused.
            if (i >= max_list_entries)
                throw ModuleError(what + " is not ended within " + std::to_string(max_list_entries) + " entries");
            out.push_back(*slot);
        }
    }

    void walk_tree()
    {
        visit(model_.root, 0, -1, "root element");
        const ElementInfo& root = model_.elements[0];
        if (root.needle()) throw ModuleError("root element elem0 is a needle, expected the background (a static image)");
    }

    // Depth-first, parent before children, and the index is the count of elements so far. A root
    // with children A and B, where A has a child C, gives elem0 root, elem1 A, elem2 C, elem3 B.
    // The depth and count limits come first, so recursion stays bounded for whatever the module's
    // pointers form: depths 0 to 31 pass, 32 is refused.
    void visit(ElementHeader* e, int depth, int parent, const std::string& via)
    {
        if (depth >= max_tree_depth)
            throw ModuleError("element tree deeper than " + std::to_string(max_tree_depth) + " levels (at " + via + ")");
        if (static_cast<int>(model_.elements.size()) >= max_tree_elements)
            throw ModuleError("element tree has more than " + std::to_string(max_tree_elements) + " elements");
        const int seen = model_.element_at(e);
        if (seen >= 0) {
            // Climbs from the referring element to the root to tell the two errors apart. If elem2
            // under elem1 lists elem0, the climb 2, 1, 0 meets it: a cycle. An element listing
            // itself matches at the first step. If elem3 lists elem2 and both hang under elem0,
            // the climb 3, 0 misses it: reached twice.
            for (int a = parent; a >= 0; a = model_.elements[a].parent)
                if (a == seen)
                    throw ModuleError("element tree has a cycle: " + via + " leads back to elem" + std::to_string(seen));
            throw ModuleError("element tree reaches elem" + std::to_string(seen) + " twice (again at " + via + ")");
        }
        // The common header is checked first because the element type in it decides how large the
        // whole record is; the larger check follows in the branch for that type.
        const ElementHeader* h = m_.record<ElementHeader>(e, via);
        const int index = static_cast<int>(model_.elements.size());
        const std::string name = "elem" + std::to_string(index);
        ElementInfo info;
        info.index = index;
        info.depth = depth;
        info.parent = parent;
        info.header = e;
        info.name = name;
        if (h->element_type == element_type_static_image) {
            m_.record<StaticImageElement>(e, name + " (static image)");
            if (!m_.writable(e, sizeof(StaticImageElement)))
                throw ModuleError(name + " (static image) lies in a read-only section; the host writes its image field");
        } else if (h->element_type == element_type_needle) {
            m_.record<NeedleElement>(e, name + " (needle)");
            check_needle(info);
        } else {
            throw ModuleError(name + " has element type " + std::to_string(h->element_type) +
                              ", expected 0 (static image) or 1 (needle)");
        }
        if (h->gauge_header != model_.header)
            throw ModuleError(name + " gauge_header does not point at the module's gauge header");
        read_failures(info);
        // Must come before the children are visited: they take the next indices, look up this
        // element by its index as their parent, and are recognised as leading back to it. From
        // here on info is a separate copy, so later changes belong in model_.elements.
        model_.elements.push_back(info);
        // Goes by index, not by a kept reference, because push_back may move the vector's
        // elements.
        if (parent >= 0) model_.elements[parent].children.push_back(index);
        if (h->next_element) {
            m_.record<ElementList>(h->next_element, name + " next_element");
            const auto children = list_entries(h->next_element, name + " next_element list");
            for (std::size_t i = 0; i < children.size(); ++i)
                visit(children[i], depth + 1, index, name + " next_element[" + std::to_string(i) + "]");
        }
    }

    void read_failures(ElementInfo& info)
    {
        const FailureRecord* list = info.header->failure_list;
        if (!list) return;
        for (int i = 0;; ++i) {
            const FailureRecord* r = m_.record<FailureRecord>(list + i, info.name + " failure list (record " + std::to_string(i) + ")");
            // All three fields must be zero to end the list; a record with failure_key 0 but a
            // non-zero action is kept as an entry.
            if (r->failure_key == 0 && r->action == 0 && r->reserved == 0) return;
            if (i >= max_failure_records)
                throw ModuleError(info.name + " failure list is not ended within " + std::to_string(max_failure_records) + " records");
            info.failures.push_back(*r);
        }
    }

    // Fills callback_routine and scale of info, so it has to run before visit copies info into the
    // model.
    void check_needle(ElementInfo& info)
    {
        NeedleElement* n = info.needle_element();
        const std::string& name = info.name;
        info.callback_routine = "update_callback of " + name;
        if (!m_.writable(n, sizeof(NeedleElement)))
            throw ModuleError(name + " (needle) lies in a read-only section; the host writes its source_var");
        routine(reinterpret_cast<const void*>(n->update_callback), name + " update_callback");
        if (n->scale_table_size == 0) throw ModuleError(name + " scale table is empty (scale_table_size 0)");
        // The size comes from the module, so it is limited before it serves as a record count and
        // in the byte size passed to writable().
        if (n->scale_table_size > max_scale_entries)
            throw ModuleError(name + " scale table has " + std::to_string(n->scale_table_size) + " entries, more than " +
                              std::to_string(max_scale_entries));
        NonlinearityEntry* table = m_.record<NonlinearityEntry>(n->scale_table, name + " scale table", n->scale_table_size);
        if (!m_.writable(table, sizeof(NonlinearityEntry) * n->scale_table_size))
            throw ModuleError(name + " scale table lies in a read-only section; the host writes its angles");
        std::vector<ScalePoint> points;
        const double px = n->header.position.x, py = n->header.position.y;
        for (std::uint32_t i = 0; i < n->scale_table_size; ++i) {
            const NonlinearityEntry& e = table[i];
            const std::string entry = name + " scale entry " + std::to_string(i);
            // Infinities need this test of their own: a last entry of +infinity would pass the
            // rising test below, and interpolating towards it would give no usable angle.
            if (!std::isfinite(e.value)) throw ModuleError(entry + " has a value that is not a finite number");
            // Equal neighbours are refused too: with values 10, 20, 20 entry 2 fails.
            // Scale::angle_of divides by the difference of two neighbouring values, which
            // therefore must not be zero.
            if (i > 0 && !(e.value > table[i - 1].value))
                throw ModuleError(name + " scale table is not in rising value: entry " + std::to_string(i) + " (" +
                                  number(e.value) + ") after " + number(table[i - 1].value));
            // The angle is the direction from pivot to point, and with both offsets zero there is
            // none to compute.
            if (e.point.x == n->header.position.x && e.point.y == n->header.position.y)
                throw ModuleError(entry + " lies on the needle's pivot; it gives no direction");
            points.push_back({double(e.point.x), double(e.point.y), e.value});
        }
        // The loop has established what this constructor expects of its caller: at least one
        // entry, with values strictly rising.
        info.scale = Scale(px, py, points);
    }

    static std::string number(double v)
    {
        char text[32];
        // 17 significant digits keep two different doubles different in the message, at the price
        // of 0.1 showing as 0.10000000000000001. The longest result, with sign, point and a
        // three-digit exponent, is 24 characters and fits.
        std::snprintf(text, sizeof text, "%.17g", v);
        return text;
    }

    const ModuleImage& m_;
    GaugeModel model_;
};

}  // namespace

// The Validator holds a reference to module and ends with this statement. The model outlives it,
// but its record pointers lead into the module's image and are good only while that stays mapped.
GaugeModel validate_module(const ModuleImage& module) { return Validator(module).run(); }

}  // namespace panelhost
