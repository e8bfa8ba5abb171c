// command_line.h - a Windows command line split into its arguments, by the rules the system's
// own splitter (CommandLineToArgvW) follows, without the shell DLL that holds it.
//
//   split_command_line(L"prog.exe \"a b\" c\\\\\\\"d")   ->  {L"prog.exe", L"a b", L"c\\\"d"}
//
// The rules:
// - The program's name (the first argument) ends at the first space or tab; if it begins with
//   a double quote, it is everything up to the next double quote (no backslash is special in
//   it), and the next argument starts right after that quote, space or not.
// - The other arguments are separated by runs of spaces and tabs outside double quotes.
// - 2n backslashes before a double quote are n backslashes, and the quote opens or closes a
//   quoted part (which keeps spaces); 2n+1 backslashes before a quote are n backslashes and a
//   literal quote. Backslashes before anything else are themselves.
// - Inside a quoted part, two double quotes are one literal quote, and they end the quoted part.
// - An empty command line gives the program's own path (the caller's `program_path`).
// Nothing is refused: every string splits into arguments.
#pragma once

#include <string>
#include <vector>

namespace panelhost {

std::vector<std::wstring> split_command_line(const std::wstring& line, const std::wstring& program_path);

}  // namespace panelhost
