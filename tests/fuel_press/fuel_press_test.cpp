// The fuel pressure module as the host sees it, loaded through the Windows loader: its needle
// value routine called through the needle's own update_callback, its lifecycle's service calls,
// every field of its records, its bitmaps and its version record.
#include <gtest/gtest.h>

#include "pe_file.h"
#include "double_bits.h"
#include "test_host.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>

namespace {

const char* const module_path = FUEL_PRESS_MODULE_PATH;

constexpr double inf = std::numeric_limits<double>::infinity();
// Negating this quiet value flips only its sign bit, which is how the table below gets its
// negative not-a-number input.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Seventeen significant digits are enough to tell any two finite doubles apart. The bit pattern
// adds what decimals blur: the payload and sign of a not-a-number. std::hex affects only the
// integer, so the decimal part is unchanged.
std::string show(double d)
{
    std::ostringstream s;
    s << std::setprecision(17) << d << " (0x" << std::hex << std::setw(16) << std::setfill('0') << double_bits(d) << ")";
    return s.str();
}

// Turns a pointer into an integer, so that it can sit in a Field table beside numbers or be
// compared with a recorded service argument.
template <class P>
std::uintptr_t address(P* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Loads the module and attaches a fresh host for each test, then reaches the records by the route
// the host takes: the header's first list entry is the dial, and the dial's first next_element is
// the needle. The accessors check nothing on the way, so they rely on SetUp having succeeded.
class FuelPress : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = LoadedModule::load(module_path);
        // A fatal failure here makes gtest skip the test body, so no test goes on to follow the
        // header of a module that failed to load.
        ASSERT_TRUE(module.ok()) << module.error;
        host.attach(module);
    }
    ElementHeader* root() { return module.header->element_list[0]; }
    // The casts here and in needle() hold only while the element header is the first member of
    // both record types. The type itself is not checked here; DialRecord and NeedleRecord compare
    // element_type.
    StaticImageElement* dial() { return reinterpret_cast<StaticImageElement*>(root()); }
    NeedleElement* needle() { return reinterpret_cast<NeedleElement*>(root()->next_element[0]); }

    // As the host updates the needle: refresh the record's value, then call the callback with it.
    double needle_value(double v)
    {
        NeedleElement* n = needle();
        // This writes into the module's own record, and the value stays there after the call. A
        // test that wants the value as built has to read it before calling this.
        n->source_var.value = v;
        return n->update_callback(&n->source_var);
    }

    // True when p lies in the half-open range from the load address to load address plus
    // size_of_image. Null lies below the base and gives false, so a missing routine fails the same
    // check as one outside the module.
    bool inside_module(const void* p)
    {
        PeFile image;
        if (!image.parse_mapped(module.handle).empty()) return false;
        auto* base = reinterpret_cast<const unsigned char*>(module.handle);
        auto* q = static_cast<const unsigned char*>(p);
        return q >= base && q < base + image.size_of_image;
    }

    // Members are destroyed in reverse order, so the host goes first and the module it was
    // attached to is still there at that moment. Keep this order.
    LoadedModule module;
    TestHost host;
};

// ---- The needle value -------------------------------------------------------------------------

TEST_F(FuelPress, NeedleValueFollowsTheWorkedValuesAndLimits)
{
    // The smallest subnormal times 24576: divided by 16384 it rounds (to even) to twice the
    // smallest subnormal before the multiplication by 4, so the result is 8 of them, not the 6
    // that a single division by 4096 would give.
    const double subnormal_24576 = 24576 * std::numeric_limits<double>::denorm_min();
    struct Case {
        const char* label;
        double v;
        double expected;
    };
    // Traced for 2048: 2048 / 16384 = 0.125, times 4 = 0.5. For 20481 the product is about 5.0002,
    // just over the end of the scale, so 5 is expected.
    const Case cases[] = {
        {"0", 0.0, 0.0},
        {"2048 is half a psi", 2048.0, 0.5},
        {"4096 is one psi", 4096.0, 1.0},
        {"8192 is scale entry 1", 8192.0, 2.0},
        {"2.5 x 4096", 2.5 * 4096.0, 2.5},
        {"16384", 16384.0, 4.0},
        {"20480 is scale entry 2, not limited", 20480.0, 5.0},
        {"20480 + 1 is limited", 20481.0, 5.0},
        {"32767", 32767.0, 5.0},
        {"-1", -1.0, 0.0},
        {"-4096", -4096.0, 0.0},
        {"-0.5", -0.5, 0.0},
        {"not a number", nan_value, 0.0},
        {"negative not a number", -nan_value, 0.0},
        {"+inf", inf, 5.0},
        {"-inf", -inf, 0.0},
        // -0 is not below 0, so it passes unchanged, sign and all.
        {"-0 passes unchanged", -0.0, -0.0},
        {"subnormal: divided by 16384 before the multiplication by 4", subnormal_24576,
         8 * std::numeric_limits<double>::denorm_min()},
    };
    for (const Case& c : cases) {
        // Bits are compared because == would take -0 for 0 and so let a lost sign pass.
        const double got = needle_value(c.v);
        EXPECT_EQ(double_bits(got), double_bits(c.expected)) << c.label << ": v " << show(c.v) << ", expected " << show(c.expected)
                                               << ", got " << show(got);
    }
}

TEST_F(FuelPress, NeedleValueReadsOnlyTheValueAndWritesNothing)
{
    // Must stay ahead of the loop, which overwrites the value the record was built with.
    ASSERT_EQ(needle()->update_callback(&needle()->source_var), 0.0) << "as built the record's value is 0";
    // Two records that share a value but differ in token and in every other byte, one of them
    // the needle's own record.
    ModuleVariable other;
    // The fill makes the reserved fields nonzero, unlike those of the needle's own record, so a
    // routine that used them would give a different result. Token and value are then set on top of
    // it.
    std::memset(&other, 0xA5, sizeof other);
    other.token = 7;
    // One value from each range: the lower end, mid-scale (6000 gives 1.46484375), the upper end,
    // above it and below it.
    const double values[] = {0.0, 6000.0, 20480.0, 1e6, -3.0};
    for (double v : values) {
        needle()->source_var.value = v;
        other.value = v;
        ModuleVariable before;
        // The copy is taken after the value is stored, so any difference found by memcmp below
        // comes from the callback calls.
        std::memcpy(&before, &other, sizeof before);
        const double own = needle()->update_callback(&needle()->source_var);
        const double foreign = needle()->update_callback(&other);
        EXPECT_EQ(double_bits(own), double_bits(foreign)) << "v " << v << ": token 150 gave " << own << ", token 7 gave " << foreign;
        EXPECT_EQ(std::memcmp(&before, &other, sizeof other), 0) << "v " << v << ": the callback wrote into the record";
        EXPECT_EQ(needle()->source_var.token, 150);
    }
    // The streamed message is evaluated only when the expectation fails, that is, when calls is
    // not empty; front() is therefore never reached on an empty list.
    EXPECT_TRUE(host.calls.empty()) << "the callback called " << host.calls.size() << " host services, first "
                                    << host.calls.front().name;
}

// ---- Lifecycle --------------------------------------------------------------------------------

TEST_F(FuelPress, InitializeReadiesOnlyTheElements)
{
    module.header->query();
    module.header->install(0);
    // Drops what query and install recorded, leaving the calls of initialize alone to be compared.
    host.calls.clear();
    module.header->initialize();
    // Comparing the whole list catches extra calls as well as a missing one, and the fatal form
    // protects the index on the next line.
    ASSERT_EQ(host.call_names(), std::vector<std::string>{"element_list_initialize"});
    EXPECT_EQ(host.calls[0].args[0], address(root()));
}

// Runs 50 rounds of 7 pressures, 350 updates, between module_init and module_deinit. The call
// names show that no variable service was used, and the recorded needle results show that the
// values still arrived.
TEST_F(FuelPress, WholeLifecycleNeverUsesVariableServices)
{
    module.linkage->module_init();
    module.header->query();
    module.header->install(3);
    module.header->initialize();
    // The host refreshes the needle's record from variable 150 before every update.
    const double pressures[] = {0.0, 4096.0, 12288.0, 20480.0, 40000.0, -100.0, 6144.0};
    std::vector<double> expected;
    for (int round = 0; round < 50; ++round)
        for (double p : pressures) {
            // The variable has to be set before update, since that is when the host copies it into
            // the needle's record.
            host.variables[150] = p;
            module.header->update();
            module.header->generate(round & 1);
            module.header->draw();
            // A single division by 4096 is enough here: these inputs are far from subnormal, so
            // scaling by a power of two is exact. 12288 gives 3, 6144 gives 1.5, 40000 gives 5 and
            // -100 gives 0.
            expected.push_back(p > 20480.0 ? 5.0 : p < 0.0 ? 0.0 : p / 4096.0);
        }
    module.header->kill();
    module.linkage->module_deinit();

    for (const ServiceCall& call : host.calls) {
        EXPECT_NE(call.name, "initialize_var") << "token " << call.token;
        EXPECT_NE(call.name, "lookup_var") << "token " << call.token;
    }
    // One result per update is required before the lists are compared by index; a skipped or
    // doubled result would shift every later pair.
    ASSERT_EQ(host.needle_results.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(host.needle_results[i].first, needle()) << "update " << i;
        EXPECT_EQ(host.needle_results[i].second, expected[i]) << "update " << i;
    }
}

// ---- Records ----------------------------------------------------------------------------------

struct Field {
    // One row of a record comparison, with everything widened to 64 unsigned bits: pointers
    // through address(), doubles through double_bits(). Signed coordinates go through uint32_t
    // first, so -1 would show as 0xFFFFFFFF rather than being sign-extended, and the braces see no
    // narrowing.
    const char* label;
    std::uint64_t expected;
    std::uint64_t actual;
};

void expect_fields(const char* record, const std::vector<Field>& fields)
{
    // Non-fatal checks, so one run reports every wrong field of the record.
    for (const Field& f : fields)
        EXPECT_EQ(f.actual, f.expected) << record << "." << f.label << ": expected 0x" << std::hex << f.expected
                                        << ", got 0x" << f.actual;
}

// Taking the array by reference lets N come from the record's own declaration, so the check
// follows if a reserved array changes length.
template <class T, std::size_t N>
void expect_zero(const char* what, const T (&fields)[N])
{
    for (std::size_t i = 0; i < N; ++i) EXPECT_EQ(fields[i], T{}) << what << "[" << i << "]";
}

void expect_reserved_header_zero(const char* record, const ElementHeader& h)
{
    EXPECT_EQ(h.reserved_a[0], 0u) << record;
    EXPECT_EQ(h.reserved_a[1], 0u) << record;
    EXPECT_EQ(h.reserved_b, nullptr) << record;
    EXPECT_EQ(h.reserved_c[0], 0u) << record;
    EXPECT_EQ(h.reserved_c[1], 0u) << record;
}

TEST_F(FuelPress, GaugeHeaderAndRootList)
{
    const GaugeHeader* g = module.header;
    // The gauge list ends at a null entry, so a null at index 1 means that index 0 is the only
    // gauge.
    EXPECT_EQ(module.linkage->gauges[1], nullptr) << "one gauge per module";
    EXPECT_EQ(g->header_version, 610u);
    EXPECT_STREQ(g->gauge_name, "VOK_ZW3.fuel_press");
    EXPECT_EQ(g->default_size, 250u);
    EXPECT_EQ(g->reserved_a, 0u);
    expect_zero("GaugeHeader.reserved_b", g->reserved_b);
    // The routines have different signatures; as plain addresses they can share one array and one
    // range check.
    const void* routines[] = {reinterpret_cast<const void*>(g->query), reinterpret_cast<const void*>(g->install),
                              reinterpret_cast<const void*>(g->initialize), reinterpret_cast<const void*>(g->update),
                              reinterpret_cast<const void*>(g->generate), reinterpret_cast<const void*>(g->draw),
                              reinterpret_cast<const void*>(g->kill)};
    for (const void* r : routines) EXPECT_TRUE(inside_module(r)) << "routine " << r << " is not in the module";
    ASSERT_NE(g->element_list, nullptr);
    EXPECT_NE(g->element_list[0], nullptr);
    EXPECT_EQ(g->element_list[1], nullptr) << "the root list holds the dial alone";
}

TEST_F(FuelPress, DialRecord)
{
    const StaticImageElement& d = *dial();
    // The resource_id 0x1000 is the same number under which BitmapResources looks up the dial's
    // bitmap; the two tests have to change together.
    expect_fields("fuel_press_dial", {
        {"element_type", 0, d.header.element_type},
        {"resource_id", 0x1000, d.header.resource_id},
        {"position.x", 0, std::uint32_t(d.header.position.x)},
        {"position.y", 0, std::uint32_t(d.header.position.y)},
        {"image_offset.x", 0, std::uint32_t(d.header.image_offset.x)},
        {"image_offset.y", 0, std::uint32_t(d.header.image_offset.y)},
        {"gauge_header", address(module.header), address(d.header.gauge_header)},
        {"failure_list (none)", 0, address(d.header.failure_list)},
        {"image_flags", 1, d.header.image_flags},
        {"image (the host's, null as built)", 0, address(d.image)},
    });
    expect_reserved_header_zero("fuel_press_dial", d.header);
    expect_zero("fuel_press_dial.reserved", d.reserved);
    // The dial's list above it: the needle, then the end.
    ASSERT_NE(d.header.next_element, nullptr);
    // The list pointer and its first entry are each asserted before the next line follows them.
    ASSERT_NE(d.header.next_element[0], nullptr);
    EXPECT_EQ(d.header.next_element[0]->element_type, 1u);
    EXPECT_EQ(d.header.next_element[1], nullptr);
    EXPECT_EQ(TestHost::walk(root()).size(), 2u) << "the tree is the dial and the needle";
}

TEST_F(FuelPress, NeedleRecord)
{
    const NeedleElement& n = *needle();
    // The value of 0 holds because this test neither calls the callback nor runs an update first.
    // The resource_id 0x2000 is the needle bitmap in BitmapResources, and token 150 is the
    // variable the lifecycle test sets.
    expect_fields("fuel_press_needle", {
        {"element_type", 1, n.header.element_type},
        {"resource_id", 0x2000, n.header.resource_id},
        {"position.x", 125, std::uint32_t(n.header.position.x)},
        {"position.y", 124, std::uint32_t(n.header.position.y)},
        {"image_offset.x", 8, std::uint32_t(n.header.image_offset.x)},
        {"image_offset.y", 7, std::uint32_t(n.header.image_offset.y)},
        {"gauge_header", address(module.header), address(n.header.gauge_header)},
        {"next_element (none)", 0, address(n.header.next_element)},
        {"image_flags", 3, n.header.image_flags},
        {"source_var.token", 150, std::uint32_t(n.source_var.token)},
        {"source_var.reserved_a", 0, n.source_var.reserved_a},
        {"source_var.reserved_b", 0, n.source_var.reserved_b},
        {"source_var.value", 0, double_bits(n.source_var.value)},
        {"source_var.reserved_c", 0, n.source_var.reserved_c},
        {"source_var.reserved_d", 0, n.source_var.reserved_d},
        {"reference_point.x", 106, std::uint32_t(n.reference_point.x)},
        {"reference_point.y", 228, std::uint32_t(n.reference_point.y)},
        {"scale_table_size", 3, n.scale_table_size},
    });
    expect_reserved_header_zero("fuel_press_needle", n.header);
    expect_zero("fuel_press_needle.reserved_a", n.reserved_a);
    expect_zero("fuel_press_needle.reserved_b", n.reserved_b);
    EXPECT_TRUE(inside_module(reinterpret_cast<const void*>(n.update_callback)));

    // Present and empty: the first record is already the all-zero end record.
    ASSERT_NE(n.header.failure_list, nullptr) << "the needle names a failure list";
    const FailureRecord& f = n.header.failure_list[0];
    EXPECT_EQ(f.failure_key, 0u);
    EXPECT_EQ(f.action, 0u);
    EXPECT_EQ(f.reserved, 0u);

    ASSERT_NE(n.scale_table, nullptr);
    // The point is stored twice, in the record and in the table, so moving the start of the scale
    // means changing both.
    EXPECT_EQ(n.reference_point.x, n.scale_table[0].point.x) << "reference point is the first scale point";
    EXPECT_EQ(n.reference_point.y, n.scale_table[0].point.y) << "reference point is the first scale point";
}

TEST_F(FuelPress, ScaleTable)
{
    struct Entry {
        std::int32_t x, y;
        double value;
    };
    // The values are in psi, the unit the callback returns, and the first and last match its
    // limits of 0 and 5. Entry 1, at 2, is reached by a host value of 8192.
    const Entry expected[] = {{106, 228, 0.0}, {65, 36, 2.0}, {143, 229, 5.0}};
    const NeedleElement& n = *needle();
    // The size is asserted before the loop indexes the table, so a shorter table is not read past
    // its end.
    ASSERT_EQ(n.scale_table_size, 3u);
    for (int i = 0; i < 3; ++i) {
        const NonlinearityEntry& e = n.scale_table[i];
        EXPECT_EQ(e.point.x, expected[i].x) << "entry " << i;
        EXPECT_EQ(e.point.y, expected[i].y) << "entry " << i;
        EXPECT_EQ(double_bits(e.value), double_bits(expected[i].value)) << "entry " << i << ": value " << e.value;
        EXPECT_EQ(double_bits(e.angle), 0u) << "entry " << i << ": the angle is the host's, 0 as built";
    }
}

TEST_F(FuelPress, MouseList)
{
    module.header->install(0);
    // install makes three service calls, and the second carries the mouse list as its first
    // argument. The exact count also guards the index on the next line.
    ASSERT_EQ(host.calls.size(), 3u);
    const auto* list = reinterpret_cast<const MouseRect*>(host.calls[1].args[0]);
    struct Row {
        std::uint32_t rect_type;
        std::uint32_t help_id;
    };
    // The last row, type 0, is checked like the others, down to its cursor of -1.
    const Row expected[] = {{1, 0xA606}, {3, 0}, {0, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].rect_type, expected[i].rect_type) << "record " << i;
        EXPECT_EQ(list[i].help_id, expected[i].help_id) << "record " << i;
        EXPECT_EQ(list[i].cursor, -1) << "record " << i;
        expect_zero("box", list[i].box);
        expect_zero("further fields", list[i].reserved);
    }
}

// ---- Resources --------------------------------------------------------------------------------

TEST_F(FuelPress, BitmapResources)
{
    struct Case {
        const char* label;
        unsigned id;
        LONG width, height;
    };
    const Case cases[] = {{"dial", 0x1000, 250, 255}, {"needle", 0x2000, 110, 16}};
    for (const Case& c : cases) {
        // RT_BITMAP is a wide or narrow pointer type depending on the UNICODE setting; the cast
        // suits the A function in either build. The language is given explicitly, so a bitmap
        // stored under another one is not found under this exact request.
        HRSRC r = FindResourceExA(module.handle, reinterpret_cast<LPCSTR>(RT_BITMAP), MAKEINTRESOURCEA(c.id),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        ASSERT_NE(r, nullptr) << c.label << ": no bitmap 0x" << std::hex << c.id << " in language 0x409";
        // A bitmap resource holds no file header, so its data starts directly with the info
        // header. The memory belongs to the loaded module and is not freed here.
        const auto* info = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(module.handle, r)));
        ASSERT_NE(info, nullptr) << c.label;
        EXPECT_EQ(info->biWidth, c.width) << c.label;
        // A negative biHeight marks a top-down bitmap; abs accepts either row order.
        EXPECT_EQ(std::abs(info->biHeight), c.height) << c.label;
        EXPECT_EQ(info->biBitCount, 8) << c.label;
    }
}

// Uses no fixture, because the version functions read the file by its path and need no loaded
// module.
TEST(FuelPressVersion, ProductName)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(module_path, &ignored);
    ASSERT_GT(size, 0u) << module_path << ": no version record";
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(module_path, 0, size, data.data()));
    struct Case {
        const char* key;
        const char* expected;
    };
    // The block name 040904b0 joins language 0x0409, US English, with code page 0x04b0, which is
    // 1200, Unicode. Strings stored under another pair would not be found.
    const Case cases[] = {
        {"\\StringFileInfo\\040904b0\\ProductName", "ZW-3 fuel pressure gauge"},
        {"\\StringFileInfo\\040904b0\\FileDescription", "Flight Simulator Gauge"},
    };
    for (const Case& c : cases) {
        char* text = nullptr;
        UINT length = 0;
        // On success text points into data, so it must not be freed and is valid only while the
        // vector lives.
        ASSERT_TRUE(VerQueryValueA(data.data(), c.key, reinterpret_cast<void**>(&text), &length)) << c.key;
        EXPECT_STREQ(text, c.expected) << c.key;
    }
}

}  // namespace
