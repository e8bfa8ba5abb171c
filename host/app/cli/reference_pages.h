// reference_pages.h - the whole command reference, written from the command and option tables
// the parser uses (app/cli/option_table.h), so that the pages cannot drift from the program.
//
//   panelhost help --markdown   docs/panelhost.md: every command, every option, the exit codes
//   panelhost help --man        docs/panelhost.1: the same as a manual page (man macros)
//
// Both read only each row's name, synopsis, descriptions, value and help, and each option's
// commands. Both are plain text on stdout, the same bytes on every run: the build keeps copies in
// docs/ and a test holds them to what the program writes.
#pragma once

namespace panelhost {

enum class ReferencePage { markdown, man };

void print_reference_page(ReferencePage page);

}  // namespace panelhost
