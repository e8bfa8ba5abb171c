// No panelhost outlives the panelhost that started it: a tree of panelhosts whose deepest one
// is inside a module that hangs or loops (its time limit an hour away) is cut at one of its
// processes with TerminateProcess, from outside, as a test runner's timeout or a user's kill
// ends it; every process of the tree is gone soon after. (Under Wine a process ended from
// outside closes no job, so its children end only because they watch it.)
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "panelhost_runner.h"
#include "process_tree.h"

namespace {

const Placeholders paths = {{"{F}", FIXTURE_DIR}};

// Bounds only a wait for an event that comes at once when things work (a process's end after
// its parent's); never reached then, however loaded the machine.
constexpr DWORD generous_limit_ms = 120000;

// `panelhost ARGS`, or with `self` this test program with ARGS.
std::string command_line(const std::vector<std::string>& args, bool self)
{
    char own[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, own, MAX_PATH);
    std::vector<std::string> expanded;
    for (const std::string& a : args) expanded.push_back(expand_placeholders(a, paths));
    return program_command_line(self ? std::string(own) : PANELHOST_PATH, expanded);
}

// `top` and every panelhost below it (breadth first), and whether one of them has loaded `module`.
std::vector<DWORD> tree_below(DWORD top, const std::wstring& module, bool& loaded)
{
    std::vector<DWORD> tree = {top};
    loaded = false;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        if (i > 0 && loaded_module(tree[i], module)) loaded = true;
        for (DWORD child : panelhost_children(tree[i])) tree.push_back(child);
    }
    return tree;
}

// Not a test of its own: the program that the last row starts and ends, a test program whose
// run_program() is in a check that hangs.
TEST(PanelhostProcessTree, DISABLED_ATestProgramInAHangingCheck)
{
    const ProgramRun r = run_panelhost({"check", "--timeout", "3600", "{F}/bad_callback_hang.gau"}, paths);
    EXPECT_EQ(r.exit_code, 4);
}

struct Row {
    const char* label;
    bool self;  // the args are this test program's, else panelhost's
    std::vector<std::string> args;
    const wchar_t* module;  // loaded by the deepest panelhost of the tree
    std::size_t processes;  // in the tree once that one has loaded it
    std::size_t ended;      // which of them (breadth first: 0 the one started) is ended from outside
};

TEST(PanelhostProcessTree, NoPanelhostOutlivesTheOneThatStartedIt)
{
    const Row rows[] = {
        {"check: its supervised child, in a needle callback that hangs", false,
         {"check", "--timeout", "3600", "{F}/bad_callback_hang.gau"}, L"bad_callback_hang.gau", 2, 0},
        {"values: its supervised child, in an update that loops", false,
         {"values", "--timeout", "3600", "--updates", "3", "{F}/hostile_update_loop.gau"}, L"hostile_update_loop.gau", 2, 0},
        {"check A B: the first module's supervised child, none between", false,
         {"check", "--timeout", "3600", "{F}/bad_callback_hang.gau", "{F}/fixture_gauge.gau"}, L"bad_callback_hang.gau", 2, 0},
        {"check --json: the module's supervised child, none between", false,
         {"check", "--json", "--timeout", "3600", "{F}/hostile_update_loop.gau"}, L"hostile_update_loop.gau", 2, 0},
        {"check A B: the first module's child ended from outside, the user's panelhost goes on to the second and ends", false,
         {"check", "--timeout", "3600", "{F}/bad_callback_hang.gau", "{F}/fixture_gauge.gau"}, L"bad_callback_hang.gau", 2, 1},
        {"a test program ended (as by CTest's timeout): its panelhost and that one's child", true,
         {"--gtest_also_run_disabled_tests", "--gtest_filter=PanelhostProcessTree.DISABLED_ATestProgramInAHangingCheck"},
         L"bad_callback_hang.gau", 3, 0},
    };
    for (const Row& row : rows) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE null = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
        // This program ended from outside leaves no row's tree behind.
        const StartedProgram p(command_line(row.args, row.self), null, null, null);
        CloseHandle(null);
        ASSERT_TRUE(p.started()) << row.label;

        // The event: the deepest panelhost has loaded the module (it then stays in its code).
        std::vector<DWORD> tree;
        bool loaded = false;
        while (WaitForSingleObject(p.process(), 0) == WAIT_TIMEOUT) {
            tree = tree_below(p.id(), row.module, loaded);
            if (loaded) break;
            Sleep(10);
        }
        EXPECT_TRUE(loaded) << row.label << ": the run ended before its module was loaded";
        EXPECT_EQ(tree.size(), row.processes) << row.label << ": processes in the tree";
        std::vector<HANDLE> handles;
        for (DWORD id : tree)
            if (HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id)) handles.push_back(h);
        if (row.ended < handles.size()) TerminateProcess(handles[row.ended], 1);

        const DWORD waited = handles.empty() ? WAIT_OBJECT_0
                                             : WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE,
                                                                      generous_limit_ms);
        std::string alive;
        for (std::size_t i = 0; i < handles.size(); ++i)
            if (WaitForSingleObject(handles[i], 0) == WAIT_TIMEOUT) {
                alive += ' ';  // built by appending: GCC 12 warns falsely about `"literal" + std::string&&`
                alive += std::to_string(i) + " (pid " + std::to_string(tree[i]) + ")";
                TerminateProcess(handles[i], 99);  // none outlives the row
            }
        EXPECT_EQ(waited, WAIT_OBJECT_0) << row.label << ": after process " << row.ended << " of " << tree.size()
                                          << " was ended, still running " << generous_limit_ms / 1000 << " s later:" << alive;
        for (HANDLE h : handles) CloseHandle(h);
    }
}

}  // namespace
