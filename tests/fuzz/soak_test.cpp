// Soak: every module through a long run of updates with hostile variable values (not-a-number
// payloads, infinities, huge, negative and subnormal values, random bit patterns), then its
// writable storage compared with the state right after load, byte by byte. Only the fields the
// host fills and the RPM delay line may differ; every differing range is named, and one that
// belongs to neither fails the test. The process's memory must stay flat over the run.
//
//   soak_test [--updates=N] [--seed=S] [gtest options]
//
// N (default 100000, or the environment's SOAK_UPDATES) updates per module.
#include <gtest/gtest.h>

#include "loaded_image.h"
#include "prng.h"
#include "test_host.h"

#include <windows.h>
#include <psapi.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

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
    auto from_bits = [](std::uint64_t b) {
        double d;
        std::memcpy(&d, &b, 8);
        return d;
    };
    switch (rng.below(10)) {
    case 0: return from_bits((rng.next() & (1ull << 63)) | (0x7FFull << 52) | (1 + rng.below((1ull << 52) - 1)));  // NaN
    case 1: return rng.chance(50) ? INFINITY : -INFINITY;
    case 2: return from_bits(rng.next() & ((1ull << 63) | ((1ull << 52) - 1)));  // subnormal or zero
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
std::vector<Region> host_regions(LoadedModule& m, const std::vector<ModuleVariable*>& variables)
{
    std::vector<Region> r;
    r.push_back({"ImportTable services pointer", address_of(&m.imports->panel_services.table), 4});
    int index = 0;
    for (ElementHeader* e : TestHost::walk(m.header->element_list[0])) {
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

void soak(const ModuleCase& mc)
{
    SCOPED_TRACE(mc.label);
    LoadedModule m = LoadedModule::load(mc.path);
    ASSERT_TRUE(m.ok()) << m.error;
    const LoadedImage image(m.handle);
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
    std::size_t private_at_10 = 0, working_at_10 = 0;
    std::uint64_t out_of_scale = 0;
    for (std::uint64_t u = 0; u < update_count; ++u) {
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
        if (u == update_count / 10) private_at_10 = private_bytes(), working_at_10 = working_set();
    }
    g->kill();
    const std::size_t private_end = private_bytes(), working_end = working_set();
    EXPECT_LE(private_end, private_at_10 + memory_tolerance) << "private bytes grew from " << private_at_10 << " at 10 % to " << private_end;
    EXPECT_LE(working_end, working_at_10 + memory_tolerance) << "working set grew from " << working_at_10 << " at 10 % to " << working_end;

    std::vector<Region> allowed = host_regions(m, own);
    if (mc.delay_length) {
        // The ring: the last delay_length speeds by slot, then write_index and filled.
        const int d = mc.delay_length;
        double history[4] = {};
        const std::int32_t write_index = static_cast<std::int32_t>(main_calls % d);
        for (int k = 0; k < d; ++k) {
            // Slot s was last written by main call number c with c % d == s.
            const std::uint64_t c = main_calls - 1 - ((main_calls - 1 - k) % d);
            history[k] = speeds[speeds.size() - (main_calls - c)];
        }
        auto ring = find_delay_line(image, history, d, write_index, main_calls >= static_cast<std::uint64_t>(d) ? 1 : 0);
        ASSERT_TRUE(ring) << "no delay line with the last " << d << " speeds, write_index " << write_index << " and filled 1";
        allowed.push_back({"RpmDelayLine", *ring, static_cast<std::size_t>(8 * d + 8)});
    }

    // Every changed byte must lie in a named region; report each run of changes by its name.
    const auto now = image.writable_snapshot();
    std::string changed, unexpected;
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
    EXPECT_TRUE(unexpected.empty()) << "bytes changed outside the host's fields and the delay line: " << unexpected;
    std::printf("%s: %llu updates; changed since load: %s; private bytes %zu -> %zu, working set %zu -> %zu\n", mc.label,
                static_cast<unsigned long long>(update_count), changed.c_str(), private_at_10, private_end, working_at_10, working_end);
}

TEST(Soak, EveryModuleKeepsItsStorageAndTheHostItsMemory)
{
    for (const ModuleCase& mc : modules) soak(mc);
}

bool parse_number(const char* text, std::uint64_t& out)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return false;
    out = n;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (const char* env = std::getenv("SOAK_UPDATES"); env && !(parse_number(env, update_count) && update_count >= 100)) {
        std::fprintf(stderr, "soak_test: SOAK_UPDATES: not a count of at least 100: %s\n", env);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool ok = false;
        if (arg.rfind("--updates=", 0) == 0) ok = parse_number(argv[i] + 10, update_count) && update_count >= 100;
        else if (arg.rfind("--seed=", 0) == 0) ok = parse_number(argv[i] + 7, seed);
        if (!ok) {
            std::fprintf(stderr, "soak_test: %s: unknown option or bad value\n", argv[i]);
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
