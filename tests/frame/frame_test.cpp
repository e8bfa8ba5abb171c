// The frame as the host sees it, through the fixture module loaded by the Windows loader: the
// exported records, the lifecycle routines' service calls and their order, the version record.
#include <gtest/gtest.h>

#include "pe_file.h"
#include "test_host.h"

#include <algorithm>
#include <cstring>

namespace {

// Loads the fixture gauge and drives its records as a host would: the header's routines are called
// through their pointers, TestHost logs the service calls they make, and the tests compare names,
// order and arguments. Tests on the Frame class start with a host attached. The FrameLoad and
// FrameRecords tests load the module themselves and leave the services table null, since that
// state is part of what they check; one attaches a host late, to obtain the mouse list. Exports,
// sections and the version record are read from the mapped image.
const char* const fixture_path = FIXTURE_GAUGE_PATH;

class Frame : public ::testing::Test {
protected:
    // The load must succeed before attach can use the module. A failed ASSERT here makes gtest
    // skip the test body, so the bodies may use module.header without checking it.
    void SetUp() override
    {
        module = LoadedModule::load(fixture_path);
        ASSERT_TRUE(module.ok()) << module.error;
        host.attach(module);
    }
    ElementHeader* root() { return module.header->element_list[0]; }
    // The cast relies on the element's common header lying at the start of StaticImageElement.
    StaticImageElement* background() { return reinterpret_cast<StaticImageElement*>(root()); }

    // Declared before host, so it is destroyed after it: the module outlives the host that is
    // attached to it.
    LoadedModule module;
    TestHost host;
};

TEST_F(Frame, InstallHandsRootThenMouseListWithImageRecordPlusFourThenRegisters)
{
    // Includes values with the top bit set, so an argument that was narrowed or sign-extended on
    // its way to the service would show.
    const std::uint32_t arguments[] = {0, 7, 0xDEADBEEF, 0xFFFFFFFF};
    for (std::uint32_t argument : arguments) {
        // Drops the previous round's calls, so that indices 0 to 2 below mean this install.
        host.calls.clear();
        module.header->install(argument);
        ASSERT_EQ(host.call_names(), (std::vector<std::string>{"element_list_install", "mouse_list_install", "mouse_list_register"}))
            << "argument " << argument;
        // Taken as an integer, so that image + 4 below counts bytes and not image records. It is
        // checked against null first, because a null image would turn the expected address into a
        // plain 4.
        const auto image = reinterpret_cast<std::uintptr_t>(background()->image);
        EXPECT_NE(image, 0u);
        EXPECT_EQ(host.calls[0].args[0], reinterpret_cast<std::uintptr_t>(root()));
        EXPECT_EQ(host.calls[0].args[1], argument) << "install argument passed on unchanged";
        EXPECT_EQ(host.calls[1].args[1], reinterpret_cast<std::uintptr_t>(module.header));
        EXPECT_EQ(host.calls[1].args[2], image + 4) << "expected the address 4 bytes into the image record";
        EXPECT_EQ(host.calls[2].args[0], host.calls[1].args[0]) << "the same mouse list is registered";
        EXPECT_EQ(host.calls[2].args[1], reinterpret_cast<std::uintptr_t>(module.header));
    }
}

TEST_F(Frame, EachRoutineCallsItsServicesInOrder)
{
    struct Case {
        const char* label;
        void (*run)(GaugeHeader*);
        std::vector<std::string> expected;
    };
    // The rows run in this order on one module, so kill has to stay last: the other routines need
    // the elements it gives up.
    const Case cases[] = {
        {"query", [](GaugeHeader* g) { g->query(); }, {"element_list_query"}},
        {"initialize (no own variables)", [](GaugeHeader* g) { g->initialize(); }, {"element_list_initialize"}},
        {"update", [](GaugeHeader* g) { g->update(); }, {"element_list_update"}},
        {"generate", [](GaugeHeader* g) { g->generate(5); }, {"element_list_generate"}},
        {"draw", [](GaugeHeader* g) { g->draw(); }, {"element_list_plot"}},
        {"kill", [](GaugeHeader* g) { g->kill(); }, {"mouse_list_unregister", "element_list_kill"}},
    };
    // Gives kill a mouse list to unregister. The calls made here are cleared before the first row
    // runs.
    module.header->install(0);
    for (const Case& c : cases) {
        host.calls.clear();
        c.run(module.header);
        EXPECT_EQ(host.call_names(), c.expected) << c.label;
        for (const auto& call : host.calls) {
            // Just the element_list services take the root as first argument;
            // mouse_list_unregister, which kill calls first, has the mouse list there.
            if (call.name.rfind("element_list", 0) == 0) {
                EXPECT_EQ(call.args[0], reinterpret_cast<std::uintptr_t>(root())) << c.label << ": root element";
            }
        }
    }
}

TEST_F(Frame, GeneratePassesPhaseAndKillUnregistersTheInstalledList)
{
    module.header->install(0);
    // Must be saved before the clear below, which discards the recorded install calls. Index 1 is
    // mouse_list_install, whose first argument is the list.
    const std::uintptr_t mouse_list = host.calls[1].args[0];
    host.calls.clear();
    module.header->generate(0x12345678);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].args[1], 0x12345678u);
    host.calls.clear();
    module.header->kill();
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].args[0], mouse_list);
    EXPECT_EQ(host.calls[0].args[1], reinterpret_cast<std::uintptr_t>(module.header));
}

TEST_F(Frame, TableAddressIsReadAfreshForEveryCall)
{
    module.header->query();
    // Moves the services to a second table between two calls. A routine that kept the address from
    // the query before it would still be logged under table 0 and fail the check on calls[1]. The
    // log runs on across attach, hence three calls in the end.
    host.attach(module, 1);
    module.header->update();
    host.attach(module, 0);
    module.header->draw();
    ASSERT_EQ(host.calls.size(), 3u);
    EXPECT_EQ(host.calls[0].table, 0);
    EXPECT_EQ(host.calls[1].table, 1) << "update after the table moved must use the new table";
    EXPECT_EQ(host.calls[2].table, 0);
}

TEST_F(Frame, UpdateRefreshesSourceVarAndNeedleShowsIt)
{
    // Set before update, the call that has to carry the number through to the needle. The
    // fixture's needle then reports 42.5 as it stands, with no scaling.
    host.variables[7] = 42.5;
    module.header->initialize();
    module.header->update();
    ASSERT_EQ(host.needle_results.size(), 1u);
    EXPECT_EQ(host.needle_results[0].second, 42.5);
}

// A plain TEST without the Frame class, so no host is attached. A service call made by module_init
// or module_deinit would go through a null table and crash here.
TEST(FrameLoad, ModuleInitAndDeinitWorkWhileTableIsNull)
{
    LoadedModule m = LoadedModule::load(fixture_path);
    ASSERT_TRUE(m.ok()) << m.error;
    ASSERT_EQ(m.imports->panel_services.table, nullptr) << "the services pointer is null as built";
    m.linkage->module_init();
    m.linkage->module_deinit();
    EXPECT_EQ(m.imports->panel_services.table, nullptr);
}

// The module's entry routine, reached as Windows reaches it: through the PE entry point.
TEST(FrameLoad, EntryRoutineReturnsSuccessForEveryReason)
{
    LoadedModule m = LoadedModule::load(fixture_path);
    ASSERT_TRUE(m.ok()) << m.error;
    PeFile image;
    // parse_mapped reports success as an empty string and otherwise returns the error text.
    ASSERT_EQ(image.parse_mapped(m.handle), "") << "the mapped headers";
    using Entry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    // entry_point is relative to the image base, and a module handle is that base address, so
    // their sum is the routine's address in memory.
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<unsigned char*>(m.handle) + image.entry_point);
    // Thread notifications and reasons Windows does not define (process attach and detach are
    // exercised by every load and unload).
    const DWORD reasons[] = {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, 4, 5, 77, 0x7FFFFFFF};
    for (DWORD reason : reasons)
        EXPECT_EQ(entry(m.handle, reason, nullptr), TRUE) << "reason " << reason;
    EXPECT_EQ(m.imports->panel_services.table, nullptr);
}

TEST(FrameLoad, LoadAndUnloadRepeatedly)
{
    for (int i = 0; i < 20; ++i) {
        // m is local to the loop body, so it is destroyed before the next round loads the module
        // again.
        LoadedModule m = LoadedModule::load(fixture_path);
        ASSERT_TRUE(m.ok()) << m.error << " (load " << i << ")";
    }
}

}  // namespace

namespace {

// The module's exports, read from the mapped PE image as the loader resolves them: every slot of
// the address table that holds an address (an empty slot resolves to nothing, whatever the
// ordinal base), with the name the name table gives it, if any.
struct Export {
    std::string name;  // "" for an export by ordinal only
    DWORD ordinal;
    // Relative to the module's base; add the handle to get the address in memory.
    DWORD rva;
    bool in_executable_section;
};

std::vector<Export> read_exports(HMODULE handle)
{
    PeFile image;
    const std::string error = image.parse_mapped(handle);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile in a
    // function that returns a vector. After a failure the slots parsed so far are still returned.
    EXPECT_EQ(error, "") << "the mapped headers";
    std::vector<Export> out;
    for (const PeExportSlot& slot : image.export_slots) out.push_back({slot.name, slot.ordinal, slot.rva, image.is_code(slot.rva)});
    return out;
}

TEST(FrameRecords, ExportsExactlyTwoDataRecordsAndNoRoutine)
{
    LoadedModule m = LoadedModule::load(fixture_path);
    ASSERT_TRUE(m.ok()) << m.error;
    std::vector<Export> exports = read_exports(m.handle);
    // Counts exports without a name too, so a routine exported by ordinal alone would fail here.
    // It also guards the two indices below.
    ASSERT_EQ(exports.size(), 2u) << "exports, named or not";
    EXPECT_EQ(exports[0].name, "ImportTable");
    EXPECT_EQ(exports[1].name, "Linkage");
    for (const Export& e : exports) {
        EXPECT_FALSE(e.in_executable_section) << e.name << " must be data, not a routine";
        // What the loader resolves, by name and by ordinal, is what the table says.
        auto* address = reinterpret_cast<unsigned char*>(m.handle) + e.rva;
        EXPECT_EQ(reinterpret_cast<unsigned char*>(GetProcAddress(m.handle, e.name.c_str())), address) << e.name;
        // MAKEINTRESOURCEA puts the ordinal into the pointer's low word, which is how
        // GetProcAddress tells an ordinal from a name.
        EXPECT_EQ(reinterpret_cast<unsigned char*>(GetProcAddress(m.handle, MAKEINTRESOURCEA(e.ordinal))), address)
            << e.name << " by ordinal " << e.ordinal;
    }
}

// Nothing in a module throws or unwinds, so it carries no unwind tables: neither its own code's
// nor the runtime start-up's. Nor a symbol table: modules are stripped.
TEST(FrameRecords, ModuleCarriesNoUnwindTablesAndNoSymbols)
{
    LoadedModule m = LoadedModule::load(fixture_path);
    ASSERT_TRUE(m.ok()) << m.error;
    PeFile image;
    ASSERT_EQ(image.parse_mapped(m.handle), "") << "the mapped headers";
    // The prefix stops at eight characters because a PE section header holds a name of at most
    // eight bytes, which cuts ".eh_frame" to ".eh_fram".
    for (const PeSection& s : image.sections)
        EXPECT_NE(s.name.rfind(".eh_fram", 0), 0u) << "expected no unwind table section, found " << s.name;
    EXPECT_EQ(image.directory_size(IMAGE_DIRECTORY_ENTRY_EXCEPTION), 0u) << "exception directory";
    EXPECT_EQ(image.symbol_table, 0u) << "symbol table";
    EXPECT_EQ(image.symbol_count, 0u) << "symbol table";
}

TEST(FrameRecords, LinkageImportTableHeaderAndMouseListHoldTheirValues)
{
    LoadedModule m = LoadedModule::load(fixture_path);
    ASSERT_TRUE(m.ok()) << m.error;
    const struct Linkage& l = *m.linkage;
    EXPECT_EQ(l.module_id, 0x13u);
    EXPECT_NE(l.module_init, nullptr);
    EXPECT_NE(l.module_deinit, nullptr);
    EXPECT_EQ(l.flags, 0u);
    EXPECT_EQ(l.priority, 0u);
    EXPECT_EQ(l.version, 0u);
    EXPECT_NE(l.gauges[0], nullptr);
    EXPECT_EQ(l.gauges[1], nullptr) << "exactly one gauge header, then null";

    const struct ImportTable& t = *m.imports;
    EXPECT_EQ(t.panel_services.id, 0x0Fu);
    // Has to be read before the attach further down, which gives the module a services table.
    EXPECT_EQ(t.panel_services.table, nullptr);
    EXPECT_EQ(t.end.id, 0u);
    EXPECT_EQ(t.end.pointer, nullptr);

    const GaugeHeader& g = *l.gauges[0];
    EXPECT_EQ(g.header_version, 610u);
    EXPECT_STREQ(g.gauge_name, "fixture_gauge");
    ASSERT_NE(g.element_list, nullptr);
    EXPECT_NE(g.element_list[0], nullptr);
    EXPECT_EQ(g.element_list[1], nullptr) << "the root list holds the background alone";
    // Cast to one pointer type, as the routines' signatures differ: install and generate take an
    // argument.
    const void* routines[] = {reinterpret_cast<void*>(g.query), reinterpret_cast<void*>(g.install),
                              reinterpret_cast<void*>(g.initialize), reinterpret_cast<void*>(g.update),
                              reinterpret_cast<void*>(g.generate), reinterpret_cast<void*>(g.draw),
                              reinterpret_cast<void*>(g.kill)};
    for (const void* r : routines) EXPECT_NE(r, nullptr);
    EXPECT_EQ(g.reserved_a, 0u);
    EXPECT_EQ(g.default_size, 64u);
    for (std::uint32_t r : g.reserved_b) EXPECT_EQ(r, 0u);

    // The mouse list, as the host receives it from install.
    TestHost host;
    // From here on the table is set, which install needs for its service calls.
    host.attach(m);
    g.install(0);
    // at(1) throws if install made fewer calls than expected, where a plain index would read past
    // the end.
    const auto* mouse = reinterpret_cast<const MouseRect*>(host.calls.at(1).args[0]);
    struct Row {
        std::uint32_t rect_type, help_id;
    };
    // The last record is not all zero: like the two before it, it must hold cursor -1.
    const Row expected[] = {{1, 0xF1F1}, {3, 0}, {0, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mouse[i].rect_type, expected[i].rect_type) << "mouse record " << i;
        EXPECT_EQ(mouse[i].help_id, expected[i].help_id) << "mouse record " << i;
        EXPECT_EQ(mouse[i].cursor, -1) << "mouse record " << i;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(mouse[i].box[k], 0) << "mouse record " << i;
            EXPECT_EQ(mouse[i].reserved[k], 0u) << "mouse record " << i;
        }
    }
}

TEST(FrameRecords, VersionRecordHoldsFixedInfoAndSixStringsInOrder)
{
    LoadedModule m = LoadedModule::load(fixture_path);
    ASSERT_TRUE(m.ok()) << m.error;
    // Type 16 is RT_VERSION. Naming the language exactly avoids the fallback to other languages
    // that FindResourceA would make.
    HRSRC res = FindResourceExA(m.handle, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_NE(res, nullptr) << "version resource 1, language 0x409";
    // The pointer leads into the mapped module, so it needs no release but is valid just as long
    // as m.
    const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(m.handle, res)));
    const DWORD size = SizeofResource(m.handle, res);
    // VS_VERSIONINFO: length, value length, type, L"VS_VERSION_INFO", padding, VS_FIXEDFILEINFO.
    const std::size_t fixed_at = (6 + sizeof(L"VS_VERSION_INFO") + 3) & ~std::size_t(3);
    // With two-byte wchar_t the offset is (6 + 32 + 3) & ~3 = 40. The fixed part takes 52 bytes,
    // so a record under 92 bytes stops here, before the copy would read past it.
    ASSERT_GE(size, fixed_at + sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, data + fixed_at, sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    // The major number is in the high word and the minor in the low word, so 0x00010000 with a
    // zero low half below reads 1.0.0.0.
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0u);
    EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed.dwFileFlags, 0u);
    EXPECT_EQ(fixed.dwFileOS, 0x10004u);
    EXPECT_EQ(fixed.dwFileType, 1u) << "the application type, not the library type";
    EXPECT_EQ(fixed.dwFileSubtype, 0u);
    EXPECT_EQ(fixed.dwFileDateMS, 0u);
    EXPECT_EQ(fixed.dwFileDateLS, 0u);

    // The string keys, in the order they are stored.
    std::vector<std::string> keys;
    // Built with an explicit length, so the null characters between the record's strings do not
    // end the text. Keys and values can then be searched in one go.
    const std::wstring text(reinterpret_cast<const wchar_t*>(data), size / 2);
    const wchar_t* wanted[] = {L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright", L"ProductName", L"ProductVersion"};
    std::size_t last = 0;
    for (const wchar_t* key : wanted) {
        // The first match counts. Each key must lie beyond the one before it, so swapping two
        // stored strings fails the check below.
        const std::size_t at = text.find(key);
        ASSERT_NE(at, std::wstring::npos) << "string " << std::string(key, key + wcslen(key));
        EXPECT_GT(at, last) << "strings in order";
        last = at;
    }
    EXPECT_NE(text.find(L"040904b0"), std::wstring::npos);
    EXPECT_NE(text.find(L"Flight Simulator Gauge"), std::wstring::npos);
    EXPECT_NE(text.find(L"Fixture gauge"), std::wstring::npos);
    const DWORD translation = 0x04B00409;  // language 0x0409, code page 0x04B0
    // Stored low byte first, the number is the byte run 09 04 B0 04: the language word, then the
    // code page. search returns data + size when the run is absent.
    EXPECT_NE(std::search(data, data + size, reinterpret_cast<const unsigned char*>(&translation),
                          reinterpret_cast<const unsigned char*>(&translation) + 4), data + size);

    // The same record through the system's reader.
    DWORD handle = 0;
    // Works from the file on disk, not from the mapped module used above.
    const DWORD info_size = GetFileVersionInfoSizeA(fixture_path, &handle);
    ASSERT_GT(info_size, 0u);
    std::vector<char> info(info_size);
    ASSERT_TRUE(GetFileVersionInfoA(fixture_path, 0, info_size, info.data()));
    struct Want {
        const char* key;
        const char* value;
    };
    const Want strings[] = {
        {"FileDescription", "Flight Simulator Gauge"}, {"FileVersion", "1.0.0"},
        {"ProductName", "Fixture gauge"}, {"ProductVersion", "1.0.0"},
    };
    for (const Want& w : strings) {
        char* value = nullptr;
        UINT length = 0;
        // The block name joins language 0409 and code page 04b0 in hex, the same pair as in the
        // translation value.
        const std::string path = std::string("\\StringFileInfo\\040904b0\\") + w.key;
        // value is set to point into info, so that buffer must stay alive and unchanged while the
        // text is compared.
        ASSERT_TRUE(VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) << w.key;
        EXPECT_STREQ(value, w.value) << w.key;
    }
}

}  // namespace
