// module_compare - one gauge built by two compilers, compared as the host sees it.
//
//   module_compare REFERENCE.gau OTHER.gau
//
// Loads each module through the Windows loader (one at a time, each run from a fresh load) and
// writes down, one line each:
// - the exports (name, ordinal, the record each leads to) and every resource, bytes included (the
//   version record and the bitmaps);
// - every field of every record the host reaches: Linkage, ImportTable, the gauge header and its
//   name, the element lists, every element, failure lists, scale tables, the mouse list and the
//   variable records the gauge hands to the host. A data pointer is written as the record it
//   points into plus the offset within it, a routine pointer only as "routine" (the two
//   compilers place code differently; what the routines do is compared below);
// - every service call of a lifecycle (query, install, initialize, an update, generate, draw,
//   kill) with its arguments, written the same way;
// - every needle result, bit for bit, over a run of hostile host values (NaN payloads, both
//   infinities, +-1e19, -0.0, subnormals, the vernier's wrap range about +-3.5e10 and the 2^63
//   limit of its conversion), once with the needles called in tree order and once in reverse.
// The two lists must be equal line for line; the first differences are printed.
#include "le_bytes.h"
#include "double_bits.h"
#include "pe_file.h"
#include "test_host.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace {

struct Region {
    std::string name;
    std::uintptr_t rva;
    std::size_t size;
};

std::string hex64(std::uint64_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64, v);
    return text;
}

// The loaded image's extent and its executable sections, from the PE headers (pe_file.h).
struct ImageLayout {
    std::uintptr_t base = 0;
    std::size_t size = 0;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> code;  // [begin, end) as RVAs
    PeFile pe;
    std::string error;  // "" when the mapped headers were read

    explicit ImageLayout(HMODULE handle) : base(reinterpret_cast<std::uintptr_t>(handle))
    {
        error = pe.parse_mapped(handle);
        size = pe.size_of_image;
        for (const PeSection& s : pe.sections)
            if (s.characteristics & PeSection::code) code.emplace_back(s.rva, s.rva + s.virtual_size);
    }
    bool contains(std::uintptr_t p) const { return p >= base && p - base < size; }
    bool is_code(std::uintptr_t p) const
    {
        if (!contains(p)) return false;
        for (const auto& [b, e] : code)
            if (p - base >= b && p - base < e) return true;
        return false;
    }
};

// Writes one module's description. The regions (records found by following the host's
// pointers) are kept as RVAs, so that they stay valid over fresh loads of the module.
class Describer {
public:
    std::vector<std::string> lines;

    Describer(const std::string& path) : path_(path) {}

    std::string run()
    {
        if (std::string e = find_records(); !e.empty()) return e;
        if (std::string e = describe_records(); !e.empty()) return e;
        if (std::string e = describe_exports_and_resources(); !e.empty()) return e;
        if (std::string e = describe_lifecycle(); !e.empty()) return e;
        for (bool reverse : {false, true})
            if (std::string e = describe_values(reverse); !e.empty()) return e;
        return "";
    }

private:
    std::string path_;
    std::vector<Region> regions_;
    std::vector<std::uintptr_t> element_rvas_;  // tree order
    std::set<std::int32_t> tokens_;             // every variable token the gauge names

    // The host's image records live in the test host, not in the module.
    const TestHost* host_ = nullptr;

    const Region* region_at(std::uintptr_t rva) const
    {
        for (const Region& r : regions_)
            if (rva >= r.rva && rva < r.rva + r.size) return &r;
        return nullptr;
    }
    void add_region(const std::string& name, std::uintptr_t rva, std::size_t size)
    {
        if (!region_at(rva)) regions_.push_back({name, rva, size});
    }

    std::string pointer(const ImageLayout& image, std::uintptr_t p) const
    {
        if (p == 0) return "null";
        if (image.contains(p)) {
            if (const Region* r = region_at(p - image.base)) return r->name + "+" + std::to_string(p - image.base - r->rva);
            if (image.is_code(p)) return "routine";
            return "module data outside every record";
        }
        if (host_) {
            const auto first = reinterpret_cast<std::uintptr_t>(&host_->image_records[0][0]);
            if (p >= first && p < first + sizeof host_->image_records)
                return "host image record " + std::to_string((p - first) / 32) + "+" + std::to_string((p - first) % 32);
        }
        return "outside the module";
    }

    void line(const std::string& text) { lines.push_back(text); }

    std::string load(LoadedModule& m)
    {
        m = LoadedModule::load(path_);
        if (!m.ok()) return m.error.empty() ? path_ + ": no gauge header" : m.error;
        return "";
    }

    // Follows Linkage to every record, and runs install and initialize once to learn the mouse
    // list and the gauge's own variable records.
    std::string find_records()
    {
        LoadedModule m;
        if (std::string e = load(m); !e.empty()) return e;
        const ImageLayout image(m.handle);
        auto rva = [&](const void* p) { return reinterpret_cast<std::uintptr_t>(p) - image.base; };
        auto inside = [&](const void* p, std::size_t size) {
            const auto a = reinterpret_cast<std::uintptr_t>(p);
            return image.contains(a) && a - image.base + size <= image.size;
        };
        add_region("Linkage", rva(m.linkage), sizeof(Linkage));
        add_region("ImportTable", rva(m.imports), sizeof(ImportTable));
        if (!inside(m.header, sizeof(GaugeHeader))) return path_ + ": the gauge header lies outside the module";
        add_region("GaugeHeader", rva(m.header), sizeof(GaugeHeader));
        if (!inside(m.header->gauge_name, 1)) return path_ + ": the gauge name lies outside the module";
        add_region("gauge_name", rva(m.header->gauge_name), std::strlen(m.header->gauge_name) + 1);

        // Element lists, breadth first from the root list.
        std::vector<ElementList*> lists{m.header->element_list};
        for (std::size_t l = 0; l < lists.size() && l < 64; ++l) {
            ElementList* list = lists[l];
            if (!inside(list, 4)) return path_ + ": element list " + std::to_string(l) + " lies outside the module";
            std::size_t n = 0;
            while (n < 64 && list[n]) ++n;
            add_region("list[" + std::to_string(l) + "]", rva(list), (n + 1) * 4);
            for (std::size_t i = 0; i < n; ++i) {
                ElementHeader* e = list[i];
                const std::size_t size = e->element_type == element_type_needle ? sizeof(NeedleElement)
                                         : e->element_type == element_type_static_image ? sizeof(StaticImageElement)
                                                                                         : sizeof(ElementHeader);
                if (!inside(e, size)) return path_ + ": an element lies outside the module";
                const std::string name = "element[" + std::to_string(element_rvas_.size()) + "]";
                element_rvas_.push_back(rva(e));
                add_region(name, rva(e), size);
                if (e->failure_list && inside(e->failure_list, sizeof(FailureRecord))) {
                    std::size_t f = 0;
                    const FailureRecord* r = e->failure_list;
                    while (f < 64 && (r[f].failure_key || r[f].action || r[f].reserved)) ++f;
                    add_region(name + ".failures", rva(r), (f + 1) * sizeof(FailureRecord));
                }
                if (e->element_type == element_type_needle) {
                    auto* needle = reinterpret_cast<NeedleElement*>(e);
                    tokens_.insert(needle->source_var.token);
                    const std::size_t count = std::min<std::size_t>(needle->scale_table_size, 256);
                    if (count && inside(needle->scale_table, count * sizeof(NonlinearityEntry)))
                        add_region(name + ".scale", rva(needle->scale_table), count * sizeof(NonlinearityEntry));
                }
                if (e->next_element) lists.push_back(e->next_element);
            }
        }

        TestHost host;
        host.attach(m);
        m.header->query();
        m.header->install(0);
        m.header->initialize();
        m.header->update();
        for (const ServiceCall& c : host.calls) {
            const auto* p = reinterpret_cast<const void*>(c.args[0]);
            if (c.name == "mouse_list_install" && inside(p, sizeof(MouseRect))) {
                const auto* r = static_cast<const MouseRect*>(p);
                std::size_t n = 0;
                while (n < 64 && r[n].rect_type != mouse_rect_end) ++n;
                add_region("mouse_list", rva(r), (n + 1) * sizeof(MouseRect));
            }
            if ((c.name == "initialize_var" || c.name == "lookup_var") && inside(p, sizeof(ModuleVariable))) {
                add_region("variable[" + std::to_string(c.token) + "]", rva(p), sizeof(ModuleVariable));
                tokens_.insert(c.token);
            }
        }
        m.header->kill();
        return "";
    }

    // Every field of every record, as built (a fresh load, before any call).
    std::string describe_records()
    {
        LoadedModule m;
        if (std::string e = load(m); !e.empty()) return e;
        const ImageLayout image(m.handle);
        for (const Region& r : regions_) {
            const unsigned char* at = reinterpret_cast<const unsigned char*>(image.base + r.rva);
            auto u32 = [&](const std::string& field, std::size_t offset) {
                line(r.name + "." + field + " = " + std::to_string(le_read_u32(at + offset)));
            };
            auto i32 = [&](const std::string& field, std::size_t offset) {
                line(r.name + "." + field + " = " + std::to_string(static_cast<std::int32_t>(le_read_u32(at + offset))));
            };
            auto ptr = [&](const std::string& field, std::size_t offset) {
                line(r.name + "." + field + " -> " + pointer(image, le_read_u32(at + offset)));
            };
            auto f64 = [&](const std::string& field, std::size_t offset) {
                std::uint64_t v;
                std::memcpy(&v, at + offset, 8);
                line(r.name + "." + field + " = bits " + hex64(v));
            };
            auto words = [&](const std::string& field, std::size_t offset, std::size_t count) {
                for (std::size_t i = 0; i < count; ++i) u32(field + "[" + std::to_string(i) + "]", offset + 4 * i);
            };
            auto header_fields = [&](const std::string& p, std::size_t o) {
                u32(p + "element_type", o + 0);
                u32(p + "resource_id", o + 4);
                i32(p + "position.x", o + 8);
                i32(p + "position.y", o + 12);
                words(p + "reserved_a", o + 16, 2);
                i32(p + "image_offset.x", o + 24);
                i32(p + "image_offset.y", o + 28);
                ptr(p + "gauge_header", o + 32);
                ptr(p + "reserved_b", o + 36);
                ptr(p + "next_element", o + 40);
                ptr(p + "failure_list", o + 44);
                u32(p + "image_flags", o + 48);
                words(p + "reserved_c", o + 52, 2);
            };
            auto variable_fields = [&](const std::string& p, std::size_t o) {
                i32(p + "token", o + 0);
                u32(p + "reserved_a", o + 4);
                u32(p + "reserved_b", o + 8);
                f64(p + "value", o + 12);
                u32(p + "reserved_c", o + 20);
                u32(p + "reserved_d", o + 24);
            };
            line(r.name + ": " + std::to_string(r.size) + " bytes");
            if (r.name == "Linkage") {
                u32("module_id", 0);
                ptr("module_init", 4);
                ptr("module_deinit", 8);
                u32("flags", 12);
                u32("priority", 16);
                u32("version", 20);
                ptr("gauges[0]", 24);
                ptr("gauges[1]", 28);
            } else if (r.name == "ImportTable") {
                u32("panel_services.id", 0);
                ptr("panel_services.table", 4);
                u32("end.id", 8);
                ptr("end.pointer", 12);
            } else if (r.name == "GaugeHeader") {
                u32("header_version", 0);
                ptr("gauge_name", 4);
                ptr("element_list", 8);
                const char* routines[] = {"query", "install", "initialize", "update", "generate", "draw", "kill"};
                for (int i = 0; i < 7; ++i) ptr(routines[i], 12 + 4 * i);
                u32("reserved_a", 40);
                u32("default_size", 44);
                words("reserved_b", 48, 10);
            } else if (r.name == "gauge_name") {
                line(r.name + " = \"" + std::string(reinterpret_cast<const char*>(at)) + "\"");
            } else if (r.name.rfind("list[", 0) == 0) {
                for (std::size_t i = 0; i < r.size / 4; ++i) ptr("[" + std::to_string(i) + "]", 4 * i);
            } else if (r.name.find(".failures") != std::string::npos) {
                for (std::size_t i = 0; i < r.size / sizeof(FailureRecord); ++i) words("[" + std::to_string(i) + "]", 12 * i, 3);
            } else if (r.name.find(".scale") != std::string::npos) {
                for (std::size_t i = 0; i < r.size / sizeof(NonlinearityEntry); ++i) {
                    const std::string p = "[" + std::to_string(i) + "].";
                    i32(p + "point.x", 24 * i);
                    i32(p + "point.y", 24 * i + 4);
                    f64(p + "value", 24 * i + 8);
                    f64(p + "angle", 24 * i + 16);
                }
            } else if (r.name.rfind("element[", 0) == 0) {
                header_fields("", 0);
                std::uint32_t type;
                std::memcpy(&type, at, 4);
                if (type == element_type_static_image && r.size == sizeof(StaticImageElement)) {
                    ptr("image", 60);
                    words("reserved", 64, 4);
                } else if (type == element_type_needle && r.size == sizeof(NeedleElement)) {
                    variable_fields("source_var.", 60);
                    ptr("update_callback", 88);
                    words("reserved_a", 92, 3);
                    i32("reference_point.x", 104);
                    i32("reference_point.y", 108);
                    ptr("scale_table", 112);
                    u32("scale_table_size", 116);
                    words("reserved_b", 120, 26);
                }
            } else if (r.name == "mouse_list") {
                for (std::size_t i = 0; i < r.size / sizeof(MouseRect); ++i) {
                    const std::string p = "[" + std::to_string(i) + "].";
                    const std::size_t o = 44 * i;
                    u32(p + "rect_type", o);
                    for (int k = 0; k < 4; ++k) i32(p + "box[" + std::to_string(k) + "]", o + 4 + 4 * k);
                    i32(p + "cursor", o + 20);
                    u32(p + "help_id", o + 24);
                    words(p + "reserved", o + 28, 4);
                }
            } else if (r.name.rfind("variable[", 0) == 0) {
                variable_fields("", 0);
            }
        }
        // Routine pointers must at least be routines of the module.
        for (std::uintptr_t e : element_rvas_) {
            const auto* header = reinterpret_cast<const ElementHeader*>(image.base + e);
            if (header->element_type != element_type_needle) continue;
            const auto callback = reinterpret_cast<std::uintptr_t>(reinterpret_cast<const NeedleElement*>(header)->update_callback);
            if (!image.is_code(callback)) return path_ + ": a needle's update_callback is not module code";
        }
        return "";
    }

    // The export table as the loader resolves it (every address slot that holds an address, with
    // its name), and every resource with a digest of its bytes.
    std::string describe_exports_and_resources()
    {
        LoadedModule m;
        if (std::string e = load(m); !e.empty()) return e;
        const ImageLayout image(m.handle);
        if (!image.error.empty()) return path_ + ": " + image.error;
        if (image.pe.directory_rva(IMAGE_DIRECTORY_ENTRY_EXPORT) == 0) return path_ + ": no export table";
        const std::uint32_t first_ordinal = image.pe.u32(image.pe.export_directory_offset + 16);
        for (const PeExportSlot& slot : image.pe.export_slots) {
            if (slot.ordinal - first_ordinal >= 64) break;
            line("export " + (slot.name.empty() ? std::string("(no name)") : slot.name) + " ordinal " +
                 std::to_string(slot.ordinal) + " -> " + pointer(image, image.base + slot.rva));
        }

        ResourceList list;
        EnumResourceTypesA(m.handle, ResourceList::on_type, reinterpret_cast<LONG_PTR>(&list));
        for (const std::string& r : list.lines) line(r);
        return "";
    }

    // Every resource of a module, one line each: type, name, language, size and a digest of the
    // bytes (FNV-1a), in the order the resource directory lists them.
    struct ResourceList {
        std::vector<std::string> lines;

        static std::string label(LPCSTR p)
        {
            return IS_INTRESOURCE(p) ? "#" + std::to_string(reinterpret_cast<std::uintptr_t>(p)) : std::string(p);
        }
        static BOOL CALLBACK on_type(HMODULE module, LPSTR type, LONG_PTR list)
        {
            return EnumResourceNamesA(module, type, on_name, list);
        }
        static BOOL CALLBACK on_name(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR list)
        {
            return EnumResourceLanguagesA(module, type, name, on_language, list);
        }
        static BOOL CALLBACK on_language(HMODULE module, LPCSTR type, LPCSTR name, WORD language, LONG_PTR list)
        {
            HRSRC r = FindResourceExA(module, type, name, language);
            const DWORD size = r ? SizeofResource(module, r) : 0;
            const auto* data = r ? static_cast<const unsigned char*>(LockResource(LoadResource(module, r))) : nullptr;
            std::uint64_t digest = 1469598103934665603ull;
            for (DWORD i = 0; data && i < size; ++i) digest = (digest ^ data[i]) * 1099511628211ull;
            char text[160];
            std::snprintf(text, sizeof text, "resource type %s name %s language %04x: %lu bytes, digest %s", label(type).c_str(),
                          label(name).c_str(), language, static_cast<unsigned long>(size), hex64(digest).c_str());
            reinterpret_cast<ResourceList*>(list)->lines.push_back(text);
            return TRUE;
        }
    };

    std::string call_text(const ImageLayout& image, const ServiceCall& c) const
    {
        std::string text = "call " + c.name;
        const bool value_second = c.name == "element_list_install" || c.name == "element_list_generate";
        for (int i = 0; i < 3; ++i) {
            if (i == 1 && value_second) text += " " + std::to_string(c.args[1]);
            else text += " " + pointer(image, c.args[i]);
        }
        if (c.name == "initialize_var" || c.name == "lookup_var") text += " token " + std::to_string(c.token);
        return text;
    }

    // The service calls of one lifecycle, with arguments.
    std::string describe_lifecycle()
    {
        LoadedModule m;
        if (std::string e = load(m); !e.empty()) return e;
        const ImageLayout image(m.handle);
        TestHost host;
        host_ = &host;
        host.attach(m);
        for (std::int32_t t : tokens_) host.variables[t] = 8192;
        m.header->query();
        m.header->install(0x1234);
        m.header->initialize();
        m.header->update();
        m.header->generate(1);
        m.header->draw();
        m.header->kill();
        for (const ServiceCall& c : host.calls) line(call_text(image, c));
        for (const auto& [needle, value] : host.needle_results)
            line("result " + pointer(image, reinterpret_cast<std::uintptr_t>(needle)) + " = bits " + hex64(double_bits(value)));
        host_ = nullptr;
        return "";
    }

    // Needle results over the hostile run, each needle called with its source_var refreshed as
    // the host does, in tree order or in reverse.
    std::string describe_values(bool reverse)
    {
        LoadedModule m;
        if (std::string e = load(m); !e.empty()) return e;
        const ImageLayout image(m.handle);
        TestHost host;
        host.attach(m);
        m.header->query();
        m.header->install(0);
        m.header->initialize();
        std::vector<NeedleElement*> needles;
        for (std::uintptr_t e : element_rvas_) {
            auto* header = reinterpret_cast<ElementHeader*>(image.base + e);
            if (header->element_type == element_type_needle) needles.push_back(reinterpret_cast<NeedleElement*>(header));
        }
        if (reverse) std::reverse(needles.begin(), needles.end());

        const std::string order = reverse ? "reverse order" : "tree order";
        const std::vector<double> values = hostile_values();
        for (std::size_t step = 0; step < values.size(); ++step) {
            for (std::int32_t t : tokens_) host.variables[t] = values[step];
            for (NeedleElement* needle : needles) {
                needle->source_var.value = host.variables[needle->source_var.token];
                const double v = needle->update_callback(&needle->source_var);
                line(order + " step " + std::to_string(step) + " host " + hex64(double_bits(values[step])) + " " +
                     pointer(image, reinterpret_cast<std::uintptr_t>(needle)) + " = bits " + hex64(double_bits(v)));
            }
        }
        m.header->kill();
        return "";
    }

    static std::vector<double> hostile_values()
    {
        const double wrap = 2147483648.0 * 16384.0 / 1000.0;           // the vernier's 32-bit wrap
        const double limit = 9223372036854775808.0 * 16384.0 / 1000.0;  // its 2^63 conversion limit
        const double inf = std::numeric_limits<double>::infinity();
        std::vector<double> v = {
            0.0, -0.0, 1.0, 8192.0, 16384.0, 16384.0 * 1.0001, 20000.0, -1.0, -8192.0,
            double_from_bits(0x7FF8000000000000), double_from_bits(0xFFF8000000000000),   // quiet NaNs
            double_from_bits(0x7FF8DEADBEEF0001), double_from_bits(0xFFFC000000000123),   // with payloads
            double_from_bits(0x7FF0000000000001), double_from_bits(0xFFF7FFFFFFFFFFFF),   // signalling
            inf, -inf, 1e19, -1e19, 1e300, -1e300,
            double_from_bits(1), double_from_bits(0x000FFFFFFFFFFFFF), double_from_bits(0x800FFFFFFFFFFFFF),  // subnormals
            std::numeric_limits<double>::min(), -std::numeric_limits<double>::min(),
            std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
            std::nextafter(wrap, 0.0), wrap, std::nextafter(wrap, inf), 35e9, 3.5e10, 3.6e10, 7e10, 1.2345e12,
            -std::nextafter(wrap, 0.0), -wrap, -std::nextafter(wrap, inf), -35e9, -3.5e10, -3.6e10, -7e10, -1.2345e12,
            std::nextafter(limit, 0.0), limit, std::nextafter(limit, inf),
            -std::nextafter(limit, 0.0), -limit, -std::nextafter(limit, inf),
        };
        // Each value again after a steady one, so that the delay line hands out every value.
        const std::size_t n = v.size();
        for (std::size_t i = 0; i < n; ++i) {
            v.push_back(12345.0);
            v.push_back(v[i]);
        }
        for (int i = 0; i < 8; ++i) v.push_back(4096.0 * i);  // flushes the ring
        return v;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: module_compare REFERENCE.gau OTHER.gau\n");
        return 2;
    }
    Describer reference(argv[1]), other(argv[2]);
    for (Describer* d : {&reference, &other}) {
        if (std::string e = d->run(); !e.empty()) {
            std::fprintf(stderr, "module_compare: %s\n", e.c_str());
            return 1;
        }
    }
    int differences = 0;
    const std::size_t n = std::max(reference.lines.size(), other.lines.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string expected = i < reference.lines.size() ? reference.lines[i] : "(nothing)";
        const std::string seen = i < other.lines.size() ? other.lines[i] : "(nothing)";
        if (expected == seen) continue;
        if (++differences <= 20)
            std::fprintf(stderr, "line %zu: expected (%s) '%s', seen (%s) '%s'\n", i + 1, argv[1], expected.c_str(), argv[2], seen.c_str());
    }
    if (differences) {
        std::fprintf(stderr, "module_compare: %d of %zu lines differ\n", differences, n);
        return 1;
    }
    std::printf("module_compare: %s and %s agree on all %zu lines (exports, resources, records, service calls, needle results)\n", argv[1], argv[2], n);
    return 0;
}
