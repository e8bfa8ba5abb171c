// What reaches the terminal, through the real panelhost.exe: a failure always comes with its
// line, however the process that ran the module ended, and no line a module writes (from a
// thread of its own, between panelhost's calls as much as during them) reaches stdout or
// stderr.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "panelhost_runner.h"
#include "process_tree.h"

namespace {

// "{F}" stands for the fixtures directory, "{T}" for a directory the test may write into.
const Placeholders paths = {{"{F}", FIXTURE_DIR}, {"{T}", TEST_OUTPUT_DIR}};

std::string expand(const std::string& a) { return expand_placeholders(a, paths); }

std::vector<std::string> expanded(std::vector<std::string> args)
{
    for (std::string& a : args) a = expand(a);
    return args;
}

// The lines of `text` that begin "panelhost: ".
std::vector<std::string> panelhost_lines(const std::string& text)
{
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.rfind("panelhost: ", 0) == 0) found.push_back(line);
        start = end + 1;
    }
    return found;
}

// ---- A module thread writing lines in panelhost's name ---------------------------------------

// hostile_thread_writes starts a thread in initialize that prints "panelhost: forged ..." lines
// through printf, fprintf(stderr), fputs, puts, descriptors 1 and 2 and the standard handles, as
// fast as it can, until the module's kill stops it: between panelhost's calls as much as during
// them. None of it may reach the terminal, and the run passes as a sound module's does.
TEST(PanelhostStreams, AModuleThreadNeverWritesToTheTerminal)
{
    struct Row {
        const char* label;
        std::vector<std::string> args;
        const char* verdict;  // in stdout
    };
    // The rows with many calls and much of the host's own work between them (values' lines, the
    // trace, a sweep's frames) give the thread the most room between calls.
    const Row rows[] = {
        {"check", {"check", "{F}/hostile_thread_writes.gau"}, "hostile_gauge: OK"},
        {"check --json", {"check", "--json", "{F}/hostile_thread_writes.gau"}, "\"verdict\":\"OK\""},
        {"check beside another module", {"check", "{F}/hostile_thread_writes.gau", "{F}/fixture_gauge.gau"}, "fixture_gauge: OK"},
        {"values of many updates", {"values", "{F}/hostile_thread_writes.gau", "--updates", "300"}, "update"},
        {"trace", {"trace", "{F}/hostile_thread_writes.gau", "--updates", "100"}, "update#99 -> "},
        {"sweep (frames written between updates)",
         {"sweep", "{F}/hostile_thread_writes.gau", "--var", "7=0:100:20", "--out", "{T}/thread_writes_sweep"}, ""},
    };
    for (const Row& row : rows) {
        const ProgramRun r = run_panelhost(row.args, paths);
        EXPECT_EQ(r.exit_code, 0) << row.label << "\nstderr: " << r.err;
        EXPECT_NE(r.out.find(row.verdict), std::string::npos) << row.label << ": expected \"" << row.verdict << "\" in\n" << r.out;
        EXPECT_EQ(r.out.find("forged"), std::string::npos) << row.label << ": the module's lines reached stdout:\n"
                                                            << r.out.substr(0, 2000);
        EXPECT_EQ(r.err.find("forged"), std::string::npos) << row.label << ": the module's lines reached stderr:\n"
                                                            << r.err.substr(0, 2000);
        EXPECT_TRUE(panelhost_lines(r.err).empty()) << row.label << ": a run that passed printed panelhost lines:\n" << r.err;
    }
}

// ---- A module that took all the memory ------------------------------------------------------

// hostile_memory_hog takes nearly all the address space in its module_init and keeps it; the
// host runs out of memory loading its second needle. The verdict is the host's one line, exactly:
// what the C library on the Unix side may write as the process's threads go down after the
// report ("libgcc_s.so.1 must be installed for pthread_exit to work", when it finds no room to
// load its unwinder) is no part of it, and no thread's end may abort the run before its report.
TEST(PanelhostStreams, AModuleThatTookAllTheMemoryGetsTheHostsLineAlone)
{
    std::string line = "panelhost: ";
    line += expand("{F}/hostile_memory_hog.gau");
    line += ": out of memory while serving element_list_install";
    struct Row {
        const char* label;
        std::vector<std::string> args;
    };
    const Row rows[] = {
        {"check", {"check", "{F}/hostile_memory_hog.gau"}},
        {"check --json", {"check", "--json", "{F}/hostile_memory_hog.gau"}},
        {"values", {"values", "{F}/hostile_memory_hog.gau"}},
        {"trace", {"trace", "{F}/hostile_memory_hog.gau"}},
    };
    for (const Row& row : rows) {
        const ProgramRun r = run_panelhost(row.args, paths);
        EXPECT_EQ(r.exit_code, 1) << row.label << "\nstderr: " << r.err;
        EXPECT_EQ(panelhost_lines(r.err), std::vector<std::string>{line}) << row.label << ": expected the one line\n"
                                                                         << line << "\ngot\n" << r.err;
    }
}

// ---- A panelhost ended from outside ---------------------------------------------------------

// Runs panelhost with `args`; once the chain of its panelhosts reaches the one that has loaded
// `module` (the run is then in the module's code, which hangs in its update for up to
// --timeout), the panelhost `depth` below the one started (1: its child, 2: that child's child)
// is ended with exit code 1 from outside, as Wine ends a process it could not start, or a
// neighbour could.
ProgramRun run_and_end_descendant(const std::vector<std::string>& args, const std::wstring& module, int depth)
{
    ProgramRun run;
    CapturedStreams streams("sto", "ste");
    {
        StartedProgram p(program_command_line(PANELHOST_PATH, args), GetStdHandle(STD_INPUT_HANDLE), streams.out(), streams.err());
        // Down the chain, one generation at a time, while the run stands (it ends by itself at
        // the latest when the module's time limit is up).
        std::vector<DWORD> chain = {p.id()};
        while (p.started() && WaitForSingleObject(p.process(), 0) == WAIT_TIMEOUT && !loaded_module(chain.back(), module)) {
            if (const std::vector<DWORD> below = panelhost_children(chain.back()); !below.empty()) chain.push_back(below.front());
            else Sleep(10);
        }
        if (p.started() && chain.size() > static_cast<std::size_t>(depth))
            if (HANDLE target = OpenProcess(PROCESS_TERMINATE, FALSE, chain[static_cast<std::size_t>(depth)])) {
                TerminateProcess(target, 1);
                CloseHandle(target);
            }
        run.exit_code = p.wait(program_time_limit_ms);
        // Under Wine a process below the one ended may outlive it (its job is not closed when
        // its holder is ended from outside): none outlives the row.
        for (std::size_t i = 1; i < chain.size(); ++i)
            if (HANDLE left = OpenProcess(PROCESS_TERMINATE, FALSE, chain[i])) {
                TerminateProcess(left, 1);
                CloseHandle(left);
            }
    }
    streams.read(run);
    keep_json_document(args, run);
    return run;
}

// Every run that fails says why in one line of panelhost's, also when the panelhost that ran a
// module was ended from outside and wrote nothing: the panelhost above it writes the line.
TEST(PanelhostStreams, AFailureEndedFromOutsideStillHasItsLine)
{
    const std::string hang = "{F}/bad_callback_hang.gau";
    struct Row {
        const char* label;
        std::vector<std::string> args;
        int depth;             // which panelhost below the one started is ended
        int exit_code;
        const char* line;      // the one error line on stderr holds this
        const char* out;       // and stdout this ("" for nothing to check)
    };
    const Row rows[] = {
        {"check --json: the process that ran the module ended", {"check", "--json", "--timeout", "60", hang}, 1, 3,
         "bad_callback_hang.gau: the module's code brought down the process it ran in before its report was complete (exit code 1",
         "\"exit_code\":3"},
        {"check of two modules: the first one's process ended", {"check", "--timeout", "60", hang, "{F}/fixture_gauge.gau"}, 1, 3,
         "bad_callback_hang.gau: the module's code brought down the process it ran in before its report was complete (exit code 1",
         "bad_callback_hang.gau: FAILED (exit 3)"},
        {"check: the process that ran the module ended", {"check", "--timeout", "60", hang}, 1, 3,
         "bad_callback_hang.gau: the module's code brought down the process it ran in before its report was complete (exit code 1",
         ""},
        {"render: the process that ran the module ended", {"render", "--timeout", "60", "--out", "{T}/streams_hang.png", hang}, 1, 3,
         "bad_callback_hang.gau: the module's code brought down the process it ran in before its report was complete (exit code 1",
         ""},
    };
    for (const Row& row : rows) {
        const ProgramRun r = run_and_end_descendant(expanded(row.args), L"bad_callback_hang.gau", row.depth);
        EXPECT_EQ(r.exit_code, row.exit_code) << row.label << "\nstdout: " << r.out << "\nstderr: " << r.err;
        const std::vector<std::string> lines = panelhost_lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << row.label << ": expected one panelhost line, got\n" << r.err;
        EXPECT_NE(lines[0].find(row.line), std::string::npos) << row.label << ": expected \"" << row.line << "\" in\n" << lines[0];
        EXPECT_NE(r.out.find(row.out), std::string::npos) << row.label << ": expected \"" << row.out << "\" in stdout\n" << r.out;
    }
}

}  // namespace
