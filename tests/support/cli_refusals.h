// cli_refusals.h - a table of commands panelhost must refuse, run through the real panelhost.exe:
// each row's exit code, and its message inside the one "panelhost: " line on stderr, with
// nothing on stdout.
//
//   const std::vector<Refusal> rows = {{"no output", {"render", "{R3}"}, 2, "render needs --out"}};
//   expect_refusals(rows, placeholders);
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panelhost_runner.h"

struct Refusal {
    const char* label;
    std::vector<std::string> args;
    int exit_code;
    const char* message;  // a piece of the error line
};

#ifdef PANELHOST_PATH
inline void expect_refusals(const std::vector<Refusal>& rows, const Placeholders& table = {})
{
    for (const Refusal& c : rows) {
        const ProgramRun r = run_panelhost(c.args, table);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.label << ": expected exit " << c.exit_code << "\nstderr: " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.label << ": expected \"" << c.message << "\"\nstderr: " << r.err;
        // One line, a usage error too.
        EXPECT_EQ(count_lines(r.err), 1) << c.label << ": expected one line, seen:\n" << r.err;
        EXPECT_EQ(r.err.rfind("panelhost: ", 0), 0u) << c.label << ": expected the line to open with 'panelhost: ', seen " << r.err;
        EXPECT_EQ(r.out, "") << c.label << ": expected nothing on stdout";
    }
}
#endif
