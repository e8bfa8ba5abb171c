// The RPM needle values against a reference model, bit for bit: both modules, three call orders
// (vernier first, main first, and a random mix of extra and missing calls), the delay line
// included. The model below is written from the value rules, not from the modules' code.
//
//   rpm_reference_test [--count=N] [--seed=S] [gtest options]
//
// N (default 200000, or the environment's RPM_REFERENCE_COUNT) engine speed samples per module
// and order: fixed edge cases first, then samples drawn to cover the bit patterns.
#include <gtest/gtest.h>

#include "reference_options.h"
#include "double_bits.h"

#include "loaded_image.h"
#include "prng.h"
#include "progress_line.h"
#include "test_host.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

std::uint64_t sample_count = 200000;
std::uint64_t seed = 0x52504D5F72656621ull;

// ---- The model ------------------------------------------------------------------------------

double main_value(double sample)
{
    const double percent = sample / 16384.0 * 100.0;
    if (percent > 100.0) return 100.0;
    if (percent < 0.0 || percent != percent) return 0.0;
    return percent;  // -0 passes unchanged: it is at least 0
}

double vernier_value(double sample)
{
    const double scaled = sample / 16384.0 * 1000.0;
    std::int32_t n = 0;
    // Through a 64-bit integer, keeping its low 32 bits; out of its range (NaN, infinite,
    // 2^63 or more in magnitude) the conversion gives 0.
    if (scaled == scaled && std::fabs(scaled) < 9223372036854775808.0)
        n = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled))));
    const std::int32_t q = n / 100;
    const std::int32_t r = n - 100 * q;
    return r < 0 ? 0.0 : static_cast<double>(r);
}

struct DelayLine {
    int length;
    double history[4] = {0, 0, 0, 0};
    std::int32_t write_index = 0;
    std::int32_t filled = 0;

    double select(double current) const { return filled ? history[write_index] : current; }
    double main(double current)
    {
        const double sample = select(current);
        history[write_index] = current;
        if (++write_index >= length) {
            write_index = 0;
            filled = 1;
        }
        return main_value(sample);
    }
    double vernier(double current) const { return vernier_value(select(current)); }
};

// ---- Inputs -----------------------------------------------------------------------------------

std::string show(double d)
{
    char s[64];
    std::snprintf(s, sizeof s, "%.17g (0x%016llx)", d, static_cast<unsigned long long>(double_bits(d)));
    return s;
}
double step(double d, int ulps)
{
    const double toward = ulps < 0 ? -INFINITY : INFINITY;
    for (int i = 0; i < std::abs(ulps); ++i) d = std::nextafter(d, toward);
    return d;
}

constexpr std::uint64_t sign_bit = 1ull << 63, exponent_bits = 0x7FFull << 52, mantissa_bits = (1ull << 52) - 1;

// The sample whose scaled vernier value is about k: k * 16384 / 1000.
double sample_for_scaled(double k) { return k * 16.384; }

std::vector<double> make_samples(std::uint64_t count)
{
    std::vector<double> out;
    auto both = [&](double d) { out.push_back(d); out.push_back(-d); };
    // Distinct first values, so the delay line stands out in the module's storage.
    for (int i = 1; i <= 9; ++i) out.push_back(1000.0 * i + 0.375);
    // The worked examples and the ramp 1024 .. 8192.
    const double table[] = {0, 1000, 1024, 6144, 8192, 16384 - 16, 16384, 16384 + 1024, 20480, -1, -4096};
    for (double d : table) out.push_back(d);
    for (int i = 1; i <= 8; ++i) out.push_back(1024.0 * i);
    // Special patterns: infinities, zeros, NaN payloads of both signs, subnormal limits, huge.
    both(INFINITY);
    both(0.0);
    const std::uint64_t payloads[] = {1, 2, 0xDEADBEEF, 1ull << 51, (1ull << 51) | 1, mantissa_bits, mantissa_bits >> 1};
    for (std::uint64_t p : payloads) {
        out.push_back(double_from_bits(exponent_bits | p));
        out.push_back(double_from_bits(sign_bit | exponent_bits | p));
    }
    const double limits[] = {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::max(), 1e300, 1e19, 1e10};
    for (double d : limits) both(d);
    // A hair either side of the clamp edges and of the integer conversion's limits.
    const double edges[] = {0.0, 16384.0, sample_for_scaled(2147483648.0), sample_for_scaled(4294967296.0),
                            sample_for_scaled(9223372036854775808.0), 9223372036854775808.0 * 16.384};
    for (double e : edges)
        for (int u = -8; u <= 8; ++u) both(step(e, u));

    Prng rng(seed);
    while (out.size() < count) {
        double d = 0;
        switch (rng.below(8)) {
        case 0: d = rng.bits_double(); break;  // any pattern
        case 1: d = double_from_bits((rng.next() & sign_bit) | exponent_bits | (1 + rng.below(mantissa_bits))); break;  // NaN
        case 2: d = double_from_bits(rng.next() & (sign_bit | mantissa_bits)); break;  // subnormal or zero
        case 3: {  // huge magnitudes, including where the 32-bit and 64-bit conversions wrap
            const std::uint64_t exponent = 1023 + 30 + rng.below(1023 - 30);
            d = double_from_bits((rng.next() & sign_bit) | (exponent << 52) | (rng.next() & mantissa_bits));
            break;
        }
        case 4: d = step(rng.chance(50) ? 0.0 : 16384.0, static_cast<int>(rng.range(-40, 40))); break;  // clamp edges
        case 5: case 6: {  // a hair either side of a whole scaled value, often a multiple of 100
            std::int64_t k;
            switch (rng.below(4)) {
            case 0: k = rng.range(-2000, 20000); break;
            case 1: k = 100 * rng.range(-30, 300); break;
            case 2: k = rng.range(-2000000000ll, 4000000000ll); break;
            default: k = 100 * rng.range(-(1ll << 40), 1ll << 40); break;
            }
            d = step(sample_for_scaled(static_cast<double>(k)), static_cast<int>(rng.range(-3, 3)));
            break;
        }
        default:  // on the dial and around it, with fine fractions
            d = static_cast<double>(rng.range(-20000ll << 20, 40000ll << 20)) / 1048576.0;
            break;
        }
        out.push_back(d);
    }
    out.resize(count);
    return out;
}

// ---- The host -------------------------------------------------------------------------------
// A minimal one: the needle callbacks need only lookup_var; initialize needs initialize_var
// and element_list_initialize. lookup_var leaves the current sample in the record.

struct Host {
    double current = 0;
    ModuleVariable* aux_var = nullptr;  // the first record initialize readies
    ModuleVariable* rpm_var = nullptr;  // the second
    std::uint64_t lookups = 0;
    std::uint64_t wrong_records = 0;
    int initialized = 0;
    void* table[64] = {};
};
Host* host = nullptr;

ServiceResult GAUGE_CALL service_initialize_var(ModuleVariable* v)
{
    if (++host->initialized == 1) host->aux_var = v;
    if (host->initialized == 2) host->rpm_var = v;
    v->value = host->current;
    return 0;
}
ServiceResult GAUGE_CALL service_lookup_var(ModuleVariable* v)
{
    ++host->lookups;
    if (v != host->rpm_var) ++host->wrong_records;
    v->value = host->current;
    return 0;
}
ServiceResult GAUGE_CALL service_root(ElementHeader*) { return 0; }

enum class Order { vernier_first, main_first, mixed };
const char* order_name(Order o)
{
    return o == Order::vernier_first ? "vernier first" : o == Order::main_first ? "main first" : "mixed calls";
}

struct Failure {
    std::string text;
};

void compare(const char* module_path, int delay, std::int32_t rpm_token, Order order, const std::vector<double>& samples)
{
    const std::string label = std::string(module_path) + ", " + order_name(order);
    LoadedModule module = LoadedModule::load(module_path);
    ASSERT_TRUE(module.ok()) << module.error;
    Host h;
    host = &h;
    h.table[26] = reinterpret_cast<void*>(&service_root);
    h.table[38] = reinterpret_cast<void*>(&service_initialize_var);
    h.table[40] = reinterpret_cast<void*>(&service_lookup_var);
    module.imports->panel_services.table = reinterpret_cast<PanelServices*>(h.table);
    module.header->initialize();
    ASSERT_NE(h.rpm_var, nullptr) << label << ": initialize readied fewer than two variables";
    ASSERT_EQ(h.rpm_var->token, rpm_token) << label << ": second variable initialized";

    ElementHeader* dial = module.header->element_list[0];
    auto* vernier = reinterpret_cast<NeedleElement*>(dial->next_element[0]);
    auto* main = reinterpret_cast<NeedleElement*>(vernier->header.next_element[0]);

    DelayLine model{delay};
    LoadedImage image(module.handle);
    ASSERT_EQ(image.error(), "") << "the mapped headers";
    const auto before = image.writable_snapshot();
    std::optional<std::uintptr_t> ring;  // where the module keeps its delay line, once found
    Prng mix(seed ^ 0x6D6978);
    std::uint64_t mismatches = 0, calls = 0;
    auto call = [&](bool is_main, std::size_t i) {
        const double selected = model.select(h.current);
        const double got = is_main ? main->update_callback(&main->source_var) : vernier->update_callback(&vernier->source_var);
        const double expected = is_main ? model.main(h.current) : model.vernier(h.current);
        ++calls;
        if (std::memcmp(&got, &expected, 8) != 0 && ++mismatches <= 12)
            ADD_FAILURE() << label << ", sample " << i << " " << show(h.current) << ", " << (is_main ? "main" : "vernier")
                          << " needle, model's sample " << show(selected) << ": expected " << show(expected) << ", got " << show(got) << " (model ring index "
                          << model.write_index << ", filled " << model.filled << ")";
    };
    ProgressLine progress("RPM reference, " + label, samples.size(), "samples");
    for (std::size_t i = 0; i < samples.size(); ++i) {
        progress.tick(i);
        h.current = samples[i];
        switch (order) {
        case Order::vernier_first: call(false, i); call(true, i); break;
        case Order::main_first: call(true, i); call(false, i); break;
        case Order::mixed:
            for (int n = static_cast<int>(mix.below(3)); n > 0; --n) call(false, i);
            if (!mix.chance(10)) call(true, i);
            for (int n = static_cast<int>(mix.below(3)); n > 0; --n) call(false, i);
            break;
        }
        // The module's delay line, found by its contents once the distinct first samples fill
        // it, must then hold what the model holds after every update.
        if (!ring && i == 8) {
            ring = find_delay_line(image, model.history, delay, model.write_index, model.filled);
            ASSERT_TRUE(ring) << label << ": no delay line holding the last " << delay << " samples, then write_index "
                              << model.write_index << " and filled " << model.filled << ", in the writable sections";
        }
        if (ring && !delay_line_matches(*ring, model.history, delay, model.write_index, model.filled) && ++mismatches <= 12)
            ADD_FAILURE() << label << ", after sample " << i << " " << show(h.current) << ": the module's delay line differs from the model's";
    }
    EXPECT_EQ(mismatches, 0u) << label << ": of " << calls << " callback calls (seed 0x" << std::hex << seed << ")";
    EXPECT_EQ(h.lookups, calls) << label << ": every callback call looks the engine speed up once";
    EXPECT_EQ(h.wrong_records, 0u) << label << ": lookup_var got a record other than rpm_var";
    // Nothing but the delay line and the variable records' host fields changed.
    for (const auto& d : image.differences(before)) {
        const bool in_ring = ring && d.address >= *ring && d.address + d.size <= *ring + 8 * delay + 8;
        auto inside = [&](const void* p, std::size_t from, std::size_t to) {
            const auto a = reinterpret_cast<std::uintptr_t>(p);
            return d.address >= a + from && d.address + d.size <= a + to;
        };
        // The host's fields of the variable records (all but the token), the services pointer.
        const bool in_vars = inside(h.rpm_var, 4, sizeof(ModuleVariable)) || inside(h.aux_var, 4, sizeof(ModuleVariable));
        const bool in_imports = inside(&module.imports->panel_services.table, 0, 4);
        EXPECT_TRUE(in_ring || in_vars || in_imports) << label << ": unexpected change in " << image.describe(d);
    }
    std::printf("%s: %llu callback calls compared over %zu samples\n", label.c_str(), static_cast<unsigned long long>(calls),
                samples.size());
    host = nullptr;
}

const std::vector<double>& samples()
{
    static const std::vector<double> s = make_samples(sample_count);
    return s;
}

// The model itself against the worked examples: single samples, and the two rings fed
// 1024 .. 8192 (vernier first and main first).
TEST(RpmReferenceModel, AgreesWithTheWorkedExamples)
{
    struct Row {
        double sample, main, vernier;
    };
    const Row rows[] = {{0, 0, 0}, {1000, 6.103515625, 61}, {1024, 6.25, 62}, {6144, 37.5, 75}, {8192, 50, 0},
                        {16384 - 16, 99.90234375, 99}, {16384, 100, 0}, {16384 + 1024, 100, 62}, {20480, 100, 50},
                        {-1, 0, 0}, {-4096, 0, 0}, {INFINITY, 100, 0}, {-INFINITY, 0, 0}, {NAN, 0, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(main_value(r.sample), r.main) << "main, sample " << r.sample;
        EXPECT_EQ(vernier_value(r.sample), r.vernier) << "vernier, sample " << r.sample;
    }
    struct Ring {
        int length;
        bool main_first;
        double main_shows[8];
        double vernier_shows[8];
    };
    const Ring rings[] = {
        {4, false, {6.25, 12.5, 18.75, 25, 6.25, 12.5, 18.75, 25}, {62, 25, 87, 50, 62, 25, 87, 50}},
        {4, true, {6.25, 12.5, 18.75, 25, 6.25, 12.5, 18.75, 25}, {62, 25, 87, 62, 25, 87, 50, 12}},
        {2, false, {6.25, 12.5, 6.25, 12.5, 18.75, 25, 31.25, 37.5}, {62, 25, 62, 25, 87, 50, 12, 75}},
        {2, true, {6.25, 12.5, 6.25, 12.5, 18.75, 25, 31.25, 37.5}, {62, 62, 25, 87, 50, 12, 75, 37}},
    };
    for (const Ring& r : rings) {
        DelayLine line{r.length};
        for (int u = 0; u < 8; ++u) {
            const double c = 1024.0 * (u + 1);
            double m, v;
            if (r.main_first) m = line.main(c), v = line.vernier(c);
            else v = line.vernier(c), m = line.main(c);
            EXPECT_EQ(m, r.main_shows[u]) << "ring " << r.length << (r.main_first ? " main first" : " vernier first") << ", update " << u;
            EXPECT_EQ(v, r.vernier_shows[u]) << "ring " << r.length << (r.main_first ? " main first" : " vernier first") << ", update " << u;
        }
    }
}

#if defined(RPM3_MODULE_PATH) && defined(RPM4_MODULE_PATH)
TEST(RpmReference, BothModulesAgreeWithTheModelBitForBitInEveryCallOrder)
{
    struct Build {
        const char* path;
        int delay;
        std::int32_t rpm_token;
    };
    const Build builds[] = {{RPM3_MODULE_PATH, 4, 206}, {RPM4_MODULE_PATH, 2, 241}};
    for (const Build& b : builds)
        for (Order o : {Order::vernier_first, Order::main_first, Order::mixed}) compare(b.path, b.delay, b.rpm_token, o, samples());
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!reference_parse_options(argc, argv, "rpm_reference_test", {"--count", "RPM_REFERENCE_COUNT"}, sample_count, seed)) return 2;
    return RUN_ALL_TESTS();
}
