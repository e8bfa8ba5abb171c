// test_host.h - a small recording panel host for test programs.
//
// Loads a gauge module through the Windows loader, hands it a services table whose every entry
// records the call, and offers the host's side of the lifecycle: a variable store, an image
// record per element, and an update that walks the element tree in order, refreshing each
// needle's source_var from the store before calling its update_callback.
//
//   TestHost host;                                  // one at a time: the services are globals
//   LoadedModule m = LoadedModule::load("VOK_QB7.rpm.3.gau");
//   host.attach(m);                                 // writes the table into ImportTable
//   host.variables[206] = 8192;
//   m.header->query(); m.header->install(7); ...
//   host.calls  -> every service call, in order, with its arguments
//
// It is deliberately independent of panelhost: tests compare the module against the rules, not
// against the product host.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gauge_frame.h"

struct LoadedModule {
    HMODULE handle = nullptr;
    Linkage* linkage = nullptr;
    ImportTable* imports = nullptr;
    GaugeHeader* header = nullptr;
    std::string error;  // why load failed, or ""

    static LoadedModule load(const std::string& path)
    {
        LoadedModule m;
        m.handle = LoadLibraryA(path.c_str());
        if (!m.handle) {
            m.error = path + ": LoadLibrary failed, error " + std::to_string(GetLastError());
            return m;
        }
        m.linkage = reinterpret_cast<Linkage*>(GetProcAddress(m.handle, "Linkage"));
        m.imports = reinterpret_cast<ImportTable*>(GetProcAddress(m.handle, "ImportTable"));
        if (!m.linkage || !m.imports) {
            m.error = path + ": Linkage or ImportTable not exported";
            return m;
        }
        m.header = m.linkage->gauges[0];
        return m;
    }
    LoadedModule() = default;
    LoadedModule(LoadedModule&& o) noexcept { *this = std::move(o); }
    LoadedModule& operator=(LoadedModule&& o) noexcept
    {
        std::swap(handle, o.handle);
        linkage = o.linkage;
        imports = o.imports;
        header = o.header;
        error = std::move(o.error);
        return *this;
    }
    ~LoadedModule() { unload(); }
    void unload()
    {
        if (handle) FreeLibrary(handle);
        handle = nullptr;
        linkage = nullptr;
        imports = nullptr;
        header = nullptr;
    }
    bool ok() const { return error.empty() && header != nullptr; }
};

struct ServiceCall {
    std::string name;                 // service name, or "unused_N"
    std::uintptr_t args[3] = {0, 0, 0};
    int table = 0;                    // which table received it (TestHost::second_table: 1)
    std::int32_t token = 0;           // for initialize_var / lookup_var: the record's token
};

class TestHost {
public:
    static constexpr int table_entries = 64;

    std::map<std::int32_t, double> variables;     // host variable store, by token
    std::vector<ServiceCall> calls;               // every service call, in order
    std::vector<std::pair<const NeedleElement*, double>> needle_results;  // every callback result
    unsigned char image_records[16][32] = {};     // the host's image record per element, in tree order

    TestHost()
    {
        current() = this;
        fill(table_[0]);
        fill(table_[1]);
    }
    ~TestHost() { current() = nullptr; }

    PanelServices* table(int which = 0) { return reinterpret_cast<PanelServices*>(table_[which]); }
    void attach(LoadedModule& m, int which = 0) { m.imports->panel_services.table = table(which); }

    // The elements reachable from a root, in drawing order (each element before its list).
    static std::vector<ElementHeader*> walk(ElementHeader* root)
    {
        std::vector<ElementHeader*> out;
        visit(root, out);
        return out;
    }

    std::vector<std::string> call_names() const
    {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.name);
        return out;
    }

private:
    void* table_[2][table_entries] = {};

    static TestHost*& current()
    {
        static TestHost* host = nullptr;
        return host;
    }
    static void visit(ElementHeader* e, std::vector<ElementHeader*>& out)
    {
        if (!e || out.size() > 64) return;
        out.push_back(e);
        if (e->next_element)
            for (ElementList* p = e->next_element; *p; ++p) visit(*p, out);
    }

    static int table_of(void* const* entry_base)
    {
        TestHost* h = current();
        return entry_base == h->table_[1] ? 1 : 0;
    }
    static void record(const char* name, std::uintptr_t a = 0, std::uintptr_t b = 0, std::uintptr_t c = 0,
                       std::int32_t token = 0)
    {
        TestHost* h = current();
        ServiceCall call;
        call.name = name;
        call.args[0] = a;
        call.args[1] = b;
        call.args[2] = c;
        call.token = token;
        call.table = h->last_table_;
        h->calls.push_back(call);
    }
    int last_table_ = 0;

    // Each table's entries are the same functions; which table a call came through is told by
    // giving the second table its own copies (template parameter T).
    template <int T>
    struct Services {
        static ServiceResult GAUGE_CALL query(ElementHeader* root) { return note(), record("element_list_query", U(root)), 0; }
        static ServiceResult GAUGE_CALL install(ElementHeader* root, std::uint32_t arg)
        {
            note();
            record("element_list_install", U(root), arg);
            auto elements = walk(root);
            for (std::size_t i = 0; i < elements.size() && i < 16; ++i)
                if (elements[i]->element_type == element_type_static_image)
                    reinterpret_cast<StaticImageElement*>(elements[i])->image = current()->image_records[i];
            return 0;
        }
        static ServiceResult GAUGE_CALL initialize(ElementHeader* root) { return note(), record("element_list_initialize", U(root)), 0; }
        static ServiceResult GAUGE_CALL update(ElementHeader* root)
        {
            note();
            record("element_list_update", U(root));
            for (ElementHeader* e : walk(root)) {
                if (e->element_type != element_type_needle) continue;
                auto* needle = reinterpret_cast<NeedleElement*>(e);
                needle->source_var.value = current()->variables[needle->source_var.token];
                const double v = needle->update_callback(&needle->source_var);
                current()->needle_results.emplace_back(needle, v);
            }
            return 0;
        }
        static ServiceResult GAUGE_CALL generate(ElementHeader* root, std::uint32_t phase) { return note(), record("element_list_generate", U(root), phase), 0; }
        static ServiceResult GAUGE_CALL plot(ElementHeader* root) { return note(), record("element_list_plot", U(root)), 0; }
        static ServiceResult GAUGE_CALL kill(ElementHeader* root) { return note(), record("element_list_kill", U(root)), 0; }
        static ServiceResult GAUGE_CALL mouse_install(MouseRect* list, GaugeHeader* g, void* image4)
        {
            return note(), record("mouse_list_install", U(list), U(g), U(image4)), 0;
        }
        static ServiceResult GAUGE_CALL mouse_register(MouseRect* list, GaugeHeader* g) { return note(), record("mouse_list_register", U(list), U(g)), 0; }
        static ServiceResult GAUGE_CALL mouse_unregister(MouseRect* list, GaugeHeader* g) { return note(), record("mouse_list_unregister", U(list), U(g)), 0; }
        static ServiceResult GAUGE_CALL initialize_var(ModuleVariable* v)
        {
            note();
            record("initialize_var", U(v), 0, 0, v->token);
            v->value = current()->variables[v->token];
            return 0;
        }
        static ServiceResult GAUGE_CALL lookup_var(ModuleVariable* v)
        {
            note();
            record("lookup_var", U(v), 0, 0, v->token);
            v->value = current()->variables[v->token];
            return 0;
        }
        template <int N>
        static ServiceResult GAUGE_CALL unused()
        {
            std::fprintf(stderr, "test host: module called unused service entry %d\n", N);
            std::fflush(stderr);
            std::_Exit(3);
        }
        static void note() { current()->last_table_ = T; }
        template <class P>
        static std::uintptr_t U(P p) { return reinterpret_cast<std::uintptr_t>(p); }
    };

    template <int T, int... N>
    static void fill_unused(void** t, std::integer_sequence<int, N...>)
    {
        ((t[N] = reinterpret_cast<void*>(&Services<T>::template unused<N>)), ...);
    }
    void fill(void** t)
    {
        if (t == table_[0]) fill_with<0>(t); else fill_with<1>(t);
    }
    template <int T>
    static void fill_with(void** t)
    {
        using S = Services<T>;
        fill_unused<T>(t, std::make_integer_sequence<int, table_entries>{});
        t[24] = reinterpret_cast<void*>(&S::query);
        t[25] = reinterpret_cast<void*>(&S::install);
        t[26] = reinterpret_cast<void*>(&S::initialize);
        t[27] = reinterpret_cast<void*>(&S::update);
        t[28] = reinterpret_cast<void*>(&S::generate);
        t[29] = reinterpret_cast<void*>(&S::plot);
        t[31] = reinterpret_cast<void*>(&S::kill);
        t[32] = reinterpret_cast<void*>(&S::mouse_install);
        t[33] = reinterpret_cast<void*>(&S::mouse_register);
        t[34] = reinterpret_cast<void*>(&S::mouse_unregister);
        t[38] = reinterpret_cast<void*>(&S::initialize_var);
        t[40] = reinterpret_cast<void*>(&S::lookup_var);
    }
};

