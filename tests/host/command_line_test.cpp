// The command line as panelhost splits it (host/base/command_line.h) against the system's own
// splitter, CommandLineToArgvW, line by line: quoted blanks, backslashes before quotes and
// elsewhere, "" inside and outside quotes, runs of quotes, and the program name's own rule.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "base/command_line.h"
#include "child/child_process.h"
#include "base/wide.h"

namespace {

using panelhost::split_command_line;
using panelhost::to_utf8;

// The system's own split of a line, which the tests take as the truth. A failed call gives an
// empty list, while a split that worked holds at least the program name, so a failure shows as a
// mismatch.
std::vector<std::wstring> system_split(const std::wstring& line)
{
    int count = 0;
    wchar_t** words = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out;
    if (!words) return out;
    for (int i = 0; i < count; ++i) out.push_back(words[i]);
    // The pointer array and the words it points to share one block, so this single call releases
    // them all; the words must have been copied into out first.
    LocalFree(words);
    return out;
}

// Brackets round each word make empty words and blanks at a word's end visible in a failure
// message: the words a and "" come out as {[a], []}.
std::string shown(const std::vector<std::wstring>& words)
{
    std::string s = "{";
    for (std::size_t i = 0; i < words.size(); ++i) s += (i ? ", [" : "[") + to_utf8(words[i]) + "]";
    return s + "}";
}

// No row writes down its expected words: the system's answer is computed at run time, so a new
// case needs only a label and a line. For example, prog a\\"b c" gives prog and a\b c, because the
// two backslashes become one and the quote then opens a quoted stretch.
TEST(CommandLine, SplitAsTheSystemSplitsIt)
{
    const struct {
        const char* label;
        std::wstring line;
    } rows[] = {
        {"plain words", LR"(prog a b c)"},
        {"runs of blanks, tabs, trailing blanks", L"prog  a\t\tb   "},
        {"a tab ends the program name", L"prog\ta"},
        {"quoted blanks", LR"(prog "a b" c)"},
        {"quotes inside a word", LR"(prog a"b c"d e)"},
        {"an empty quoted argument", LR"(prog "" b)"},
        {"an empty quoted argument last", LR"(prog "")"},
        {"an unclosed quote runs to the end", LR"(prog "a b  )"},
        {"backslashes before no quote stay", LR"(prog a\\b\c\\\d \\server\share\)"},
        {"trailing backslashes", LR"(prog a\\ b\)"},
        {"one backslash and a quote: a literal quote", LR"(prog a\"b c)"},
        {"two backslashes and a quote: one backslash, then quoting", LR"(prog a\\"b c")"},
        {"three backslashes and a quote: a backslash and a quote", LR"(prog a\\\"b c)"},
        {"four backslashes before a closing quote", LR"(prog "a\\\\" b)"},
        {"escaped quotes inside quotes", LR"(prog "a \"b\" c" d)"},
        {"a quoted path ending in a backslash", LR"(prog "C:\dir name\\" next)"},
        {"\"\" inside quotes", LR"(prog "a""b c" d)"},
        {"\"\" inside quotes, then a blank", LR"(prog "a"" b" c)"},
        {"\"\" outside quotes", LR"(prog a""b c)"},
        {"three quotes", LR"(prog """a""" b)"},
        {"four quotes", LR"(prog """" b)"},
        {"five quotes and a word", LR"(prog """""x y)"},
        {"six quotes", LR"(prog """""" x)"},
        {"an escaped quote then quotes", LR"(prog \""" a b)"},
        {"quoted program name with blanks", LR"("C:\Program Files\p.exe" a)"},
        {"quoted program name, text straight after", LR"("p q"r s)"},
        {"quoted program name ends at the first quote, backslash or not", LR"("C:\dir\"x y)"},
        {"unclosed quoted program name", LR"("C:\p q)"},
        {"unquoted program name with a quote in it", LR"(p"q r" s)"},
        {"empty quoted program name", LR"("" a)"},
        {"a blank before the program name", LR"( prog a)"},
        {"the program alone", LR"(prog)"},
        {"the program and blanks", L"prog \t "},
        {"non-ASCII words", L"prog \u8A08\u5668 \"\u901F\u5EA6 \u8A08\" \U0001F6E9"},
        {"other control characters are no blanks", L"prog a\nb c\vd e\rf"},
        {"panelhost's own quoting of a child's arguments", LR"("Z:\b\panelhost.exe" "check" "a \"b\"\\" "\\" "" "x\\y")"},
    };
    for (const auto& r : rows) {
        const std::vector<std::wstring> expected = system_split(r.line);
        // No row's line is empty, so the path given here must not turn up among the words; if it
        // did, the comparison with the system's split would fail.
        const std::vector<std::wstring> seen = split_command_line(r.line, L"unused");
        EXPECT_EQ(seen, expected) << r.label << ": expected " << shown(expected) << ", saw " << shown(seen);
    }
}

// For an empty line CommandLineToArgvW returns the running program's path as the one word.
// panelhost's splitter is handed that path by its caller, so the test fetches it first.
TEST(CommandLine, AnEmptyLineIsTheProgramsPath)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    const std::vector<std::wstring> expected = system_split(L"");
    // The returned length n leaves out the terminating zero, so the string holds the path alone
    // and not the rest of the buffer.
    const std::vector<std::wstring> seen = split_command_line(L"", std::wstring(path, n));
    EXPECT_EQ(seen, expected) << "expected " << shown(expected) << ", saw " << shown(seen);
}

// A child's arguments as panelhost quotes them (ChildProcess::command_line) come back whole,
// split by the system and by panelhost's own splitter: blanks, quotes, backslashes before a
// quote and at the end, an empty argument, names beyond ASCII.
TEST(CommandLine, AChildsArgumentsRoundTrip)
{
    const struct {
        const char* label;
        // UTF-8 text, since it is compared with what to_utf8 makes of the split words.
        std::vector<std::string> arguments;
    } rows[] = {
        {"plain words", {"check", "a.gau"}},
        {"blanks", {"values", "my gauges/speed gauge.gau", "--var", "7 = 1"}},
        {"trailing backslash", {"C:\\gauges\\", "C:\\two words\\"}},
        {"quotes", {"say \"hi\"", "\"", "\"\"", "a\"b\"c"}},
        {"backslashes before a quote", {"a\\\"b", "\\\\\"", "end\\\\"}},
        {"an empty argument", {"", "x", ""}},
        {"tabs", {"a\tb", "\t"}},
        {"beyond ASCII", {"計器/速度計.gau", "давление.gau", "ünïcödé \"quoted\" \\"}},
    };
    for (const auto& r : rows) {
        const std::wstring line = panelhost::ChildProcess::command_line(r.arguments);
        const std::vector<std::wstring> system = system_split(line);
        const std::vector<std::wstring> own = split_command_line(line, L"unused");
        // The extra word is the program name in front. The sizes must match before the loop below
        // indexes the words: arguments "", x, "" need four words, and a lost empty argument at the
        // end would leave three.
        ASSERT_EQ(system.size(), r.arguments.size() + 1) << r.label << ": the system split " << to_utf8(line);
        ASSERT_EQ(own.size(), r.arguments.size() + 1) << r.label << ": panelhost split " << to_utf8(line);
        for (std::size_t i = 0; i < r.arguments.size(); ++i) {
            EXPECT_EQ(to_utf8(system[i + 1]), r.arguments[i]) << r.label << ": argument " << i << " as the system splits " << to_utf8(line);
            EXPECT_EQ(to_utf8(own[i + 1]), r.arguments[i]) << r.label << ": argument " << i << " as panelhost splits " << to_utf8(line);
        }
    }
}

}  // namespace
