// Soak: every module through a long run of updates with hostile variable values (not-a-number
// payloads, infinities, huge, negative and subnormal values, random bit patterns), then its
// writable storage compared with the state right after load, byte by byte. Only the fields the
// host fills and the RPM delay line may differ; every differing range is named, and one that
// belongs to neither fails the test. The process's memory must stay flat over the run.
//
//   soak_test [--updates=N] [--seed=S] [gtest options]
//
// N (default 100000, or the environment's SOAK_UPDATES) updates per module, once through the
// recording test host and once through panelhost's own host (its core library).
#include <gtest/gtest.h>

#include "loaded_image.h"
#include "double_bits.h"
#ifdef SOAK_WITH_PANELHOST
#include "run/session.h"
#endif
#include "prng.h"
#include "progress_line.h"
#include "reference_options.h"
#include "test_host.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifdef SOAK_WITH_PANELHOST
using namespace panelhost;
#endif

namespace {

std::uint64_t update_count = 100000;
std::uint64_t seed = 0x536F616B21ull;
// Memory may move by this much between 10 % of the run and its end (allocator noise).
constexpr std::size_t memory_tolerance = 512 * 1024;

struct ModuleCase {
    const char* label;
    const char* path;
    bool clamps;        // shipped modules hold every needle value to its scale
    int delay_length;   // RPM modules: the delay line's length; 0 for none
};

const ModuleCase modules[] = {
    {"fixture", FIXTURE_GAUGE_PATH, false, 0},
#ifdef FUEL_PRESS_MODULE_PATH
    {"fuel pressure", FUEL_PRESS_MODULE_PATH, true, 0},
#endif
#ifdef RPM3_MODULE_PATH
    {"rpm.3", RPM3_MODULE_PATH, true, 4},
#endif
#ifdef RPM4_MODULE_PATH
    {"rpm.4", RPM4_MODULE_PATH, true, 2},
#endif
};

double hostile_value(Prng& rng)
{
    switch (rng.below(10)) {
    case 0: return double_from_bits((rng.next() & (1ull << 63)) | (0x7FFull << 52) | (1 + rng.below((1ull << 52) - 1)));  // NaN
    case 1: return rng.chance(50) ? INFINITY : -INFINITY;
    case 2: return double_from_bits(rng.next() & ((1ull << 63) | ((1ull << 52) - 1)));  // subnormal or zero
    case 3: return (rng.chance(50) ? 1 : -1) * std::ldexp(1.0 + rng.below(1000) / 1000.0, static_cast<int>(rng.range(31, 1023)));
    case 4: return -static_cast<double>(rng.below(1u << 30)) / 64.0;
    case 5: case 6: return rng.bits_double();
    default: return static_cast<double>(rng.range(-20000ll << 16, 40000ll << 16)) / 65536.0;
    }
}

struct Region {
    std::string name;
    std::uintptr_t address;
    std::size_t size;
};

template <class T>
std::uintptr_t address_of(T* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The fields a host fills, in every record the host was handed.
std::vector<Region> host_regions(ImportTable* imports, GaugeHeader* header, const std::vector<ModuleVariable*>& variables)
{
    std::vector<Region> r;
    r.push_back({"ImportTable services pointer", address_of(&imports->panel_services.table), 4});
    int index = 0;
    for (ElementHeader* e : TestHost::walk(header->element_list[0])) {
        const std::string name = (e->element_type == element_type_needle ? "needle[" : "image[") + std::to_string(index++) + "] ";
        const std::uintptr_t a = address_of(e);
        r.push_back({name + "header reserved_a", a + 16, 8});
        r.push_back({name + "header reserved_b", a + 36, 4});
        r.push_back({name + "header reserved_c", a + 52, 8});
        if (e->element_type == element_type_needle) {
            auto* n = reinterpret_cast<NeedleElement*>(e);
            r.push_back({name + "source_var host fields", a + 64, 24});
            r.push_back({name + "reserved_a", address_of(&n->reserved_a), sizeof n->reserved_a});
            r.push_back({name + "reserved_b", address_of(&n->reserved_b), sizeof n->reserved_b});
            for (std::uint32_t i = 0; i < n->scale_table_size && i < 64; ++i)
                r.push_back({name + "scale[" + std::to_string(i) + "].angle", address_of(&n->scale_table[i].angle), 8});
        } else {
            r.push_back({name + "image and reserved", a + 60, 20});
        }
    }
    for (ModuleVariable* v : variables)
        r.push_back({"variable " + std::to_string(v->token) + " host fields", address_of(v) + 4, sizeof(ModuleVariable) - 4});
    return r;
}

// Private bytes; where the system leaves PrivateUsage at 0 (Wine), the commit charge.
std::size_t private_bytes()
{
    PROCESS_MEMORY_COUNTERS_EX c{};
    c.cb = sizeof c;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof c);
    return c.PrivateUsage ? c.PrivateUsage : c.PagefileUsage;
}
std::size_t working_set()
{
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return c.WorkingSetSize;
}

// Where the RPM delay line lies, found by what it must hold after `main_calls` main-needle
// calls whose speeds end with `speeds`: the last delay_length speeds by slot, write_index, filled.
std::optional<Region> expected_ring(const LoadedImage& image, int d, const std::vector<double>& speeds, std::uint64_t main_calls)
{
    double history[4] = {};
    const std::int32_t write_index = static_cast<std::int32_t>(main_calls % d);
    for (int k = 0; k < d; ++k) {
        // Slot k was last written by the main call number c with c % d == k.
        const std::uint64_t c = main_calls - 1 - ((main_calls - 1 - k) % d);
        history[k] = speeds[speeds.size() - (main_calls - c)];
    }
    auto at = find_delay_line(image, history, d, write_index, main_calls >= static_cast<std::uint64_t>(d) ? 1 : 0);
    if (!at) return std::nullopt;
    return Region{"RpmDelayLine", *at, static_cast<std::size_t>(8 * d + 8)};
}

// Every changed byte must lie in a named region: `changed` names the regions that changed,
// `unexpected` lists the bytes outside all of them.
void compare_storage(const LoadedImage& image, const std::vector<std::vector<std::uint8_t>>& at_load, const std::vector<Region>& allowed,
                     std::string& changed, std::string& unexpected)
{
    const auto now = image.writable_snapshot();
    for (std::size_t k = 0; k < now.size(); ++k) {
        const WritableSection& s = image.sections()[k];
        std::string last;
        for (std::size_t i = 0; i < now[k].size(); ++i) {
            if (now[k][i] == at_load[k][i]) continue;
            const std::uintptr_t a = s.address + i;
            std::string name;
            for (const Region& r : allowed)
                if (a >= r.address && a < r.address + r.size) name = r.name;
            if (name.empty()) {
                char where[64];
                std::snprintf(where, sizeof where, "%s+0x%X (RVA 0x%X)", s.name.c_str(), unsigned(i), unsigned(a - image.base()));
                unexpected += std::string(unexpected.empty() ? "" : ", ") + where;
            } else if (name != last) {
                changed += (changed.empty() ? "" : "; ") + name;
            }
            last = name;
        }
    }
}

// After a run of update_count updates, `main_calls` of them the main needle's: every byte of
// the module's storage that changed since its load lies in the host's fields (`allowed`) or, for
// a module with a delay line, in the ring that holds the last speeds. Prints the run's line:
// what changed, and the memory summary.
void expect_only_host_fields_changed(const ModuleCase& mc, const LoadedImage& image, const std::vector<std::vector<std::uint8_t>>& at_load,
                                     std::vector<Region> allowed, const std::vector<double>& speeds, std::uint64_t main_calls,
                                     const std::string& run, const std::string& memory_summary)
{
    if (mc.delay_length) {
        auto ring = expected_ring(image, mc.delay_length, speeds, main_calls);
        ASSERT_TRUE(ring) << run << ": no delay line with the last " << mc.delay_length << " speeds, then write_index and filled";
        allowed.push_back(*ring);
    }
    std::string changed, unexpected;
    compare_storage(image, at_load, allowed, changed, unexpected);
    EXPECT_TRUE(unexpected.empty()) << run << ": bytes changed outside the host's fields and the delay line: " << unexpected;
    std::printf("%s: %llu updates; changed since load: %s; %s\n", run.c_str(), static_cast<unsigned long long>(update_count),
                changed.c_str(), memory_summary.c_str());
}

// The process's memory over a run: a reference once the run has settled (at 10 % of it, or
// after 10,000 updates if that comes first), then compared every 1,000 updates and at the end.
// A host whose memory grows with the run is caught early, before a long run becomes endless.
// One step past the tolerance is taken as the new reference and named in the summary, a second
// fails: memory that grows with the run grows again, while something the process sets up once
// (seen once in a loaded suite: 968 KB between update 10,000 and 11,000 of the first module,
// flat for the 390,000 updates after it) happens once.
class MemoryWatch {
public:
    explicit MemoryWatch(std::uint64_t updates) : total_(updates), reference_(std::min<std::uint64_t>(updates / 10, 10000)) {}
    // After update u; false once memory has grown past the tolerance twice (`growth` says how).
    bool after(std::uint64_t u)
    {
        if (u == reference_) private_ref_ = private_bytes(), working_ref_ = working_set(), have_ = true;
        if (!have_ || u == reference_ || (u % 1000 != 0 && u + 1 != total_)) return true;
        const std::size_t p = private_bytes(), w = working_set();
        last_private_ = p, last_working_ = w;
        if (p > private_ref_ + memory_tolerance || w > working_ref_ + memory_tolerance) {
            char text[200];
            std::snprintf(text, sizeof text, "private bytes %zu -> %zu, working set %zu -> %zu between update %llu and update %llu",
                          private_ref_, p, working_ref_, w, static_cast<unsigned long long>(reference_), static_cast<unsigned long long>(u));
            if (step_.empty()) {
                step_ = text;
                private_ref_ = p, working_ref_ = w, reference_ = u;
                return true;
            }
            growth = step_ + ", then " + text;
            return false;
        }
        return true;
    }
    std::string summary() const
    {
        char text[160];
        std::snprintf(text, sizeof text, "private bytes %zu -> %zu, working set %zu -> %zu from update %llu", private_ref_, last_private_,
                      working_ref_, last_working_, static_cast<unsigned long long>(reference_));
        return step_.empty() ? text : std::string(text) + " (after one step: " + step_ + ")";
    }
    std::string growth;

private:
    std::uint64_t total_, reference_;
    bool have_ = false;
    std::string step_;  // the one step past the tolerance so far, or ""
    std::size_t private_ref_ = 0, working_ref_ = 0, last_private_ = 0, last_working_ = 0;
};

void soak(const ModuleCase& mc)
{
    SCOPED_TRACE(mc.label);
    LoadedModule m = LoadedModule::load(mc.path);
    ASSERT_TRUE(m.ok()) << m.error;
    const LoadedImage image(m.handle);
    ASSERT_EQ(image.error(), "") << mc.path << ": the mapped headers";
    const auto at_load = image.writable_snapshot();

    TestHost host;
    host.attach(m);
    GaugeHeader* g = m.header;
    g->query();
    g->install(0);
    g->initialize();
    // The module's own variables, as initialize handed them over; and every needle's token.
    std::vector<ModuleVariable*> own;
    for (const ServiceCall& c : host.calls)
        if (c.name == "initialize_var") own.push_back(reinterpret_cast<ModuleVariable*>(c.args[0]));
    std::set<std::int32_t> tokens;
    std::vector<NeedleElement*> needles;
    for (ModuleVariable* v : own) tokens.insert(v->token);
    for (ElementHeader* e : TestHost::walk(g->element_list[0]))
        if (e->element_type == element_type_needle) {
            needles.push_back(reinterpret_cast<NeedleElement*>(e));
            tokens.insert(needles.back()->source_var.token);
        }
    ASSERT_FALSE(needles.empty());
    // The engine speed is the second own variable (aux_var, then rpm_var); its values in order
    // make up the delay line.
    const std::int32_t speed_token = own.size() >= 2 ? own[1]->token : 0;
    std::vector<double> speeds;
    std::uint64_t main_calls = 0;

    Prng rng(seed);
    MemoryWatch memory(update_count);
    std::uint64_t out_of_scale = 0;
    ProgressLine progress("soak", update_count, "updates");
    for (std::uint64_t u = 0; u < update_count; ++u) {
        progress.tick(u);
        for (std::int32_t t : tokens) host.variables[t] = hostile_value(rng);
        // The last updates use plain distinct speeds, so the delay line is easy to find.
        if (u + 4 >= update_count)
            for (std::int32_t t : tokens) host.variables[t] = 1000.0 * static_cast<double>(update_count - u) + 0.625;
        g->update();
        g->generate(static_cast<std::uint32_t>(u & 3));
        g->draw();
        if (speed_token) {
            speeds.push_back(host.variables[speed_token]);
            if (speeds.size() > 8) speeds.erase(speeds.begin());
            ++main_calls;
        }
        if (mc.clamps)
            for (const auto& [needle, value] : host.needle_results) {
                const double lo = needle->scale_table[0].value, hi = needle->scale_table[needle->scale_table_size - 1].value;
                if (!(value >= lo && value <= hi) && ++out_of_scale <= 5)
                    ADD_FAILURE() << "update " << u << ": needle value " << value << " outside its scale " << lo << " .. " << hi;
            }
        host.calls.clear();
        host.needle_results.clear();
        // Half-way, a kill and a fresh install and initialize, as a host reloading a panel does.
        if (u == update_count / 2) {
            g->kill();
            g->install(1);
            g->initialize();
            host.calls.clear();
        }
        if (!memory.after(u)) {
            ADD_FAILURE() << "the host's memory grows with the run: " << memory.growth << "; run stopped";
            return;
        }
    }
    g->kill();

    expect_only_host_fields_changed(mc, image, at_load, host_regions(m.imports, m.header, own), speeds, main_calls, mc.label,
                                    memory.summary());
}

TEST(Soak, EveryModuleKeepsItsStorageAndTheHostItsMemory)
{
    for (const ModuleCase& mc : modules) soak(mc);
}

#ifdef SOAK_WITH_PANELHOST
// The module's own variables as RVAs, from a short recording run (the module is unloaded again
// before panelhost loads it, so panelhost gets fresh storage).
std::vector<std::uint32_t> own_variable_rvas(const char* path)
{
    LoadedModule m = LoadedModule::load(path);
    if (!m.ok()) return {};
    TestHost host;
    host.attach(m);
    m.header->initialize();
    std::vector<std::uint32_t> out;
    for (const ServiceCall& c : host.calls)
        if (c.name == "initialize_var") out.push_back(static_cast<std::uint32_t>(c.args[0] - reinterpret_cast<std::uintptr_t>(m.handle)));
    return out;
}

struct MemoryGrowth {};

// The same run through panelhost's own host (its services, guard and drawing hand-off), so
// that its memory is what must stay flat.
void soak_through_panelhost(const ModuleCase& mc)
{
    SCOPED_TRACE(std::string(mc.label) + " through panelhost");
    const std::vector<std::uint32_t> own_rvas = own_variable_rvas(mc.path);
    guard_start(mc.path, 30.0);
    Session session;
    const Outcome opened = session.open(mc.path);
    ASSERT_TRUE(opened.succeeded()) << opened.message;
    const LoadedImage image(session.module().handle());
    ASSERT_EQ(image.error(), "") << mc.path << ": the mapped headers";
    const auto at_load = image.writable_snapshot();
    GaugeModel& model = session.model();
    std::vector<ModuleVariable*> own;
    for (std::uint32_t rva : own_rvas) own.push_back(reinterpret_cast<ModuleVariable*>(image.base() + rva));
    std::set<std::int32_t> tokens;
    for (ModuleVariable* v : own) tokens.insert(v->token);
    for (int n : model.needles()) tokens.insert(reinterpret_cast<NeedleElement*>(model.elements[n].header)->source_var.token);
    const std::int32_t speed_token = own.size() >= 2 ? own[1]->token : 0;

    HostServices& host = session.host();
    std::size_t placed = 0;
    host.draw = [&placed](const std::vector<PlacedElement>& elements) { placed += elements.size(); };
    Prng rng(seed ^ 0x7061);
    std::vector<double> speeds;
    MemoryWatch memory(update_count);
    std::uint64_t out_of_scale = 0;
    // Values for the update that comes next: hostile, and plain distinct ones at the end.
    auto set_values = [&](std::uint64_t next) {
        for (std::int32_t t : tokens)
            host.set_variable(t, next + 4 >= update_count ? 1000.0 * static_cast<double>(update_count - next) + 0.625 : hostile_value(rng));
        if (speed_token) {
            speeds.push_back(host.variable(speed_token));
            if (speeds.size() > 8) speeds.erase(speeds.begin());
        }
    };
    RunPlan plan;
    plan.updates = static_cast<int>(update_count);
    set_values(0);
    for (const auto& [t, v] : host.variables()) plan.initial.push_back({t, v});
    plan.after_update = [&](int u) {
        if (mc.clamps)
            for (int n : model.needles()) {
                const auto* needle = reinterpret_cast<const NeedleElement*>(model.elements[n].header);
                const double value = host.needle(n).value;
                const double lo = needle->scale_table[0].value, hi = needle->scale_table[needle->scale_table_size - 1].value;
                if (!(value >= lo && value <= hi) && ++out_of_scale <= 5)
                    ADD_FAILURE() << "update " << u << ": needle value " << value << " outside its scale " << lo << " .. " << hi;
            }
        // A growing host ends the run here: the hook is called by the session, outside module code.
        if (!memory.after(static_cast<std::uint64_t>(u))) throw MemoryGrowth{};
        if (static_cast<std::uint64_t>(u) + 1 < update_count) set_values(static_cast<std::uint64_t>(u) + 1);
    };
    Outcome ran;
    try {
        ran = session.run(plan);
    } catch (const MemoryGrowth&) {
        ADD_FAILURE() << "panelhost's memory grows with the run: " << memory.growth << "; run stopped";
        return;
    }
    ASSERT_TRUE(ran.succeeded()) << ran.message;
    EXPECT_EQ(placed, update_count * model.elements.size()) << "every update draws every element";

    expect_only_host_fields_changed(mc, image, at_load, host_regions(model.imports, model.header, own), speeds, update_count,
                                    std::string(mc.label) + " through panelhost", memory.summary());
    EXPECT_TRUE(session.close().succeeded());
}

TEST(Soak, ThroughPanelhostEveryModuleKeepsItsStorageAndPanelhostItsMemory)
{
    for (const ModuleCase& mc : modules) soak_through_panelhost(mc);
}
#endif

// The watch itself, on memory this process takes (touched, so that it counts in the working set
// too) at chosen updates of a run of 30,000: a leak at every check point fails, one step passes.
TEST(Soak, MemoryWatchFailsGrowthAndPassesOneStep)
{
    struct Row {
        const char* label;
        std::uint64_t first, every;  // memory taken at update `first`, then every `every` (0: once)
        bool passes;
    } rows[] = {
        {"600 KB every 1000 updates from update 12000", 12000, 1000, false},
        {"600 KB every 5000 updates from update 12000", 12000, 5000, false},
        {"1 MB once, at update 10500", 10500, 0, true},
        {"nothing taken", 0, 0, true},
    };
    for (const Row& row : rows) {
        std::vector<std::vector<char>> taken;
        MemoryWatch memory(30000);
        bool passed = true;
        for (std::uint64_t u = 0; u < 30000 && passed; ++u) {
            if (row.first && u >= row.first && (u == row.first || (row.every && (u - row.first) % row.every == 0)))
                taken.emplace_back(row.every ? 600 * 1024 : 1024 * 1024, '\1');
            passed = memory.after(u);
        }
        EXPECT_EQ(passed, row.passes) << row.label << ": expected the run to " << (row.passes ? "pass" : "fail")
                                      << "; growth: " << memory.growth << "; " << memory.summary();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!reference_parse_options(argc, argv, "soak_test", {"--updates", "SOAK_UPDATES", 100}, update_count, seed)) return 2;
    return RUN_ALL_TESTS();
}
