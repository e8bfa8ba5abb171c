// panelhost starts without the window DLLs: panelhost.exe imports only KERNEL32 and msvcrt (a
// window call made anywhere but through the view's table, host/app/view/gui_calls.h, brings
// USER32 or GDI32 back into every process), the table binds in full, and a window DLL or call
// that cannot be had is refused with its reason. (`view` with a window DLL turned off, one line
// and exit 1, is a case of tests/view/view_keys_test.sh: Wine turns a DLL off only from the Unix
// side.)
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/view/gui_calls.h"
#include "pe_file.h"

namespace {

using panelhost::view::bind_gui;
using panelhost::view::bind_gui_call;
using panelhost::view::gui;

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(WindowDlls, PanelhostImportsOnlyKernel32AndMsvcrt)
{
    std::ifstream in(PANELHOST_PATH, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << PANELHOST_PATH;
    PeFile exe;
    const std::string problem = exe.parse(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    ASSERT_EQ(problem, "") << PANELHOST_PATH;
    bool kernel32 = false;
    for (const PeImport& imp : exe.imports) {
        const std::string dll = lower(imp.dll);
        if (dll == "kernel32.dll") kernel32 = true;
        if (dll == "kernel32.dll" || dll == "msvcrt.dll") continue;
        std::string calls;
        for (const std::string& name : exe.imported_names(imp)) {
            if (!calls.empty()) calls += ' ';
            calls += name;
        }
        ADD_FAILURE() << "panelhost.exe imports " << imp.dll << " (" << calls
                      << "): expected only KERNEL32.dll and msvcrt.dll (each DLL more slows every panelhost process's "
                         "start; a window call goes through the view's table, host/app/view/gui_calls.h, bound when a "
                         "window opens)";
    }
    EXPECT_TRUE(kernel32) << "expected panelhost.exe to import KERNEL32.dll: the import table was not read";
}

// Every call of the table binds out of the DLL the table names, where the SDK puts it.
TEST(WindowDlls, TheTableBindsInFull)
{
    std::string problem;
    ASSERT_TRUE(bind_gui(problem)) << problem;
    const struct {
        const char* name;
        const void* bound;
        const char* dll;
    } calls[] = {
#define ROW(dll, name) {#name, reinterpret_cast<const void*>(gui().name), panelhost::view::gui_dll_names[static_cast<int>(panelhost::view::GuiDll::dll)]},
        PANELHOST_GUI_CALLS(ROW)
#undef ROW
    };
    for (const auto& c : calls) {
        const void* expected = reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleA(c.dll), c.name));
        EXPECT_NE(c.bound, nullptr) << c.name << ": expected it bound";
        EXPECT_EQ(c.bound, expected) << c.name << ": expected the call " << c.dll << " exports under that name";
    }
}

TEST(WindowDlls, OneCallBoundOrRefusedWithItsReason)
{
    const struct {
        const char* label;
        const char* dll;
        bool loaded;  // the module handle already given (kernel32's), so the DLL's name is not loaded
        const char* name;
        const char* expected;  // "": bound; otherwise the reason, up to Windows' own text after "...: "
    } rows[] = {
        {"a call the DLL has", "USER32.dll", false, "CreateWindowExA", ""},
        {"a DLL that is not there", "panelhost_no_such_window_dll.dll", false, "CreateWindowExA",
         "cannot load panelhost_no_such_window_dll.dll: "},
        {"a call the DLL lacks", "USER32.dll", false, "NoSuchWindowCallA", "USER32.dll has no call NoSuchWindowCallA"},
        {"a DLL already loaded is not loaded again", "panelhost_no_such_window_dll.dll", true, "GetTickCount", ""},
    };
    for (const auto& r : rows) {
        HMODULE module = r.loaded ? GetModuleHandleA("kernel32.dll") : nullptr;
        FARPROC call = nullptr;
        std::string problem;
        const bool bound = bind_gui_call(r.dll, module, r.name, call, problem);
        if (!*r.expected) {
            EXPECT_TRUE(bound) << r.label << ": expected bound, saw '" << problem << "'";
            EXPECT_NE(call, nullptr) << r.label;
            continue;
        }
        EXPECT_FALSE(bound) << r.label << ": expected refused";
        const std::string expected = r.expected;
        if (expected.back() == ' ')
            EXPECT_TRUE(problem.rfind(expected, 0) == 0 && problem.size() > expected.size())
                << r.label << ": expected '" << expected << "<the system's reason>', saw '" << problem << "'";
        else
            EXPECT_EQ(problem, expected) << r.label;
    }
}

}  // namespace
