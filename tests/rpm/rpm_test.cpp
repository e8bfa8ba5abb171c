// The engine speed indicator as a host sees it, through both shipped modules loaded by the
// Windows loader: the needle values and their shared delay line, reached only through the
// needles' update_callback pointers with the recording host serving the engine speed through
// lookup_var; the records of the element tree; and the two builds compared record by record.
#include <gtest/gtest.h>

#include "test_host.h"

#include <float.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// ---- The two builds --------------------------------------------------------------------------

// What the main needle and the vernier show, update by update, for the engine speeds
// c0 ... c7 = 1024 x 1 ... 1024 x 8, with the main needle called once per update.
struct RingRow {
    // In percent of 16384: a speed of 1024 gives 1024 / 16384 * 100 = 6.25. It is the same in both
    // call orders, because a vernier call does not move the ring.
    double main;                // main needle
    double vernier_first;       // vernier, called before the main needle (tree order)
    double vernier_main_first;  // vernier, called after the main needle
    // The slot that the next main-needle call reads (once the ring is full) and then overwrites,
    // so in a full ring it holds the oldest sample.
    int write_index_after;
    // Turns 1 when write_index first wraps to 0 and stays 1 from then on. While it is 0 both
    // needles show the current sample.
    int filled_after;
};

// Updates 0 to 3 fill the four slots and show the current speed; update 4 reads c4 but shows c0
// again, 6.25. With the main needle first, its call in update 3 already fills the ring and wraps
// the index, so the vernier called after it shows slot 0 (62) and not c3 (50). From there on that
// vernier runs one sample ahead of the main needle.
const RingRow ring_of_4[] = {
    {6.25, 62, 62, 1, 0},
    {12.5, 25, 25, 2, 0},
    {18.75, 87, 87, 3, 0},
    {25, 50, 62, 0, 1},
    {6.25, 62, 25, 1, 1},
    {12.5, 25, 87, 2, 1},
    {18.75, 87, 50, 3, 1},
    {25, 50, 12, 0, 1},
};

// The same rules with two slots: update 1 fills the ring, so update 2 shows c0 while c2 is read.
// In the main-first column the vernier departs from the tree order at update 1, where it shows
// c0's 62 instead of c1's 25.
const RingRow ring_of_2[] = {
    {6.25, 62, 62, 1, 0},
    {12.5, 25, 62, 0, 1},
    {6.25, 62, 25, 1, 1},
    {12.5, 25, 87, 0, 1},
    {18.75, 87, 50, 1, 1},
    {25, 50, 12, 0, 1},
};

struct Build {
    const char* label;
    const char* path;
    const char* name;
    // The number of slots in the ring, which is also the delay counted in main-needle calls. The
    // tests size their loops by it, and the one that calls the main needle twice per update needs
    // it to be even.
    int delay_length;
    std::int32_t rpm_token;
    std::int32_t aux_token;
    const RingRow* ring;
    // Must match the length of the array behind ring, and stay within 8 because the row number
    // also indexes c_vernier.
    int ring_rows;
};

const Build rpm3 = {"rpm3", RPM3_PATH, "VOK_QB7.rpm.3", 4, 206, 224, ring_of_4, 8};
const Build rpm4 = {"rpm4", RPM4_PATH, "VOK_QB7.rpm.4", 2, 241, 259, ring_of_2, 6};

// GoogleTest finds this overload by argument lookup and uses it to print the parameter; without it
// a failure would show the struct as raw bytes.
void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

// k counts from 0, so c(0) is 1024 and c(7) is 8192. c_percent gives the main needle's reading for
// the same k.
double c(int k) { return 1024.0 * (k + 1); }
double c_percent(int k) { return 6.25 * (k + 1); }
// Each entry is the speed scaled to 1000 at 16384, truncated, then taken modulo 100: c2 = 3072
// gives 187.5, then 187, then 87. The eight values are distinct, so a vernier reading tells which
// sample the ring handed out.
const double c_vernier[8] = {62, 25, 87, 50, 12, 75, 37, 0};

// A probe value for the ring: its vernier value (61) is none of c0 ... c7's.
constexpr double probe_sample = 1000.0;
// 1000 / 16384 * 1000 is 61.03..., which truncates to 61. The probe must stay distinct from the
// c_vernier values, or a probe reading could not tell a filling ring from a full one.
constexpr double probe_vernier = 61;

// What the host keeps in the needles' own source variable (token 1) and in the auxiliary
// variable: values no test sample uses, so a callback that read either would show it.
constexpr std::int32_t needle_source_token = 1;
// Read by mistake, this would put the vernier at 53 (scaled 753.5...) and the main needle near
// 75.35; neither appears in the ring tables. The auxiliary decoy would likewise give 3 and about
// 20.34.
constexpr double source_var_decoy = 12345.5;
constexpr double aux_var_decoy = 3333.25;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

template <class P>
std::uintptr_t address(P* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Hexadecimal notation shows a finite double exactly, so neighbouring doubles print differently,
// where the default six decimal digits would merge them.
std::string hex(double v)
{
    std::ostringstream s;
    s << std::hexfloat << v;
    return s.str();
}

// ---- Starting a gauge as a host does -------------------------------------------------------

// What query, install and initialize hand the host: the mouse list and the module's own
// variable records, in initialize order.
struct Started {
    MouseRect* mouse_list = nullptr;
    std::vector<ModuleVariable*> own_variables;
};

// Runs the three routines in host order and learns the addresses of the module's records from the
// host's call log. It scans only the entries added by this start, so one host can serve several
// starts, or several modules, without mixing up their records.
Started start_gauge(TestHost& host, LoadedModule& module)
{
    Started s;
    const std::size_t first = host.calls.size();
    module.header->query();
    module.header->install(0);
    module.header->initialize();
    for (std::size_t i = first; i < host.calls.size(); ++i) {
        const ServiceCall& call = host.calls[i];
        if (call.name == "mouse_list_install") s.mouse_list = reinterpret_cast<MouseRect*>(call.args[0]);
        // The order of the log is kept: index 0 is the auxiliary record and index 1 the engine
        // speed record. Callers depend on those positions.
        if (call.name == "initialize_var") s.own_variables.push_back(reinterpret_cast<ModuleVariable*>(call.args[0]));
    }
    return s;
}

// Valid only for an element whose type is needle, as the cast itself checks nothing;
// load_and_start verifies the types once before the tests use the needles.
NeedleElement* as_needle(ElementHeader* e) { return reinterpret_cast<NeedleElement*>(e); }

// ---- One module, with a recording host -------------------------------------------------------

class RpmModule : public ::testing::TestWithParam<Build> {
protected:
    const Build& build() const { return GetParam(); }

    // An ASSERT inside load_and_start returns from that function alone. The wrapper turns it into
    // a fatal failure here, and GoogleTest then skips the test body, which would otherwise follow
    // null pointers.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(load_and_start()); }

    void load_and_start()
    {
        module = LoadedModule::load(build().path);
        ASSERT_TRUE(module.ok()) << module.error;
        host.attach(module);
        // Token 1 is the one both needles' source_var records carry, so show() hands this decoy to
        // the callback as its argument.
        host.variables[needle_source_token] = source_var_decoy;
        host.variables[build().aux_token] = aux_var_decoy;
        // The chain dial -> vernier -> main, so that the helpers below can reach the needles.
        ElementHeader* dial = root();
        // The accessors vernier() and main_needle() dereference this chain with no checks of their
        // own, so a malformed tree has to stop the test here.
        ASSERT_TRUE(dial->next_element && dial->next_element[0]);
        ElementHeader* v = dial->next_element[0];
        ASSERT_TRUE(v->element_type == element_type_needle && v->next_element && v->next_element[0]);
        ASSERT_EQ(v->next_element[0]->element_type, element_type_needle);

        const Started s = start_gauge(host, module);
        // Exactly two, checked before indexing. The order then gives the roles;
        // InitializeReadiesAuxThenRpmThenTheElements confirms them by token.
        ASSERT_EQ(s.own_variables.size(), 2u);
        aux_var = s.own_variables[0];
        rpm_var = s.own_variables[1];
        mouse_list = s.mouse_list;
    }

    // FreeLibrary and LoadLibrary again: a fresh copy of the module's static data.
    void reload()
    {
        // Unloading must come first. If the old handle were still open, LoadLibrary would return
        // the copy already mapped, and its ring would survive the supposed reload. The pointers to
        // the module's records are set anew by load_and_start.
        module.unload();
        ASSERT_NO_FATAL_FAILURE(load_and_start());
    }

    // These accessors walk the chain on every call and cache nothing, so they stay right after
    // reload() has replaced the module.
    ElementHeader* root() const { return module.header->element_list[0]; }
    NeedleElement* vernier() const { return as_needle(root()->next_element[0]); }
    NeedleElement* main_needle() const { return as_needle(vernier()->header.next_element[0]); }

    // The calls since `from` must be exactly `count` lookups of rpm_var.
    void expect_lookups_of_rpm_var(std::size_t from, std::size_t count)
    {
        // The count covers every kind of service call, so an extra call of another name fails here
        // too. It is checked first, since a wrong number would make the messages per call
        // misleading.
        ASSERT_EQ(host.calls.size() - from, count) << "each callback call makes one service call, lookup_var";
        for (std::size_t i = from; i < host.calls.size(); ++i) {
            const ServiceCall& call = host.calls[i];
            EXPECT_EQ(call.name, "lookup_var");
            EXPECT_EQ(call.args[0], address(rpm_var)) << "lookup_var must get rpm_var, the record initialize readied second";
            EXPECT_EQ(call.token, build().rpm_token);
        }
    }

    // One needle update as a host makes it, with the engine speed at `engine_speed`: the host
    // refreshes the needle's source_var from its token and calls its update_callback.
    double show(NeedleElement* needle, double engine_speed)
    {
        // The speed goes in under rpm_token only, while source_var is refreshed from its own token
        // and so holds the decoy. A callback that used its argument instead of calling lookup_var
        // would return the decoy's reading. The call also advances the ring if the needle is the
        // main one.
        host.variables[build().rpm_token] = engine_speed;
        needle->source_var.value = host.variables[needle->source_var.token];
        const std::size_t before = host.calls.size();
        const double shown = needle->update_callback(&needle->source_var);
        expect_lookups_of_rpm_var(before, 1);
        return shown;
    }
    double show_main(double engine_speed) { return show(main_needle(), engine_speed); }
    double show_vernier(double engine_speed) { return show(vernier(), engine_speed); }

    // A gauge update through the host's tree walk (vernier first): {vernier, main}.
    std::pair<double, double> update_in_tree_order(double engine_speed)
    {
        host.variables[build().rpm_token] = engine_speed;
        // The host appends a result per needle, so results of earlier updates have to go before
        // the size and the positions can be checked.
        host.needle_results.clear();
        const std::size_t before = host.calls.size();
        module.header->update();
        EXPECT_EQ(host.calls[before].name, "element_list_update");
        // The log entry at `before` is the tree walk itself; the two lookups made by the callbacks
        // must follow it directly, with nothing else after them.
        expect_lookups_of_rpm_var(before + 1, 2);
        if (host.needle_results.size() != 2) {
            ADD_FAILURE() << "the tree walk should update two needles, updated " << host.needle_results.size();
            // NaN compares unequal to everything, so the caller's EXPECT_EQ checks fail as well,
            // and the missing results are never indexed.
            return {nan, nan};
        }
        EXPECT_EQ(host.needle_results[0].first, vernier());
        EXPECT_EQ(host.needle_results[1].first, main_needle());
        return {host.needle_results[0].second, host.needle_results[1].second};
    }

    // Ends and restarts the gauge while the module stays loaded, so its static data lives on.
    // rpm_var and aux_var are left as they were, because initialize hands over the same records
    // each time.
    void kill_and_start_again()
    {
        const std::size_t before = host.calls.size();
        module.header->kill();
        const Started s = start_gauge(host, module);
        for (std::size_t i = before; i < host.calls.size(); ++i)
            EXPECT_NE(host.calls[i].name, "lookup_var") << "the lifecycle routines never look up a variable";
        EXPECT_EQ(s.own_variables.size(), 2u);
    }

    LoadedModule module;
    TestHost host;
    ModuleVariable* rpm_var = nullptr;
    ModuleVariable* aux_var = nullptr;
    MouseRect* mouse_list = nullptr;
};

// ---- Single samples ----------------------------------------------------------------------

struct SampleCase {
    // The main value is sample / 16384 * 100 held within 0 to 100. The vernier is sample / 16384 *
    // 1000 truncated to an integer, then its remainder by 100, with a negative remainder shown as
    // 0.
    const char* label;
    double sample;   // engine speed, 16384 = 100 %
    double main;     // the main needle shows
    double vernier;  // the vernier shows
};

// For -4096 the scaled value is -250: the main needle is held at 0 rather than -25, and the
// vernier's remainder -50 becomes 0. For 50152 the main needle is held at 100, but the vernier
// still turns: 3061 leaves 61. The two needles therefore limit their input separately, and a clamp
// on the shared sample would break the rows above 16384.
const SampleCase single_samples[] = {
    {"0", 0, 0, 0},
    {"1000", 1000, 6.103515625, 61},
    {"1024: 62.5 truncates to 62", 1024, 6.25, 62},
    {"6144", 6144, 37.5, 75},
    {"8192", 8192, 50, 0},
    {"16384 - 16", 16368, 99.90234375, 99},
    {"16384 is 100 exactly", 16384, 100, 0},
    {"16384 + 1024: main holds 100, the vernier turns on", 17408, 100, 62},
    {"20480", 20480, 100, 50},
    {"-1", -1, 0, 0},
    {"-4096: remainder -50 gives 0", -4096, 0, 0},
    // Values no engine reports, which the needles must still take in their stride.
    {"not a number", nan, 0, 0},
    {"+infinity", inf, 100, 0},
    {"-infinity", -inf, 0, 0},
    {"-0.0 (-0.0 or 0 is a zero reading)", -0.0, 0, 0},
    {"3 x 16384 + 1000: 306.1 %", 50152, 100, 61},
    {"10 x 16384 + 6144: 1037.5 %", 169984, 100, 75},
    // Beyond 2^31 after scaling, the vernier keeps the low 32 bits of the 64-bit truncation.
    {"3.6e10: scaled 2197265625, low 32 bits negative", 3.6e10, 100, 0},
    {"7e10: scaled 4272460937.5, low 32 bits -22506359", 7e10, 100, 0},
    {"-7e10: scaled -4272460937.5, low 32 bits 22030359", -7e10, 0, 59},
    {"8e10: scaled 4882812500, low 32 bits 587845204", 8e10, 100, 4},
    {"scaled 2^62 + 1024: low 32 bits 1024", 0x1.0624dd2f1a9fdp+66, 100, 24},
    {"scaled -2^63 + 2048: low 32 bits 2048", -0x1.0624dd2f1a9fbp+67, 0, 48},
    {"scaled -2^63: magnitude 2^63 gives 0", -0x1.0624dd2f1a9fcp+67, 0, 0},
    {"scaled 2^63", 0x1.0624dd2f1a9fcp+67, 100, 0},
    {"1e300", 1e300, 100, 0},
    {"-1e300", -1e300, 0, 0},
};

// Each sample on a fresh module, where both needles show the sample just read.
TEST_P(RpmModule, SingleSamplesAsRead)
{
    for (const SampleCase& s : single_samples) {
        SCOPED_TRACE(s.label);
        // Needed for each sample: on one module the ring would be full after delay_length main
        // calls, and the needles would then show earlier samples.
        ASSERT_NO_FATAL_FAILURE(reload());
        const double vernier_shown = show_vernier(s.sample);
        const double main_shown = show_main(s.sample);
        EXPECT_EQ(vernier_shown, s.vernier) << "vernier, sample " << hex(s.sample);
        EXPECT_EQ(main_shown, s.main) << "main needle, sample " << hex(s.sample);
    }
}

// The same samples through the ring: stored raw, unscaled and unclamped, and shown delay_length
// main-needle calls later by both needles (vernier called first, as in the tree walk).
TEST_P(RpmModule, SingleSamplesThroughTheRing)
{
    // The loop runs d updates past the table, feeding the probe, so that the last d samples come
    // out as well. With four slots, sample 0 is stored at update 0 and shown at update 4.
    const int d = build().delay_length;
    const int n = static_cast<int>(std::size(single_samples));
    for (int k = 0; k < n + d; ++k) {
        // The index is bounded here because k goes beyond the table while the ring is being
        // emptied.
        const double read = k < n ? single_samples[k].sample : probe_sample;
        const auto [vernier_shown, main_shown] = update_in_tree_order(read);
        if (k < d) continue;  // filling: these show the current sample, checked above
        // What leaves the ring is the sample as it was read. Had it been clamped to 16384 on the
        // way in, the row for 17408 would show 0 on the vernier instead of 62.
        const SampleCase& s = single_samples[k - d];
        SCOPED_TRACE(s.label);
        EXPECT_EQ(vernier_shown, s.vernier) << "vernier, update " << k;
        EXPECT_EQ(main_shown, s.main) << "main needle, update " << k;
    }
}

// ---- The ring tables -------------------------------------------------------------------------

// After each update a vernier probe, which changes nothing, shows the ring's state: while it
// fills, the probe's own value; once full, the sample in slot write_index.
TEST_P(RpmModule, RingTableInBothCallOrders)
{
    // Each order starts from a fresh module, because the tables assume an empty ring at update 0.
    const int d = build().delay_length;
    for (const bool main_first : {false, true}) {
        SCOPED_TRACE(main_first ? "main needle called first" : "vernier called first (tree order)");
        ASSERT_NO_FATAL_FAILURE(reload());
        std::printf("%s, %s\n  update  read   main   vernier  write_index filled  probe\n", build().name,
                    main_first ? "main needle called first" : "vernier called first (tree walk)");
        // A model of the ring kept by update number. Only the first d entries are used, so 8 is
        // enough for both builds.
        int stored_by[8] = {};  // which update's sample each slot holds, as the table's columns say
        for (int k = 0; k < build().ring_rows; ++k) {
            const RingRow& row = build().ring[k];
            double main_shown, vernier_shown;
            if (main_first) {
                main_shown = show_main(c(k));
                vernier_shown = show_vernier(c(k));
            } else {
                // The pair comes back as vernier, then main; tie has to name them in that order.
                std::tie(vernier_shown, main_shown) = update_in_tree_order(c(k));
            }
            const double expected_vernier = main_first ? row.vernier_main_first : row.vernier_first;
            EXPECT_EQ(main_shown, row.main) << "update " << k << ": main needle";
            EXPECT_EQ(vernier_shown, expected_vernier) << "update " << k << ": vernier";

            // The written slot is the one before write_index_after, going round the ring. Adding d
            // keeps the dividend from going negative: with d = 4 and an index of 0 this gives (0 +
            // 3) % 4 = 3.
            stored_by[(row.write_index_after + d - 1) % d] = k;  // the slot this update wrote
            // In the ring of 4 after update 4, write_index is 1 and slot 1 still holds update 1's
            // sample, so the probe must read c1's 25. After update 2 the ring is not yet full, so
            // the probe must read its own 61.
            const double probe_expected = row.filled_after ? c_vernier[stored_by[row.write_index_after]] : probe_vernier;
            // The probe goes through the vernier because a main-needle call would store the probe
            // sample and shift all later rows.
            const double probe = show_vernier(probe_sample);
            EXPECT_EQ(probe, probe_expected) << "update " << k << ": ring state (write_index " << row.write_index_after
                                             << ", filled " << row.filled_after << ")";
            std::printf("  %6d  %5g  %5g  %7g  %11d %6d  %5g\n", k, c(k), main_shown, vernier_shown,
                        row.write_index_after, row.filled_after, probe);
        }
    }
}

// Eight calls are more than either ring has slots. If the vernier stored its samples, its later
// readings would lag behind, and the main needle would not start with a filling ring below.
TEST_P(RpmModule, VernierAloneNeverTouchesTheRing)
{
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(show_vernier(c(k)), c_vernier[k]) << "vernier call " << k << " before any main-needle call";
    // The ring is as loaded: the main needle fills it from slot 0.
    const int d = build().delay_length;
    // These d calls show the current speed and fill the ring. Had the vernier advanced the index
    // or set the filled flag, one of them would show another sample, or the call after them would
    // not return to call 0.
    for (int j = 0; j < d; ++j) EXPECT_EQ(show_main(c(j)), c_percent(j)) << "main call " << j;
    EXPECT_EQ(show_main(probe_sample), c_percent(0)) << "main call " << d << " shows the sample of call 0";
}

TEST_P(RpmModule, VernierCallsBetweenMainCallsChangeNothing)
{
    // The reference run uses the main needle alone on the module SetUp loaded. It records what
    // this module does, so the test proves independence from vernier calls; the values themselves
    // are checked in the ring table test.
    std::vector<double> undisturbed;
    for (int k = 0; k < 8; ++k) undisturbed.push_back(show_main(c(k)));

    // The second run must start from an empty ring as the first did, otherwise the two sequences
    // would differ even without vernier calls.
    ASSERT_NO_FATAL_FAILURE(reload());
    const double distractions[] = {nan, inf, -7e10, 16383, 0, 1e300, 5000};
    for (int k = 0; k < 8; ++k) {
        // The readings are dropped, but show() still checks that each call makes its single
        // lookup. None of these values is among c0 ... c7, so one that leaked into the ring would
        // change a main reading.
        for (double other : distractions) show_vernier(other);
        EXPECT_EQ(show_main(c(k)), undisturbed[k]) << "main call " << k << " after seven vernier calls";
    }
}

// A host that calls the main needle twice per update halves the delay counted in updates.
TEST_P(RpmModule, MainTwicePerUpdateAdvancesTheRingByTwo)
{
    // Each update stores its sample in two slots. With four slots, updates 0 and 1 leave c0, c0,
    // c1, c1, so both calls of update 2 show c0: a delay of 2 updates. With two slots the delay is
    // 1.
    const int half = build().delay_length / 2;
    for (int k = 0; k < 6; ++k) {
        const double expected = c_percent(k < half ? k : k - half);
        EXPECT_EQ(show_main(c(k)), expected) << "update " << k << ", first main call";
        EXPECT_EQ(show_main(c(k)), expected) << "update " << k << ", second main call";
    }
}

TEST_P(RpmModule, KillAndStartAgainKeepsTheRing)
{
    // Six updates fill either ring and leave the last d samples in it: c2 to c5 with four slots,
    // c4 and c5 with two.
    const int d = build().delay_length;
    // A full ring: the next main-needle values are the last samples taken before the kill.
    for (int k = 0; k < 6; ++k) update_in_tree_order(c(k));
    kill_and_start_again();
    // Each call pushes out the oldest sample, so the readings go upward from c(6 - d). With four
    // slots they are 18.75, 25, 31.25 and 37.5; a restart that cleared the ring would give the
    // probe's 6.10... instead.
    for (int j = 0; j < d; ++j) EXPECT_EQ(show_main(probe_sample), c_percent(6 - d + j)) << "main call " << j << " after kill";
    EXPECT_EQ(show_main(c(7)), 6.103515625) << "then the first sample after the kill (the probe's)";

    // A ring still filling goes on filling.
    ASSERT_NO_FATAL_FAILURE(reload());
    // One slot stays free, so the restart happens with the filled flag still 0 and the index at
    // the last slot.
    for (int k = 0; k < d - 1; ++k) show_main(c(k));
    kill_and_start_again();
    // The flag is read before this call sets it, so the current speed is shown: 50 for c7. The
    // index has then wrapped to slot 0, which still holds c0, hence 6.25 on the next call.
    EXPECT_EQ(show_main(c(7)), c_percent(7)) << "the call that fills the ring shows the current sample";
    EXPECT_EQ(show_main(c(6)), c_percent(0)) << "the next shows the first sample taken before the kill";
}

TEST_P(RpmModule, ReloadingStartsWithAnEmptyRing)
{
    const int d = build().delay_length;
    // Fills the ring first, so that data surviving the reload would show: with four slots the
    // first reading would be c2's 18.75 and not c7's 50.
    for (int k = 0; k < 6; ++k) update_in_tree_order(c(k));
    ASSERT_NO_FATAL_FAILURE(reload());
    // The speeds go downward here, so the readings cannot be confused with the rising sequence
    // before the reload.
    for (int j = 0; j < d; ++j) EXPECT_EQ(show_main(c(7 - j)), c_percent(7 - j)) << "main call " << j << " after reload";
    EXPECT_EQ(show_main(c(0)), c_percent(7)) << "main call " << d << " shows the first sample after reload";
}

// A sample for which ten times the percentage, kept at 80-bit x87 precision, truncates one lower
// than in strict double arithmetic. The x87 unit is set to full 64-bit mantissas while the
// module runs, so an extended intermediate in the module would show.
TEST_P(RpmModule, VernierTruncatesTheStrictDoubleProduct)
{
    // A mask of 0 changes nothing and only returns the current control word, kept for restoring
    // the precision below.
    const unsigned int saved = _controlfp(0, 0);
    _controlfp(_PC_64, _MCW_PC);
    // NaN stands for "not found yet" and ends the outer loop as soon as a sample replaces it.
    double found = nan;
    for (int n = 1; n < 100000 && std::isnan(found); ++n) {
        // n * 16.384 scales to about the whole number n. The inner loop tries this sample and the
        // seven doubles just below it, where the strict product can round up to n while the wider
        // one stays under n and truncates to n - 1.
        double s = n * 16.384;
        for (int k = 0; k < 8; ++k, s = std::nextafter(s, 0.0)) {
            // Dividing by 16384, a power of two, is exact here, so the rounding that matters is in
            // the multiplication by 1000.
            const double strict = s / 16384.0 * 1000.0;
            // The casts keep both steps in long double. The search can only succeed where that
            // type has a longer mantissa than double.
            const long double extended = static_cast<long double>(s) / 16384.0L * 1000.0L;
            if (std::trunc(static_cast<long double>(strict)) != std::trunc(extended)) {
                found = s;
                break;
            }
        }
    }
    ASSERT_FALSE(std::isnan(found)) << "no sample found (is long double wider than double here?)";
    const auto strict = static_cast<long long>(found / 16384.0 * 1000.0);
    const auto extended = static_cast<long long>(static_cast<long double>(found) / 16384.0L * 1000.0L);
    std::printf("sample %a (%.17g): strict double scales to %lld, 80-bit to %lld\n", found, found, strict, extended);
    // Both readings are taken while the unit is still at full precision, and on an empty ring, so
    // each needle shows the sample just found. The precision is restored before the results are
    // compared.
    const double vernier_shown = show_vernier(found);
    const double main_shown = show_main(found);
    _controlfp(saved, _MCW_PC);

    // Makes sure the sample can tell the two cases apart on the dial. If strict gave 500 and
    // extended 499, the vernier would show 0 in one case and 99 in the other.
    EXPECT_NE(strict % 100, extended % 100);
    EXPECT_EQ(vernier_shown, static_cast<double>(strict % 100))
        << "sample " << hex(found) << " (" << found << "): strict double truncates to " << strict
        << ", an 80-bit intermediate to " << extended;
    EXPECT_EQ(main_shown, found / 16384.0 * 100.0) << "main needle, sample " << hex(found);
}

// ---- Variables and service calls -----------------------------------------------------------

TEST_P(RpmModule, InitializeReadiesAuxThenRpmThenTheElements)
{
    // SetUp has already started the gauge, so this is a second initialize. Clearing the log lets
    // the indexes 0 to 2 below refer to this call alone.
    host.calls.clear();
    module.header->initialize();
    ASSERT_EQ(host.call_names(), (std::vector<std::string>{"initialize_var", "initialize_var", "element_list_initialize"}));
    EXPECT_EQ(host.calls[0].token, build().aux_token);
    EXPECT_EQ(host.calls[1].token, build().rpm_token);
    EXPECT_EQ(host.calls[0].args[0], address(aux_var)) << "the same records every time";
    EXPECT_EQ(host.calls[1].args[0], address(rpm_var));
    EXPECT_EQ(host.calls[2].args[0], address(root()));
}

// Every lookup goes to rpm_var (checked on every needle call of these tests); here: it is
// neither needle's source_var nor aux_var, and every field of both records is as built.
TEST_P(RpmModule, LookupsUseRpmVarAlone)
{
    // Were rpm_var one of the needles' own records, a callback could read its argument and still
    // pass the lookup checks, so the addresses must differ.
    EXPECT_NE(rpm_var, &vernier()->source_var);
    EXPECT_NE(rpm_var, &main_needle()->source_var);
    EXPECT_NE(rpm_var, aux_var);
    struct Var {
        const char* label;
        const ModuleVariable* record;
        std::int32_t token;
    };
    for (const Var& v : {Var{"aux_var", aux_var, build().aux_token}, Var{"rpm_var", rpm_var, build().rpm_token}}) {
        SCOPED_TRACE(v.label);
        // The record must keep its token and zero fields through the start, since the host finds
        // the variable by that token.
        EXPECT_EQ(v.record->token, v.token);
        EXPECT_EQ(v.record->reserved_a, 0u);
        EXPECT_EQ(v.record->reserved_b, 0u);
        EXPECT_EQ(v.record->reserved_c, 0u);
        EXPECT_EQ(v.record->reserved_d, 0u);
    }
    const std::size_t before = host.calls.size();
    update_in_tree_order(8192);
    show_main(8192);
    show_vernier(8192);
    // Covers both ways of driving the needles, the tree walk and direct calls, and picks out the
    // lookups because the walk logs a call of its own.
    for (std::size_t i = before; i < host.calls.size(); ++i)
        if (host.calls[i].name == "lookup_var") {
            EXPECT_NE(host.calls[i].args[0], address(aux_var));
        }
}

// ---- The records ---------------------------------------------------------------------------

struct ScalePoint {
    std::int32_t x, y;
    double value;
};

struct NeedleRecord {
    const char* label;
    std::uint32_t resource_id;
    PixelPoint position;
    PixelPoint image_offset;
    PixelPoint reference_point;
    // In the order the module stores them, with rising values. The first entry must be the same
    // point as reference_point, which NeedleRecords checks.
    std::vector<ScalePoint> scale;
};

// The vernier's 0 and 100 lie one pixel apart with 50 on the far side, so the scale goes round
// once. As the vernier shows ten times the percentage modulo 100, one turn stands for 10 % of
// engine speed.
const NeedleRecord vernier_record = {"rpm_vernier_needle", 0x2003, {90, 88}, {8, 5}, {89, 54},
                                     {{89, 54, 0.0}, {90, 124, 50.0}, {88, 54, 100.0}}};
// Four entries with uneven steps in value (30, 30, 40), so this scale cannot be reduced to its two
// ends.
const NeedleRecord main_record = {"rpm_main_needle", 0x2000, {142, 141}, {0, 6}, {142, 21},
                                  {{142, 21, 0.0}, {261, 123, 30.0}, {179, 257, 60.0}, {19, 142, 100.0}}};

// Takes the array by reference so that N comes from its type; a pointer does not match, and a
// wrong length cannot be passed.
template <std::size_t N>
bool all_zero(const std::uint32_t (&fields)[N])
{
    for (std::uint32_t f : fields)
        if (f != 0) return false;
    return true;
}

TEST_P(RpmModule, TreeIsDialThenVernierThenMain)
{
    const std::vector<ElementHeader*> tree = TestHost::walk(root());
    // Checked before indexing. walk() lists an element before those it leads to, so the order of
    // the entries is the order in which update visits the needles.
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree[0], root());
    EXPECT_EQ(tree[1], &vernier()->header);
    EXPECT_EQ(tree[2], &main_needle()->header);
    // The null that ends the list. A second entry here would be another needle for the host to
    // update and would change the call counts in the ring tests.
    EXPECT_EQ(root()->next_element[1], nullptr) << "each list holds one element";
    EXPECT_EQ(vernier()->header.next_element[1], nullptr);
    EXPECT_EQ(main_needle()->header.next_element, nullptr) << "the main needle ends the tree";
}

TEST_P(RpmModule, GaugeHeaderAndDial)
{
    const GaugeHeader* g = module.header;
    EXPECT_EQ(g->header_version, 610u);
    EXPECT_STREQ(g->gauge_name, build().name);
    EXPECT_EQ(g->element_list[0], root());
    EXPECT_EQ(g->element_list[1], nullptr);
    // The same number as the width of bitmap 0x1000, the dial's image, checked in
    // ProductNameAndBitmaps; a change of one calls for the other.
    EXPECT_EQ(g->default_size, 283u);
    EXPECT_EQ(g->reserved_a, 0u);
    EXPECT_TRUE(all_zero(g->reserved_b));

    const auto* dial = reinterpret_cast<const StaticImageElement*>(root());
    const ElementHeader& h = dial->header;
    EXPECT_EQ(h.element_type, element_type_static_image);
    EXPECT_EQ(h.resource_id, 0x1000u);
    EXPECT_EQ(h.position.x, 0);
    EXPECT_EQ(h.position.y, 0);
    EXPECT_TRUE(all_zero(h.reserved_a));
    EXPECT_EQ(h.image_offset.x, 0);
    EXPECT_EQ(h.image_offset.y, 0);
    EXPECT_EQ(h.gauge_header, module.header);
    EXPECT_EQ(h.reserved_b, nullptr);
    EXPECT_EQ(h.failure_list, nullptr);
    EXPECT_EQ(h.image_flags, 1u);
    EXPECT_TRUE(all_zero(h.reserved_c));
    EXPECT_EQ(dial->image, host.image_records[0]) << "the host's image record, stored at install";
    EXPECT_TRUE(all_zero(dial->reserved));

    ASSERT_NE(mouse_list, nullptr);
    struct Rect {
        std::uint32_t rect_type, help_id;
    };
    // The third record, with type 0, ends the list, but its cursor is still -1 like the others, so
    // it is not all zero bytes.
    const Rect rects[] = {{1, 0xA020}, {3, 0}, {0, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("mouse record " + std::to_string(i + 1));
        const MouseRect& m = mouse_list[i];
        EXPECT_EQ(m.rect_type, rects[i].rect_type);
        EXPECT_EQ(m.help_id, rects[i].help_id);
        for (std::int32_t b : m.box) EXPECT_EQ(b, 0);
        EXPECT_EQ(m.cursor, -1);
        for (std::uint32_t r : m.reserved) EXPECT_EQ(r, 0u);
    }
}

TEST_P(RpmModule, NeedleRecords)
{
    struct Case {
        const NeedleRecord& expected;
        const NeedleElement* needle;
        ElementHeader* above;  // the only element of its next_element list, or null
    };
    // The vernier leads to the main needle and the main needle to nothing; null in the third field
    // selects the check for an absent list rather than an empty one.
    const Case cases[] = {{vernier_record, vernier(), &main_needle()->header}, {main_record, main_needle(), nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.label);
        const NeedleRecord& e = c.expected;
        const NeedleElement& n = *c.needle;
        const ElementHeader& h = n.header;
        EXPECT_EQ(h.element_type, element_type_needle);
        EXPECT_EQ(h.resource_id, e.resource_id);
        EXPECT_EQ(h.position.x, e.position.x);
        EXPECT_EQ(h.position.y, e.position.y);
        EXPECT_TRUE(all_zero(h.reserved_a));
        EXPECT_EQ(h.image_offset.x, e.image_offset.x);
        EXPECT_EQ(h.image_offset.y, e.image_offset.y);
        EXPECT_EQ(h.gauge_header, module.header);
        EXPECT_EQ(h.reserved_b, nullptr);
        if (c.above) {
            ASSERT_NE(h.next_element, nullptr);
            EXPECT_EQ(h.next_element[0], c.above);
        } else {
            EXPECT_EQ(h.next_element, nullptr);
        }
        EXPECT_EQ(h.image_flags, 3u);
        EXPECT_TRUE(all_zero(h.reserved_c));

        EXPECT_EQ(n.source_var.token, 1);
        EXPECT_EQ(n.source_var.reserved_a, 0u);
        EXPECT_EQ(n.source_var.reserved_b, 0u);
        // Still 0 because no needle has been updated since the module was loaded; show() would
        // have written the decoy here.
        EXPECT_EQ(n.source_var.value, 0.0);
        EXPECT_EQ(n.source_var.reserved_c, 0u);
        EXPECT_EQ(n.source_var.reserved_d, 0u);
        EXPECT_NE(n.update_callback, nullptr);
        EXPECT_TRUE(all_zero(n.reserved_a));
        EXPECT_EQ(n.reference_point.x, e.reference_point.x);
        EXPECT_EQ(n.reference_point.y, e.reference_point.y);
        // Fatal, because the loop below reads scale_table as far as the expected length.
        ASSERT_EQ(n.scale_table_size, e.scale.size());
        for (std::size_t i = 0; i < e.scale.size(); ++i) {
            SCOPED_TRACE("scale entry " + std::to_string(i));
            EXPECT_EQ(n.scale_table[i].point.x, e.scale[i].x);
            EXPECT_EQ(n.scale_table[i].point.y, e.scale[i].y);
            EXPECT_EQ(n.scale_table[i].value, e.scale[i].value);
            EXPECT_EQ(n.scale_table[i].angle, 0.0);
        }
        EXPECT_EQ(n.reference_point.x, n.scale_table[0].point.x) << "the reference point is the first entry's";
        EXPECT_EQ(n.reference_point.y, n.scale_table[0].point.y);
        EXPECT_TRUE(all_zero(n.reserved_b));
    }
    // Different callbacks are what make the two needles show different readings of the same
    // sample; with one shared callback they would agree.
    EXPECT_NE(vernier()->update_callback, main_needle()->update_callback);
    EXPECT_NE(vernier()->scale_table, main_needle()->scale_table);
}

TEST_P(RpmModule, BothNeedlesShareOneFailureList)
{
    // Compared by address: one list serves both needles, so a change to an entry applies to both.
    const FailureRecord* list = vernier()->header.failure_list;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(main_needle()->header.failure_list, list) << "one and the same list";
    EXPECT_EQ(list[0].failure_key, 2u);
    EXPECT_EQ(list[0].action, 2u);
    EXPECT_EQ(list[0].reserved, 0u);
    EXPECT_EQ(list[1].failure_key, 0u) << "then the end record";
    EXPECT_EQ(list[1].action, 0u);
    EXPECT_EQ(list[1].reserved, 0u);
}

// ---- Resources -----------------------------------------------------------------------------

std::vector<unsigned char> resource_bytes(HMODULE module, LPCWSTR type, WORD id)
{
    // Asks for US English exactly, and a resource stored under another language counts as missing.
    // That case returns an empty vector, which callers test before reading.
    HRSRC r = FindResourceExW(module, type, MAKEINTRESOURCEW(id), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (!r) return {};
    HGLOBAL g = LoadResource(module, r);
    const auto* p = static_cast<const unsigned char*>(LockResource(g));
    // Copied out of the module's image, so the bytes remain valid after the module is unloaded.
    return std::vector<unsigned char>(p, p + SizeofResource(module, r));
}

// The strings of the version record's "040904b0" table, by name.
std::string version_string(HMODULE module, const wchar_t* key)
{
    // VerQueryValueW returns a pointer into this block, so the block has to live until the text
    // has been copied.
    std::vector<unsigned char> block = resource_bytes(module, MAKEINTRESOURCEW(16), 1);  // RT_VERSION
    if (block.empty()) return "(no version record)";
    void* value = nullptr;
    UINT length = 0;
    // The table name is the language 0x0409 followed by the code page 0x04B0 (1200, Unicode), both
    // in hexadecimal.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
    // A missing string comes back as a marker text instead of a failure, so that when two modules
    // are compared a string present in just one shows up as a difference.
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || !value) return "(missing)";
    std::string out;
    // Each character is cut to one byte, which keeps ASCII text exact.
    for (const wchar_t* w = static_cast<const wchar_t*>(value); *w; ++w) out += static_cast<char>(*w);
    return out;
}

TEST_P(RpmModule, ProductNameAndBitmaps)
{
    EXPECT_EQ(version_string(module.handle, L"ProductName"), "Varnok RPM gauge");
    struct Bitmap {
        WORD id;
        LONG width, height;
    };
    for (const Bitmap& b : {Bitmap{0x1000, 283, 284}, Bitmap{0x2000, 119, 13}, Bitmap{0x2003, 36, 12}}) {
        SCOPED_TRACE("bitmap " + std::to_string(b.id));
        const std::vector<unsigned char> dib = resource_bytes(module.handle, MAKEINTRESOURCEW(2), b.id);  // RT_BITMAP
        // The header plus 256 palette entries of 4 bytes, 1024 in all. This makes the header copy
        // and the palette read below stay within the resource.
        ASSERT_GE(dib.size(), sizeof(BITMAPINFOHEADER) + 1024u) << "an RT_BITMAP resource, language 0x409";
        BITMAPINFOHEADER info;
        std::memcpy(&info, dib.data(), sizeof info);
        EXPECT_EQ(info.biWidth, b.width);
        EXPECT_EQ(info.biHeight, b.height);
        EXPECT_EQ(info.biBitCount, 8);
        EXPECT_EQ(info.biClrUsed, 256u);
        // The palette follows the header directly. The first three bytes of an entry are blue,
        // green and red; the fourth is reserved and not checked.
        const unsigned char* entry0 = dib.data() + sizeof info;
        EXPECT_EQ(entry0[0] | entry0[1] | entry0[2], 0) << "palette entry 0 is black";
    }
}

// The suffix of a test name may hold only letters, digits and underscores, so the label is used;
// the gauge name has dots in it.
INSTANTIATE_TEST_SUITE_P(Builds, RpmModule, ::testing::Values(rpm3, rpm4),
                         [](const ::testing::TestParamInfo<Build>& info) { return std::string(info.param.label); });

// ---- The two builds, record by record -------------------------------------------------------

// Every field a host can reach in a loaded and started module, by name, as text. Pointers appear
// as the record they lead to (or null), so two modules at different addresses compare.
class ModuleFields {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    // Flattens the module into an ordered list of name and text. The pointer names are entered
    // first, because pointer() looks them up while the fields are being written. The gauge must
    // already be started, since the image pointer and the variable records come from install and
    // initialize.
    ModuleFields(LoadedModule& module, const Started& started)
    {
        const GaugeHeader* g = module.header;
        const std::vector<ElementHeader*> tree = TestHost::walk(g->element_list[0]);
        const char* element_names[] = {"rpm_dial", "rpm_vernier_needle", "rpm_main_needle"};
        for (std::size_t i = 0; i < tree.size() && i < 3; ++i) names_[tree[i]] = element_names[i];
        names_[g] = "gauge header";

        const Linkage* l = module.linkage;
        add("Linkage.module_id", l->module_id);
        // Code addresses differ between modules, so only whether the routine is present is
        // recorded.
        add("Linkage.module_init", l->module_init != nullptr);
        add("Linkage.module_deinit", l->module_deinit != nullptr);
        add("Linkage.flags", l->flags);
        add("Linkage.priority", l->priority);
        add("Linkage.version", l->version);
        pointer("Linkage.gauges[0]", l->gauges[0]);
        pointer("Linkage.gauges[1]", l->gauges[1]);
        add("ImportTable.id", module.imports->panel_services.id);
        add("ImportTable.end.id", module.imports->end.id);
        pointer("ImportTable.end.pointer", module.imports->end.pointer);

        add("header.header_version", g->header_version);
        add("header.gauge_name", g->gauge_name);
        pointer("header.element_list[0]", g->element_list[0]);
        pointer("header.element_list[1]", g->element_list[1]);
        const void* routines[] = {reinterpret_cast<void*>(g->query), reinterpret_cast<void*>(g->install),
                                  reinterpret_cast<void*>(g->initialize), reinterpret_cast<void*>(g->update),
                                  reinterpret_cast<void*>(g->generate), reinterpret_cast<void*>(g->draw),
                                  reinterpret_cast<void*>(g->kill)};
        for (int i = 0; i < 7; ++i) add("header.routine " + std::to_string(i), routines[i] != nullptr);
        add("header.reserved_a", g->reserved_a);
        add("header.default_size", g->default_size);
        fields("header.reserved_b", g->reserved_b);

        // Without a mouse list these fields are left out; the other module's list is then longer,
        // and the size comparison reports it.
        for (int i = 0; started.mouse_list && i < 3; ++i) {
            const MouseRect& m = started.mouse_list[i];
            const std::string p = "mouse[" + std::to_string(i) + "].";
            add(p + "rect_type", m.rect_type);
            for (int j = 0; j < 4; ++j) add(p + "box[" + std::to_string(j) + "]", m.box[j]);
            add(p + "cursor", m.cursor);
            add(p + "help_id", m.help_id);
            fields(p + "reserved", m.reserved);
        }

        for (ElementHeader* e : tree) element(names_[e], e);

        const char* variable_names[] = {"aux_var", "rpm_var"};
        for (std::size_t i = 0; i < started.own_variables.size() && i < 2; ++i)
            variable(variable_names[i], *started.own_variables[i]);
        // The loop above stops at two records, so the count is kept as well to reveal a third.
        add("own variables", started.own_variables.size());

        for (const wchar_t* key : {L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright", L"ProductName",
                                   L"ProductVersion"}) {
            std::string name = "version.";
            for (const wchar_t* w = key; *w; ++w) name += static_cast<char>(*w);
            add(name, version_string(module.handle, key));
        }
        std::vector<unsigned char> version = resource_bytes(module.handle, MAKEINTRESOURCEW(16), 1);
        // Besides the named strings, the whole record is hashed, so a difference in its binary
        // part or in a string not listed above is found too.
        add("version record", bytes(version));
        for (WORD id : {0x1000, 0x2000, 0x2003})
            add("bitmap " + std::to_string(id), bytes(resource_bytes(module.handle, MAKEINTRESOURCEW(2), id)));
    }

    const Fields& all() const { return fields_; }

private:
    void element(const std::string& name, const ElementHeader* e)
    {
        const std::string p = name + ".";
        add(p + "element_type", e->element_type);
        add(p + "resource_id", e->resource_id);
        add(p + "position", e->position.x, e->position.y);
        fields(p + "reserved_a", e->reserved_a);
        add(p + "image_offset", e->image_offset.x, e->image_offset.y);
        pointer(p + "gauge_header", e->gauge_header);
        pointer(p + "reserved_b", e->reserved_b);
        if (e->next_element) {
            // Stops after the null that ends the list, with that null recorded, so lists of
            // different length give different fields. The limit of 4 bounds the read if no null
            // comes.
            for (int i = 0; i < 4; ++i) {
                pointer(p + "next_element[" + std::to_string(i) + "]", e->next_element[i]);
                if (!e->next_element[i]) break;
            }
        } else {
            pointer(p + "next_element", nullptr);
        }
        if (e->failure_list) {
            // Ends at the record whose three fields are all zero, which is itself recorded, and
            // after four records at the latest.
            for (int i = 0; i < 4; ++i) {
                const FailureRecord& f = e->failure_list[i];
                add(p + "failure_list[" + std::to_string(i) + "]", f.failure_key, f.action, f.reserved);
                if (!f.failure_key && !f.action && !f.reserved) break;
            }
        } else {
            pointer(p + "failure_list", nullptr);
        }
        add(p + "image_flags", e->image_flags);
        fields(p + "reserved_c", e->reserved_c);
        // Anything that is not a static image is read as a needle. An element of a third type in
        // the tree would need its own branch, as the cast would read the wrong layout.
        if (e->element_type == element_type_static_image) {
            const auto* s = reinterpret_cast<const StaticImageElement*>(e);
            add(p + "image set", s->image != nullptr);
            fields(p + "reserved", s->reserved);
        } else {
            const auto* n = reinterpret_cast<const NeedleElement*>(e);
            variable(p + "source_var", n->source_var);
            add(p + "update_callback set", n->update_callback != nullptr);
            fields(p + "reserved_a", n->reserved_a);
            add(p + "reference_point", n->reference_point.x, n->reference_point.y);
            add(p + "scale_table_size", n->scale_table_size);
            // Reads no more than 8 entries even if the size field holds nonsense; the size is
            // recorded separately. hex() keeps values that differ in the last bit apart.
            for (std::uint32_t i = 0; i < n->scale_table_size && i < 8; ++i) {
                const NonlinearityEntry& s = n->scale_table[i];
                add(p + "scale_table[" + std::to_string(i) + "]", s.point.x, s.point.y, hex(s.value), hex(s.angle));
            }
            fields(p + "reserved_b", n->reserved_b);
        }
    }
    void variable(const std::string& name, const ModuleVariable& v)
    {
        add(name + ".token", v.token);
        add(name + ".reserved", v.reserved_a, v.reserved_b, v.reserved_c, v.reserved_d);
        add(name + ".value", hex(v.value));
    }
    // Writes a space after each value, the last one included. The expected texts in
    // DifferOnlyInNameAndTokens therefore end in a space, as in "224 ".
    template <class... T>
    void add(const std::string& name, const T&... values)
    {
        std::ostringstream s;
        ((s << values << ' '), ...);
        fields_.emplace_back(name, s.str());
    }
    template <class T, std::size_t N>
    void fields(const std::string& name, const T (&values)[N])
    {
        std::ostringstream s;
        for (const T& v : values) s << v << ' ';
        fields_.emplace_back(name, s.str());
    }
    void pointer(const std::string& name, const void* p)
    {
        // Pointers to records outside the tree share one text, so two modules that point at
        // different unknown records compare equal here. To tell such a record apart, its address
        // must be added to names_.
        const auto known = names_.find(p);
        add(name, p == nullptr ? "null" : known != names_.end() ? known->second : "(a record outside the tree)");
    }
    static std::string bytes(const std::vector<unsigned char>& data)
    {
        // Each byte is mixed in before the multiplication, which wraps modulo 2^64, so the order
        // of the bytes counts. The size stands beside the hash to make a difference in length
        // readable.
        std::uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (unsigned char b : data) h = (h ^ b) * 1099511628211ull;
        std::ostringstream s;
        s << data.size() << " bytes, hash " << std::hex << h;
        return s.str();
    }

    // A vector and not a map, so that fields keep the order of writing and two modules can be
    // matched by position.
    Fields fields_;
    std::map<const void*, std::string> names_;
};

TEST(RpmBuilds, DifferOnlyInNameAndTokens)
{
    TestHost host;
    LoadedModule a = LoadedModule::load(rpm3.path);
    LoadedModule b = LoadedModule::load(rpm4.path);
    ASSERT_TRUE(a.ok()) << a.error;
    ASSERT_TRUE(b.ok()) << b.error;
    // With one handle for both paths the module would be compared with itself.
    ASSERT_NE(a.handle, b.handle);
    host.attach(a);
    host.attach(b);
    // The two starts share one host; each Started holds only its own module's records, because
    // start_gauge reads the log from where that start began.
    const ModuleFields fa(a, start_gauge(host, a));
    const ModuleFields fb(b, start_gauge(host, b));
    // The loop below indexes both lists by the same i, so unequal lengths must stop the test.
    ASSERT_EQ(fa.all().size(), fb.all().size()) << "the two modules have different record shapes";

    const std::map<std::string, std::pair<std::string, std::string>> expected_differences = {
        {"header.gauge_name", {"VOK_QB7.rpm.3 ", "VOK_QB7.rpm.4 "}},
        {"aux_var.token", {"224 ", "259 "}},
        {"rpm_var.token", {"206 ", "241 "}},
    };
    std::set<std::string> differing;
    for (std::size_t i = 0; i < fa.all().size(); ++i) {
        const auto& [name, value_a] = fa.all()[i];
        const auto& [name_b, value_b] = fb.all()[i];
        // The two lists are matched by position, so once names diverge all later pairs would be
        // meaningless.
        ASSERT_EQ(name, name_b) << "field " << i;
        if (value_a == value_b) continue;
        differing.insert(name);
        const auto expected = expected_differences.find(name);
        if (expected == expected_differences.end()) {
            ADD_FAILURE() << name << ": " << rpm3.name << " has '" << value_a << "', " << rpm4.name << " has '" << value_b << "'";
        } else {
            EXPECT_EQ(value_a, expected->second.first) << name;
            EXPECT_EQ(value_b, expected->second.second) << name;
        }
    }
    // The other direction: the loop rejects differences that are not listed, and this rejects
    // listed ones that did not occur, for example if both paths led to the same build.
    for (const auto& [name, values] : expected_differences) EXPECT_TRUE(differing.count(name)) << name << " should differ";
    std::printf("compared %zu fields of %s and %s; they differ in: ", fa.all().size(), rpm3.name, rpm4.name);
    for (const std::string& name : differing) std::printf("%s; ", name.c_str());
    std::printf("\n");
}

}  // namespace
