// The fuel pressure needle value against a reference model, bit for bit, over a large set of
// doubles chosen to cover the bit patterns: not-a-number payloads of both signs, both
// infinities, both zeros, subnormals, huge magnitudes, values a hair either side of 0 and of
// 20480 (the top of the scale), and random bit patterns from a fixed-seed generator.
//
//   fuel_press_reference_test [--count=N] [--seed=S] [gtest options]
//
// N (default 200000, or the environment's FUEL_REFERENCE_COUNT) is the number of inputs; the
// fixed ones come first, random ones fill the rest. S seeds the generator (default fixed).
#include <gtest/gtest.h>

#include "reference_options.h"
#include "double_bits.h"

#include "test_host.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>

namespace {

const char* const module_path = FUEL_PRESS_MODULE_PATH;

std::uint64_t input_count = 200000;
std::uint64_t seed = 0x6675656C70726573ull;

std::string show(double d)
{
    std::ostringstream s;
    s << std::setprecision(17) << d << " (0x" << std::hex << std::setw(16) << std::setfill('0') << double_bits(d) << ")";
    return s.str();
}

// The rule, stated in the test's own terms: psi is the host value scaled by 1/16384, then by 4
// (two roundings, which matter only for subnormals); not-a-number and anything below 0 read
// 0; anything above 5 reads 5; everything else, -0 and both ends included, passes unchanged.
double reference_psi(double v)
{
    if (std::isnan(v)) return 0.0;
    const double scaled = v / 16384.0;
    const double psi = scaled * 4.0;
    if (std::isless(psi, 0.0)) return 0.0;
    if (std::isgreater(psi, 5.0)) return 5.0;
    return psi;
}

// Inputs whose bit patterns matter, then random ones up to the count.
std::vector<double> inputs(std::uint64_t count)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double tiny = std::numeric_limits<double>::denorm_min();
    constexpr std::uint64_t sign = 1ull << 63, exponent = 0x7FFull << 52, mantissa = (1ull << 52) - 1;
    std::vector<double> out;
    auto add_bits = [&](std::uint64_t b) { out.push_back(double_from_bits(b)); out.push_back(double_from_bits(b ^ sign)); };
    auto add = [&](double d) { add_bits(double_bits(d)); };

    // Not a number: quiet and signalling, assorted payloads, both signs.
    const std::uint64_t payloads[] = {1, 2, 0x5A5A5, mantissa >> 1, (mantissa >> 1) + 1, mantissa - 1, mantissa,
                                      1ull << 51, (1ull << 51) | 1, 0xDEADBEEFull};
    for (std::uint64_t p : payloads) add_bits(exponent | p);
    // Infinities, zeros, the subnormal and normal limits, huge magnitudes.
    const double limits[] = {inf, 0.0, tiny, 2 * tiny, 3 * tiny, 24576 * tiny, 16384 * tiny, 8192 * tiny,
                             std::numeric_limits<double>::min(), std::nextafter(std::numeric_limits<double>::min(), 0.0),
                             std::numeric_limits<double>::max(), std::numeric_limits<double>::max() / 2, 1e300, 1e100,
                             std::ldexp(1.0, 1023), std::ldexp(1.0, -1022 + 14), std::ldexp(1.0, -1022 + 13)};
    for (double d : limits) add(d);
    // A hair either side of 0 and of 20480, and a few steps further out; the scale's points.
    const double edges[] = {0.0, 20480.0, 4096.0, 8192.0, 20480.0 * 2, 16384.0};
    for (double e : edges) {
        double up = e, down = e;
        for (int i = 0; i < 64; ++i) {
            up = std::nextafter(up, inf);
            down = std::nextafter(down, -inf);
            add(up);
            add(down);
        }
    }
    // Every whole host value across the scale and beyond it at both ends.
    for (int v = -8192; v <= 28672 && out.size() < count; ++v) add(v);

    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> on_scale(-30000.0, 30000.0);
    for (std::uint64_t i = 0; out.size() < count; ++i) {
        switch (i % 4) {
        case 0: out.push_back(double_from_bits(random())); break;                               // any pattern
        case 1: out.push_back(double_from_bits((random() & (sign | mantissa)))); break;         // subnormal
        case 2: out.push_back(on_scale(random)); break;                                  // near the scale
        case 3: out.push_back(double_from_bits(exponent | (random() & (sign | mantissa)))); break;  // inf or NaN
        }
    }
    out.resize(count);
    return out;
}

TEST(FuelPressReference, ModuleAgreesWithTheModelBitForBit)
{
    LoadedModule module = LoadedModule::load(module_path);
    ASSERT_TRUE(module.ok()) << module.error;
    TestHost host;
    host.attach(module);
    auto* needle = reinterpret_cast<NeedleElement*>(module.header->element_list[0]->next_element[0]);

    const std::vector<double> values = inputs(input_count);
    std::uint64_t mismatches = 0;
    for (double v : values) {
        // As the host updates the needle: refresh the record's value, then call the callback.
        needle->source_var.value = v;
        const double got = needle->update_callback(&needle->source_var);
        const double expected = reference_psi(v);
        if (std::memcmp(&got, &expected, sizeof got) != 0 && ++mismatches <= 20)
            ADD_FAILURE() << "v " << show(v) << ": expected " << show(expected) << ", got " << show(got);
    }
    EXPECT_EQ(mismatches, 0u) << "of " << values.size() << " inputs (seed 0x" << std::hex << seed << ")";
    EXPECT_TRUE(host.calls.empty()) << "the needle value called host services";
    std::printf("compared %llu inputs, seed 0x%llx\n", static_cast<unsigned long long>(values.size()),
                static_cast<unsigned long long>(seed));
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!reference_parse_options(argc, argv, "fuel_press_reference_test", {"--count", "FUEL_REFERENCE_COUNT"}, input_count, seed)) return 2;
    return RUN_ALL_TESTS();
}
