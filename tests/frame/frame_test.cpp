// The frame as the host sees it, through the fixture module loaded by the Windows loader: the
// exported records, the lifecycle routines' service calls and their order, the version record.
#include <gtest/gtest.h>

#include "test_host.h"

#include <cstring>

namespace {

const char* const fixture_path = FIXTURE_GAUGE_PATH;

class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = LoadedModule::load(fixture_path);
        ASSERT_TRUE(module.ok()) << module.error;
        host.attach(module);
    }
    ElementHeader* root() { return module.header->element_list[0]; }
    StaticImageElement* background() { return reinterpret_cast<StaticImageElement*>(root()); }

    LoadedModule module;
    TestHost host;
};

TEST_F(Frame, InstallHandsRootThenMouseListWithImageRecordPlusFourThenRegisters)
{
    const std::uint32_t arguments[] = {0, 7, 0xDEADBEEF, 0xFFFFFFFF};
    for (std::uint32_t argument : arguments) {
        host.calls.clear();
        module.header->install(argument);
        ASSERT_EQ(host.call_names(), (std::vector<std::string>{"element_list_install", "mouse_list_install", "mouse_list_register"}))
            << "argument " << argument;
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
    const Case cases[] = {
        {"query", [](GaugeHeader* g) { g->query(); }, {"element_list_query"}},
        {"initialize (no own variables)", [](GaugeHeader* g) { g->initialize(); }, {"element_list_initialize"}},
        {"update", [](GaugeHeader* g) { g->update(); }, {"element_list_update"}},
        {"generate", [](GaugeHeader* g) { g->generate(5); }, {"element_list_generate"}},
        {"draw", [](GaugeHeader* g) { g->draw(); }, {"element_list_plot"}},
        {"kill", [](GaugeHeader* g) { g->kill(); }, {"mouse_list_unregister", "element_list_kill"}},
    };
    module.header->install(0);
    for (const Case& c : cases) {
        host.calls.clear();
        c.run(module.header);
        EXPECT_EQ(host.call_names(), c.expected) << c.label;
        for (const auto& call : host.calls)
            if (call.name.rfind("element_list", 0) == 0)
                EXPECT_EQ(call.args[0], reinterpret_cast<std::uintptr_t>(root())) << c.label << ": root element";
    }
}

TEST_F(Frame, GeneratePassesPhaseAndKillUnregistersTheInstalledList)
{
    module.header->install(0);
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
    host.variables[7] = 42.5;
    module.header->initialize();
    module.header->update();
    ASSERT_EQ(host.needle_results.size(), 1u);
    EXPECT_EQ(host.needle_results[0].second, 42.5);
}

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
    auto* base = reinterpret_cast<unsigned char*>(m.handle);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    using Entry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    auto entry = reinterpret_cast<Entry>(base + nt->OptionalHeader.AddressOfEntryPoint);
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
        LoadedModule m = LoadedModule::load(fixture_path);
        ASSERT_TRUE(m.ok()) << m.error << " (load " << i << ")";
    }
}

}  // namespace
