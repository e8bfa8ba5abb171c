// command_line.cpp - a command line split by the system splitter's rules (command_line.h).
#include "base/command_line.h"

namespace panelhost {

namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> split_command_line(const std::wstring& line, const std::wstring& program_path)
{
    if (line.empty()) return {program_path};
    std::vector<std::wstring> out;
    const std::size_t n = line.size();
    std::size_t i = 0;

    // The program's name: no escapes, quoted up to the next quote, or up to a blank.
    std::wstring program;
    if (line[0] == L'"') {
        for (i = 1; i < n && line[i] != L'"'; ++i) program += line[i];
        if (i < n) ++i;  // the closing quote
    } else {
        for (; i < n && !is_blank(line[i]); ++i) program += line[i];
    }
    out.push_back(program);

    for (;;) {
        while (i < n && is_blank(line[i])) ++i;
        if (i == n) break;
        std::wstring word;
        bool quoted = false;
        while (i < n && (quoted || !is_blank(line[i]))) {
            if (line[i] == L'\\') {
                std::size_t backslashes = 0;
                while (i < n && line[i] == L'\\') ++backslashes, ++i;
                if (i < n && line[i] == L'"') {
                    word.append(backslashes / 2, L'\\');
                    if (backslashes % 2 == 0) continue;  // the quote is a quote: handled below
                    word += L'"';                        // an escaped quote
                    ++i;
                } else {
                    word.append(backslashes, L'\\');
                }
            } else if (line[i] == L'"') {
                ++i;
                if (!quoted) {
                    quoted = true;
                } else if (i < n && line[i] == L'"') {
                    word += L'"';  // "" inside quotes: one quote, and the quoted part ends
                    quoted = false;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                word += line[i++];
            }
        }
        out.push_back(word);
    }
    return out;
}

}  // namespace panelhost
