// rpm_needles.cpp - the engine speed indicator's two needle values and the delay line they share.
//
// Both needles show the engine speed through a short ring of samples counted in main-needle
// calls: once the ring has filled, each main-needle call hands out the sample stored
// `delay_length` calls earlier and puts the current one in its place. The vernier reads the same
// slot but never writes. The engine speed is host variable rpm_var, 16384 = 100 %.
//
// All arithmetic is IEEE double (the module is built for SSE2 with no x87 intermediates), and
// every step is done in the stated order: divide by 16384 first, then scale.
#include "rpm_gauge.h"

namespace {

static_assert(delay_length >= 1, "the ring needs at least one slot");

// One per loaded module, in zero-initialised static storage: empty at load, and never reset
// while the module stays loaded (not by kill, install or initialize either).
struct RpmDelayLine {
    double history[delay_length];  // raw samples, unscaled and unclamped
    std::int32_t write_index;      // slot the next main-needle call reads, then overwrites
    std::int32_t filled;           // 0 until write_index has wrapped once, then 1 for good
};

constinit RpmDelayLine rpm_delay_line = {};

constexpr double full_scale_sample = 16384.0;  // host units for 100 % engine speed

// Asks the host for the engine speed and reads it from rpm_var. The services table is read
// afresh; the lookup's result is not examined.
double current_engine_speed()
{
    panel_services()->lookup_var(&rpm_var);
    return rpm_var.value;
}

// The sample both needles show: the oldest one in the ring once it has filled, the current one
// until then.
double selected_sample(double current)
{
    return rpm_delay_line.filled == 1 ? rpm_delay_line.history[rpm_delay_line.write_index] : current;
}

// Truncates toward zero through a 64-bit signed integer and keeps its low 32 bits as a signed
// 32-bit integer; not a number, an infinity or a magnitude of 2^63 or more gives 0. The range
// is tested before the conversion, so the cast is always defined.
//
// Up to a magnitude of about 3.5e10 raw units (2^31 after scaling) this is plain truncation.
// Beyond it the low 32 bits wrap, and the results look odd but are the rule: a scaled value of
// -4272460937.5 (raw sample -7e10) keeps 22030359 and the vernier shows 59, while
// +4272460937.5 keeps -22506359 and the vernier shows 0.
std::int32_t truncate_to_low_32_bits(double x)
{
    // Within the 32-bit range the 64-bit detour changes nothing, and the direct conversion is
    // a single SSE2 instruction instead of an x87 round trip with two control-word switches.
    constexpr double two_to_31 = 2147483648.0;
    if (x > -two_to_31 && x < two_to_31) return static_cast<std::int32_t>(x);
    constexpr double two_to_63 = 9223372036854775808.0;
    if (!(x > -two_to_63 && x < two_to_63)) return 0;  // also catches NaN and both infinities
    const std::int64_t whole = static_cast<std::int64_t>(x);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(whole));
}

}  // namespace

// Main needle: the percentage 0 ... 100 of the selected sample; stores the current sample and
// advances the ring.
double GAUGE_CALL rpm_main_needle_value(ModuleVariable* /*source_var: not read*/)
{
    const double current = current_engine_speed();
    const double sample = selected_sample(current);

    rpm_delay_line.history[rpm_delay_line.write_index] = current;
    rpm_delay_line.write_index += 1;
    if (rpm_delay_line.write_index >= delay_length) {
        rpm_delay_line.write_index = 0;
        rpm_delay_line.filled = 1;
    }

    const double percent = sample / full_scale_sample * 100.0;
    if (percent > 100.0) return 100.0;
    if (percent >= 0.0) return percent;  // -0.0 passes as itself: a zero reading either way
    return 0.0;                          // below 0, or not a number
}

// Vernier needle: the units and tenths digits of the unclamped percentage as one whole number
// 0 ... 99 (it turns once per 10 %); 0 for a negative sample. Reads the ring, changes nothing.
double GAUGE_CALL rpm_vernier_needle_value(ModuleVariable* /*source_var: not read*/)
{
    const double sample = selected_sample(current_engine_speed());

    const double scaled = sample / full_scale_sample * 1000.0;  // ten times the percentage
    const std::int32_t n = truncate_to_low_32_bits(scaled);
    const std::int32_t q = n / 100;  // truncates toward zero
    const std::int32_t r = n - 100 * q;  // sign of n, -99 ... 99
    if (r < 0) return 0.0;
    return static_cast<double>(r);
}
