// reference_pages.cpp - the command reference as Markdown and as a manual page, from the tables.
#include "app/cli/reference_pages.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/option_table.h"
#include "base/text.h"

#ifndef PANELHOST_VERSION
#define PANELHOST_VERSION "unknown"
#endif

namespace panelhost {
namespace {

// The manual page's date: the release's, the date every file of the release zip carries, so that
// the page is the same bytes on every run.
constexpr const char* page_date = "2026-01-01";

constexpr const char* options_lead = "Each option with the commands that take it; any other command refuses it (exit 2).";
constexpr const char* one_line = "a substitute panel host for gauge modules: check, draw and watch them";

// What the pages say before the commands (the tables hold each command's and option's own text).
const char* const introduction[] = {
    "panelhost loads a gauge module (a 32-bit Windows .gau file) through the Windows loader, validates "
    "every record it can reach, drives its lifecycle as a panel does and reports, draws or shows it. It runs "
    "on Windows, and under Wine on Linux.",
    "Every command that takes a module takes a panel file instead (a name ending in .json: several modules "
    "on one background, docs/panel-file.md). The module runs in a child panelhost under a watchdog: a module "
    "that faults, hangs or breaks the interface ends the run with one line, panelhost: FILE: what is wrong, "
    "and its exit code.",
};

// A help text as paragraphs: its lines joined with single spaces. A blank line ends a paragraph,
// and a line of one word ending in ':' ("keys:") is a heading of its own.
std::vector<std::string> paragraphs(const std::string& text)
{
    std::vector<std::string> out;
    std::string current;
    auto finish = [&] {
        if (!current.empty()) out.push_back(current);
        current.clear();
    };
    for (const std::string& raw : split(text, '\n')) {
        const std::string line = trim(raw);
        if (line.empty()) {
            finish();
            continue;
        }
        if (line.back() == ':' && line.find(' ') == std::string::npos) {
            finish();
            out.push_back(line);
            continue;
        }
        if (!current.empty()) current += ' ';
        current += line;
    }
    finish();
    return out;
}

std::string joined(const std::string& text)
{
    std::string all;
    for (const std::string& p : paragraphs(text)) all += (all.empty() ? "" : " ") + p;
    return all;
}

bool heading(const std::string& paragraph) { return paragraph.back() == ':' && paragraph.find(' ') == std::string::npos; }

// The commands an option belongs to, by name, in the table's order ("check, trace, values").
std::string commands_of(const OptionInfo& o)
{
    std::string names;
    const auto commands = command_rows();
    for (std::size_t i = 0; i < commands.size(); ++i)
        if (o.commands & (1u << i)) names += (names.empty() ? "" : ", ") + std::string(commands[i].name);
    return names;
}

std::vector<const OptionInfo*> options_of(std::size_t command)
{
    std::vector<const OptionInfo*> list;
    for (const OptionInfo& o : option_rows())
        if (o.commands & (1u << command)) list.push_back(&o);
    return list;
}

// The exit codes' help ("exit codes: 0 success; 1 ...") as pairs of code and meaning.
std::vector<std::pair<std::string, std::string>> exit_codes()
{
    std::string text = joined(exit_code_help());
    const std::string lead = "exit codes: ";
    if (text.rfind(lead, 0) == 0) text.erase(0, lead.size());
    std::vector<std::pair<std::string, std::string>> codes;
    for (const std::string& item : split(text, ';')) {
        const std::string t = trim(item);
        const std::size_t space = t.find(' ');
        if (space != std::string::npos) codes.emplace_back(t.substr(0, space), t.substr(space + 1));
    }
    return codes;
}

std::string option_head(const OptionInfo& o) { return std::string(o.name) + (o.value ? std::string(" ") + o.value : ""); }

// ---- Markdown ----

// A table cell: its bars escaped.
std::string cell(const std::string& text)
{
    std::string out;
    for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out;
}

std::string markdown_page()
{
    std::string m = "# panelhost: the command reference\n\n";
    m += "<!-- Written by `panelhost help --markdown` from the option table its parser uses;\n"
         "     `make reference` writes it again, and the suite fails while it differs. -->\n\n";
    m += format("panelhost %s, %s.\n\n", PANELHOST_VERSION, one_line);
    m += "```\npanelhost COMMAND MODULE [options]\npanelhost help [COMMAND]\npanelhost help --markdown|--man\n"
         "panelhost --version\n```\n\n";
    for (const char* p : introduction) m += std::string(p) + "\n\n";
    m += "The same text is the manual page `panelhost.1` (`man ./panelhost.1`) and, a command at a time,\n"
         "`panelhost help COMMAND`.\n\n";
    m += "## Commands\n\n| Command | What it does |\n|---|---|\n";
    for (const CommandInfo& c : command_rows()) m += format("| [`%s`](#%s) | %s |\n", c.name, c.name, cell(c.summary).c_str());
    const auto commands = command_rows();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const CommandInfo& c = commands[i];
        m += format("\n### %s\n\n```\npanelhost %s %s\n```\n\n", c.name, c.name, c.synopsis);
        for (const std::string& p : paragraphs(std::string(c.description) + "\n\n" + c.after))
            m += heading(p) ? "**" + p + "**\n\n" : p + "\n\n";
        m += "| Option | What it does |\n|---|---|\n";
        for (const OptionInfo* o : options_of(i))
            m += format("| `%s` | %s |\n", cell(option_head(*o)).c_str(), cell(joined(o->help)).c_str());
    }
    m += format("\n## Options by name\n\n%s\n\n| Option | Commands |\n|---|---|\n", options_lead);
    for (const OptionInfo& o : option_rows()) m += format("| `%s` | %s |\n", o.name, commands_of(o).c_str());
    m += "\n## Exit codes\n\n| Code | Meaning |\n|---|---|\n";
    for (const auto& [code, meaning] : exit_codes()) m += format("| %s | %s |\n", code.c_str(), cell(meaning).c_str());
    return m;
}

// ---- man ----

// Text for roff: backslashes and minus signs spelled as roff spells them, and text that would
// begin a line with a control character guarded.
std::string roff_word(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// A paragraph as lines of roff, broken between words so that each source line stays under 80
// bytes (a word longer than that gets a line of its own). Each word is guarded as a line's start
// (a zero-width \& before a leading '.' or quote: invisible within a line).
std::string roff(const std::string& text)
{
    constexpr std::size_t width = 78;
    std::string out, line;
    for (const std::string& word : split(text, ' ')) {
        if (word.empty()) continue;
        const std::string w = roff_word(word);
        if (!line.empty() && line.size() + 1 + w.size() > width) {
            out += line + "\n";
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += w;
    }
    out += line;
    return out;
}

std::string man_page()
{
    std::string m = ".\\\" Written by `panelhost help --man` from the option table its parser uses.\n";
    m += format(".TH PANELHOST 1 %s \"panelhost %s\" \"User Commands\"\n", page_date, PANELHOST_VERSION);
    m += ".nh\n";  // option names are not to be hyphenated
    m += ".SH NAME\npanelhost \\-\n" + roff(one_line) + "\n";
    m += ".SH SYNOPSIS\n";
    for (const CommandInfo& c : command_rows()) m += format(".B panelhost %s\n%s\n.br\n", c.name, roff(c.synopsis).c_str());
    m += ".B panelhost help\n[COMMAND | \\-\\-markdown | \\-\\-man]\n.br\n.B panelhost \\-\\-version\n";
    m += ".SH DESCRIPTION\n";
    for (std::size_t i = 0; i < std::size(introduction); ++i) m += (i ? ".PP\n" : "") + roff(introduction[i]) + "\n";
    m += ".SH COMMANDS\n";
    const auto commands = command_rows();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const CommandInfo& c = commands[i];
        m += format(".SS %s\n.B panelhost %s\n%s\n", c.name, c.name, roff(c.synopsis).c_str());
        for (const std::string& p : paragraphs(std::string(c.description) + "\n\n" + c.after))
            m += heading(p) ? ".PP\n.I " + roff(p) + "\n.br\n" : ".PP\n" + roff(p) + "\n";
        std::string names;
        for (const OptionInfo* o : options_of(i)) names += (names.empty() ? "" : ", ") + std::string(o->name);
        m += ".PP\nOptions: " + roff(names) + ".\n";
    }
    m += ".SH OPTIONS\n" + roff(options_lead) + "\n";
    for (const OptionInfo& o : option_rows()) {
        m += format(".TP\n.B %s\n", roff(o.name).c_str());
        if (o.value) m += format(".I %s\n", roff(o.value).c_str());
        m += roff(joined(o.help) + " (" + commands_of(o) + ")") + "\n";
    }
    m += ".SH EXIT STATUS\n";
    for (const auto& [code, meaning] : exit_codes()) m += format(".TP\n.B %s\n%s\n", code.c_str(), roff(meaning).c_str());
    m += ".SH SEE ALSO\n";
    m += roff("The user's guide, README.md, and the pages in docs/: the JSON documents (docs/json.md and "
              "docs/schema/), the panel file (docs/panel-file.md), writing a gauge and testing it.") +
         "\n";
    return m;
}

}  // namespace

void print_reference_page(ReferencePage page)
{
    const std::string text = page == ReferencePage::man ? man_page() : markdown_page();
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace panelhost
