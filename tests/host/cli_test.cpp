// panelhost as a gauge developer runs it: the real panelhost.exe on the fixture modules, each
// case checked for its exit code and for the one line that says what is wrong.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "panelhost_runner.h"
#include "table_shard.h"

namespace {

using Result = ProgramRun;

// "{F}" in an argument stands for the fixtures directory, "{D}" for this directory's test data
// and "{T}" for a directory the tests may write into.
const Placeholders places = {{"{F}", FIXTURE_DIR}, {"{D}", TEST_DATA_DIR}, {"{T}", TEST_OUTPUT_DIR}};

// Every path in this test goes through here at least once, and some go through twice: exists() and
// panelhost() expand again what a test has already expanded. Callers therefore count on text that
// holds none of the three placeholders coming back unchanged.
std::string expand(const std::string& a) { return expand_placeholders(a, places); }

// Runs panelhost with `args` (placeholders expanded); with `stdout_file` its standard output
// goes there.
Result panelhost(std::vector<std::string> args, const std::string& stdout_file = "")
{
    // The arguments are a copy taken by value, so the caller's table row keeps its placeholders
    // and can be run again or compared as written. Each argument is expanded, option values
    // included, so "{T}/x.png" after --out needs no handling of its own.
    for (std::string& a : args) a = expand(a);
    // An empty stdout_file is handed on as it is and means that no file was asked for; a name is
    // expanded first. The time limit keeps a panelhost that hangs from holding up the whole test
    // run.
    return run_program(PANELHOST_PATH, args, program_time_limit_ms, stdout_file.empty() ? "" : expand(stdout_file));
}

// Control characters other than line ends and tabs, or an escape sequence, in the output: what
// a module's or a user's text must never bring to the terminal.
bool has_raw_control(const std::string& s)
{
    // The bytes must be read as unsigned. The output holds UTF-8 names, whose bytes lie above
    // 0x7F: 0xE8 read as a signed char is -24, which is below 0x20, and a plain Japanese file name
    // would count as a control character.
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return true;
    // Reached when no byte matched, so empty output counts as free of control characters. An
    // escape sequence needs no search of its own: it opens with 0x1B, which is below 0x20 and was
    // caught in the loop.
    return false;
}

// Asks for the attributes of the name instead of opening it, so a folder counts as existing just
// as a file does, and a file that another program holds open can still be asked about. Any failure
// of the query reads as "does not exist".
bool exists(const std::string& path) { return GetFileAttributesW(utf8_to_wide(expand(path)).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Gives the non-empty lines of a text without their line ends. Blank lines are dropped, and so is
// text after the last line end: "a\n\nb\nc" gives "a" and "b". A caller may therefore take back()
// of any line it gets.
std::vector<std::string> split_lines(const std::string& s)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    // The step to end + 1 passes over the line end just found, so each search starts at a new
    // line. Where two line ends touch, end equals at and nothing is added.
    for (std::size_t end; (end = s.find('\n', at)) != std::string::npos; at = end + 1)
        if (end > at) out.push_back(s.substr(at, end - at));
    return out;
}

// Counts line ends, not pieces of text, so a last line without its line end is not counted: "a\nb"
// gives 1. The checks for exactly one line use this to ask for the line end as well, since a
// message without it counts as 0 lines.
int lines(const std::string& s)
{
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

// One run of panelhost and what it must give. The arguments keep their placeholders until
// panelhost() expands them, but the message is compared as it stands, so it must not contain
// "{F}", "{D}" or "{T}"; a message about a path names just the end of it.
struct Case {
    const char* label;
    std::vector<std::string> args;
    int exit_code;
    // The text is searched for byte by byte, so escapes count: "\\n" in a message is a backslash
    // and an n that panelhost must print, while "\n" is a real line end in its output. Messages
    // stop before a part that varies between runs, as in "faulted at 0x".
    const char* message;  // a substring of stderr (or of stdout when the run succeeds)
};

// "7=0,1,2,...": a sheet's --var of `n` values.
std::string sheet_of(int n)
{
    // The result for 3 is "7=0,1,2": the token, then the numbers from 0 to n - 1. With 300 values
    // it goes past the 64 that a sheet takes, and the row that uses it expects the refusal to
    // repeat the first 16 values, 0 to 15, and then "...".
    std::string s = "7=";
    for (int i = 0; i < n; ++i) {
        // The comma goes before each value but the first, so the list has none at its end and no
        // empty value for the parser to trip over.
        if (i) s += ',';
        s += std::to_string(i);  // appended: GCC 12 warns falsely about "literal" + std::string&&
    }
    return s;
}

// The table behind two tests: one runs each row as written, the other takes its plain check rows
// and puts the same file to other commands. A row's place in the table is its number for
// row_in_shard, so both tests must walk the whole table and count skipped rows too. Sound modules
// and successful commands are in it as well, with exit code 0, so that a panelhost that refuses
// everything cannot pass.
std::vector<Case> bad_input_cases()
{
    // How the rows use the exit codes: 1 for a file or module that is refused, a module that
    // breaks the host's rules, or output that cannot be written; 2 for a command line that is not
    // accepted, a token the module does not read included; 3 for module code that faults or brings
    // down its process; 4 for module code that runs past --timeout. Several rows may run the same
    // module to look for different parts of one line, as the stack overflow rows do.
    return {
        // Files that are no gauge module at all.
        {"missing file", {"check", "{F}/no_such_module.gau"}, 1, "no_such_module.gau: cannot open"},
        {"text file", {"check", "{F}/not_a_dll.gau"}, 1, "not_a_dll.gau: not a Windows module (no MZ header)"},
        {"executable, not a DLL", {"check", "{F}/bad_not_dll.gau"}, 1, "bad_not_dll.gau: not a DLL (the image is an executable)"},
        {"64-bit machine", {"check", "{F}/bad_machine.gau"}, 1, "not a 32-bit x86 module (machine 0x8664"},
        {"import not exported", {"check", "{F}/bad_import.gau"}, 1,
         "bad_import.gau: imports EnterCriticalSectioX from KERNEL32.dll, which does not export it"},
        // Exports, Linkage, ImportTable, header.
        {"no ImportTable", {"check", "{F}/bad_no_import_table.gau"}, 1, "does not export ImportTable"},
        {"ImportTable entry id", {"check", "{F}/bad_import_id.gau"}, 1, "bad_import_id.gau: ImportTable entry id 0x0E, expected 0x0F"},
        {"ImportTable of two entries", {"check", "{F}/bad_import_two_entries.gau"}, 1,
         "bad_import_two_entries.gau: ImportTable has more than one entry before its end entry"},
        {"ImportTable pointer set as built", {"check", "{F}/bad_import_set.gau"}, 1,
         "bad_import_set.gau: ImportTable services pointer is not null as built"},
        {"ImportTable read-only", {"check", "{F}/bad_import_read_only.gau"}, 1,
         "bad_import_read_only.gau: ImportTable lies in a read-only section; the host must write it"},
        {"ImportTable in code", {"check", "{F}/bad_import_in_code.gau"}, 1, "bad_import_in_code.gau: ImportTable is code, not a data record"},
        {"linkage id", {"check", "{F}/bad_linkage_id.gau"}, 1, "Linkage module id 0x14, expected 0x13"},
        {"two headers", {"check", "{F}/bad_two_headers.gau"}, 1, "Linkage lists more than one gauge header"},
        {"header version", {"check", "{F}/bad_header_version.gau"}, 1, "gauge header version 611, expected 610"},
        {"null name", {"check", "{F}/bad_null_name.gau"}, 1, "gauge header name is null"},
        {"routine in data", {"check", "{F}/bad_routine_in_data.gau"}, 1, "gauge header update routine at RVA 0x"},
        // The element tree.
        {"null callback", {"check", "{F}/bad_null_callback.gau"}, 1, "elem1 update_callback is null"},
        {"scale outside", {"check", "{F}/bad_scale_outside.gau"}, 1, "elem1 scale table points outside the module"},
        {"cycle", {"check", "{F}/bad_cycle.gau"}, 1, "element tree has a cycle: elem1 next_element[0] leads back to elem0"},
        {"element twice", {"check", "{F}/bad_shared_element.gau"}, 1, "element tree reaches elem1 twice (again at elem0 next_element[1])"},
        {"deep tree", {"check", "{F}/bad_deep_tree.gau"}, 1, "element tree deeper than 32 levels"},
        {"scale empty", {"check", "{F}/bad_scale_empty.gau"}, 1, "elem1 scale table is empty"},
        {"scale long", {"check", "{F}/bad_scale_long.gau"}, 1, "elem1 scale table has 5000 entries, more than 1024"},
        {"scale not rising", {"check", "{F}/bad_scale_not_rising.gau"}, 1, "not in rising value: entry 2 (40) after 50"},
        {"failures unended", {"check", "{F}/bad_failures_unended.gau"}, 1, "elem1 failure list is not ended within 64 records"},
        {"unknown element type", {"check", "{F}/bad_element_type.gau"}, 1, "elem1 has element type 5, expected 0"},
        {"read-only needle", {"check", "{F}/bad_read_only_needle.gau"}, 1, "elem1 (needle) lies in a read-only section"},
        // Bitmaps.
        {"missing bitmap", {"check", "{F}/bad_missing_bitmap.gau"}, 1, "elem1: bitmap 0x2001: no such RT_BITMAP resource"},
        {"bitmap header size", {"check", "{F}/bad_bitmap_header_size.gau"}, 1, "bitmap 0x2000: header size 108, expected 40"},
        {"bitmap depth", {"check", "{F}/bad_bitmap_depth.gau"}, 1, "bitmap 0x2000: 4 bits per pixel, expected 8"},
        {"bitmap compression", {"check", "{F}/bad_bitmap_compression.gau"}, 1, "bitmap 0x2000: compression 1, expected none"},
        {"bitmap truncated", {"check", "{F}/bad_bitmap_truncated.gau"}, 1, "bitmap 0x2000: data truncated, 1324 bytes"},
        {"bitmap palette 0", {"check", "{F}/bad_bitmap_palette0.gau"}, 1, "palette entry 0 is (255,0,255), not black"},
        // Module code that misbehaves while it runs.
        {"callback faults", {"check", "{F}/bad_callback_fault.gau"}, 3, "update_callback of elem1 faulted at 0x"},
        {"fault names the access", {"trace", "{F}/bad_callback_fault.gau"}, 3, "(access violation writing 0x"},
        {"fault gives the offset", {"trace", "{F}/bad_callback_fault.gau"}, 3, ") in the module at RVA 0x"},
        {"callback hangs", {"check", "{F}/bad_callback_hang.gau", "--timeout", "0.3"}, 4,
         "update#0 did not return within 0.3 s (watchdog; in update_callback of elem1)"},
        // Late is late however it ends: a callback that returns after 480 ms, 1.6 times the limit.
        {"callback returns late", {"check", "{F}/late_callback.gau", "--timeout", "0.3"}, 4,
         "late_callback.gau: update#0 did not return within 0.3 s (watchdog; in update_callback of elem1)"},
        {"unknown service entry", {"check", "{F}/bad_unused_service.gau"}, 1,
         "module called panel service entry 50, which this host does not offer (called from update_callback of elem1)"},
        {"re-entered update", {"check", "{F}/bad_reentrant.gau"}, 1,
         "element_list_update called while element_list_update is running (called from update_callback of elem1)"},
        {"foreign variable", {"check", "{F}/bad_foreign_variable.gau"}, 1, "lookup_var called with foreign 0x00000100"},
        {"lifecycle routine faults", {"check", "{F}/bad_query_fault.gau"}, 3, "query faulted at 0x"},
        {"entry routine faults while loading", {"check", "{F}/bad_dllmain_fault.gau"}, 3, "DllMain (load) faulted at 0x"},
        {"TLS callback faults while loading", {"check", "{F}/bad_tls_load_fault.gau"}, 3, "TLS callback (load) faulted at 0x"},
        {"TLS callback faults while unloading", {"check", "{F}/bad_tls_unload_fault.gau"}, 3, "TLS callback (unload) faulted at 0x"},
        {"TLS callback fault, drawn", {"render", "{F}/bad_tls_load_fault.gau", "--out", "{T}/tls.png"}, 3, "TLS callback (load) faulted at 0x"},
        {"callback overflows the stack", {"check", "{F}/bad_callback_recursion.gau"}, 3,
         "update_callback of elem1 faulted at 0x"},
        {"stack overflow named", {"check", "{F}/bad_callback_recursion.gau"}, 3, "(stack overflow"},
        {"lifecycle routine hangs", {"check", "{F}/bad_kill_hang.gau", "--timeout", "0.3"}, 4,
         "kill did not return within 0.3 s (watchdog)"},
        {"kill leaves the tree installed", {"check", "{F}/bad_kill_forgets.gau"}, 1,
         "after kill the element tree is still installed (element_list_kill was not called)"},
        {"mouse list unended", {"check", "{F}/bad_mouse_unended.gau"}, 1,
         "mouse list is not ended within 64 records (called from install(arg=0))"},
        // Scripts.
        {"script field count", {"values", "{F}/fixture_gauge.gau", "--script", "{D}/data/bad_fields.csv"}, 1,
         "bad_fields.csv:3: expected 3 fields (update,token,value), found 2"},
        {"script value", {"values", "{F}/fixture_gauge.gau", "--script", "{D}/data/bad_value.csv"}, 1,
         "bad_value.csv:3: value 'abc' is not a number"},
        {"script order", {"values", "{F}/fixture_gauge.gau", "--script", "{D}/data/bad_order.csv"}, 1,
         "bad_order.csv:2: update 1 comes after update 3"},
        {"script missing", {"values", "{F}/fixture_gauge.gau", "--script", "{D}/data/none.csv"}, 1, "none.csv: cannot open"},
        // Usage.
        {"no arguments", {}, 2, "usage: panelhost check MODULE... [options] | panelhost trace MODULE [options] | "},
        {"help", {"--help"}, 0, "exit codes: 0 success"},
        {"unknown command", {"draw", "{F}/fixture_gauge.gau"}, 2, "unknown command 'draw'"},
        {"unknown option", {"trace", "{F}/fixture_gauge.gau", "--fast"}, 2, "unknown option '--fast'"},
        {"bad updates", {"trace", "{F}/fixture_gauge.gau", "--updates", "-1"}, 2, "bad --updates '-1'"},
        {"bad var", {"trace", "{F}/fixture_gauge.gau", "--var", "7=fast"}, 2, "bad --var '7=fast'"},
        {"bad timeout", {"trace", "{F}/fixture_gauge.gau", "--timeout", "0"}, 2, "bad --timeout '0'"},
        {"option without value", {"trace", "{F}/fixture_gauge.gau", "--phase"}, 2, "--phase needs a value"},
        // Module code that attacks the process it runs in.
        {"update loops through a service", {"check", "{F}/hostile_update_loop.gau", "--timeout", "0.5"}, 4,
         "update#0 did not return within 0.5 s (watchdog"},
        {"update loops through a service, traced", {"trace", "{F}/hostile_update_loop.gau", "--timeout", "0.5"}, 4,
         "update#0 did not return within 0.5 s (watchdog"},
        {"update loops through a service, drawn", {"render", "{F}/hostile_update_loop.gau", "--timeout", "0.5", "--out", "{T}/loop.png"}, 4,
         "update#0 did not return within 0.5 s (watchdog"},
        {"module fakes an orderly end", {"check", "{F}/hostile_fake_end.gau"}, 3,
         "the module's code brought down the process it ran in before its report was complete (exit code 0)"},
        // A gauge's engine that ends between the messages of the run that drives it.
        {"module fakes an orderly end, swept", {"sweep", "{F}/hostile_fake_end.gau", "--var", "7=0:1:3", "--allow-unread", "--out", "{T}/fake_end"}, 3,
         "the module's code brought down the process it ran in before its report was complete (exit code 0)"},
        {"module fakes an orderly end, animated", {"render", "{F}/hostile_fake_end.gau", "--animate", "{T}/fake_end.png"}, 3,
         "the module's code brought down the process it ran in before its report was complete (exit code 0)"},
        {"module wrecks its process, text on the Unix side", {"check", "{F}/hostile_unix_crash.gau"}, 3,
         "before its report was complete (exit code 0; on the Unix side: *** stack smashing detected ***: terminated)"},
        {"module wrecks its process, drawn", {"render", "{F}/hostile_unix_crash.gau", "--out", "{T}/crash.png"}, 3,
         "(exit code 0; on the Unix side: *** stack smashing detected ***: terminated)"},
        {"module thread outlives the module", {"check", "{F}/hostile_thread_outlives.gau"}, 3, "a thread of the module "},
        {"module thread faults", {"check", "{F}/hostile_thread_fault.gau"}, 3, "a thread of the module faulted at 0x"},
        {"module thread fault named", {"check", "{F}/hostile_thread_fault.gau"}, 3, "(access violation writing 0x"},
        {"module thread ends the process", {"check", "{F}/hostile_thread_exit.gau"}, 3, "a thread of the module called ExitProcess(0)"},
        {"module ends the host's threads and hangs", {"check", "{F}/hostile_kills_host_threads.gau"}, 3,
         "the module's code ended panelhost's watchdog thread in the process it ran in (supervisor)"},
        {"module ends the host's threads and hangs, drawn", {"render", "{F}/hostile_kills_host_threads.gau", "--out", "{T}/killer.png"}, 3,
         "the module's code ended panelhost's watchdog thread in the process it ran in (supervisor)"},
        {"module takes all memory", {"check", "{F}/hostile_memory_hog.gau"}, 1, "out of memory while "},
        // Module code that writes lines of its own to the parent that drives it: refused by the
        // drawing commands as by the window, never read past its mapping.
        {"module announces a frame larger than its mapping, drawn", {"render", "{F}/hostile_engine_frame.gau", "--out", "{T}/forged.png"}, 1,
         "hostile_engine_frame.gau: the module's child process announced a 64 x 64 frame, 16384 bytes, in a mapping of 4096 bytes"},
        {"module writes a frame line of its own while its tokens are probed, swept",
         {"sweep", "{F}/hostile_engine_frame.gau", "--var", "7=0:1:3", "--out", "{T}/forged_frames"}, 1,
         "hostile_engine_frame.gau: the module's child process sent a frame line that is not UPDATE W H SECTION MICROSECONDS"},
        {"module announces a frame in no mapping, animated", {"render", "{F}/hostile_engine_no_mapping.gau", "--animate", "{T}/forged_anim.png"}, 1,
         "hostile_engine_no_mapping.gau: the module's child process announced a frame in a mapping that cannot be opened (hostile_gauge_frame_"},
        {"import by a missing ordinal", {"check", "{F}/bad_pe_ordinal.gau"}, 1,
         "bad_pe_ordinal.gau: imports ordinal 9999 from KERNEL32.dll, which does not export it"},
        {"export count wraps around", {"check", "{F}/bad_pe_exports.gau"}, 1, "bad_pe_exports.gau: export directory tables outside the image"},
        {"version record without its signature", {"check", "{F}/bad_pe_version.gau"}, 1,
         "bad_pe_version.gau: version resource fixed info has a wrong signature"},
        {"imported name with a line break", {"check", "{F}/bad_pe_import_newline.gau"}, 1,
         "imports EnterCritical\\nection from KERNEL32.dll, which does not export it"},
        {"bitmap pixels beyond its palette", {"check", "{F}/bad_bitmap_palette_short.gau"}, 1,
         "bitmap 0x2000: pixel (4,4) uses palette entry 230, beyond its 16 colours"},
        // Work of the host's own, bounded before any module code runs.
        {"too many pixels to hold", {"check", "{F}/hostile_many_needles.gau"}, 1, "the elements' bitmaps hold 209780736 pixels, more than 67108864"},
        {"too many pixels to draw at a scale", {"render", "{F}/hostile_scaled_needles.gau", "--scale", "16", "--out", "{T}/scaled.png"}, 1,
         "drawing a frame at --scale 16 takes "},
        {"script from an endless device", {"values", "{F}/fixture_gauge.gau", "--script", "/dev/zero"}, 1,
         "/dev/zero: is a device, not a file"},
        // Untrusted text, escaped where it is printed.
        {"gauge name with control characters", {"check", "{F}/hostile_name.gau"}, 0,
         "name \"evil\\nhostile_gauge: OK\\x1b[2J\\xff\", default_size 64"},
        {"gauge name in the verdict line", {"check", "{F}/hostile_name.gau"}, 0, "\nevil\\nhostile_gauge: OK\\x1b[2J\\xff: OK\n"},
        {"file name with a line break", {"check", "{F}/no\nsuch\x1b[2J.gau"}, 1, "no\\nsuch\\x1b[2J.gau: cannot open"},
        // Paths beyond Latin letters.
        {"module under a Japanese path", {"check", "{F}/計器/速度計.gau"}, 0, "module 速度計.gau: "},
        {"missing module under a Japanese path", {"check", "{F}/計器/無い.gau"}, 1, "計器/無い.gau: cannot open"},
        {"render under a Japanese path", {"render", "{F}/計器/速度計.gau", "--out", "{T}/計器.png"}, 0, ""},
        // Output files.
        {"output to a full device", {"render", "{F}/fixture_gauge.gau", "--out", "/dev/full"}, 1,
         "/dev/full: cannot write: No space left on device"},
        {"output into a missing folder", {"render", "{F}/fixture_gauge.gau", "--out", "{T}/no_such_folder/x.png"}, 1,
         "no_such_folder/x.png: cannot open for writing: No such file or directory"},
        {"sweep into a missing folder, as render", {"sweep", "{F}/fixture_gauge.gau", "--var", "7=0:1:1", "--out", "{T}/no_such_folder/frames"}, 1,
         "no_such_folder/frames: cannot create the directory: there is no folder "},
        {"output is a folder", {"render", "{F}/fixture_gauge.gau", "--out", "{T}"}, 2, "(render writes PNG files: a name ending in .png)"},
        {"output a folder named like a PNG file", {"render", "{F}/fixture_gauge.gau", "--out", "{T}/folder.png"}, 1,
         "folder.png: cannot write: it is a directory, not a file"},
        {"output without an extension", {"render", "{F}/fixture_gauge.gau", "--out", "{T}/rpm"}, 2,
         "bad --out '"},
        {"module is a folder", {"check", "{F}"}, 1, ": is a directory, not a file"},
        {"value too large for a double", {"values", "{F}/fixture_gauge.gau", "--var", "7=1e400"}, 2,
         "bad --var '7=1e400' ('1e400' is beyond the largest double (about 1.8e308))"},
        {"script value too large for a double", {"values", "{F}/fixture_gauge.gau", "--script", "{D}/data/too_large.csv"}, 1,
         "too_large.csv:2: value '1e400' is beyond the largest double (about 1.8e308)"},
        {"panel colour", {"render", "{F}/fixture_gauge.gau", "--panel", "red", "--out", "x.png"}, 2,
         "bad --panel 'red' (expected '#RRGGBB', six hex digits, or 'transparent')"},
        {"a sheet of too many values is told, not echoed", {"sheet", "{F}/fixture_gauge.gau", "--var", sheet_of(300), "--out", "x.png"}, 2,
         "bad --var '7=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,...' (300 values, more than 64)"},
        {"an option given twice", {"render", "{F}/fixture_gauge.gau", "--scale", "2", "--scale", "3", "--out", "x.png"}, 2,
         "panelhost: --scale given twice\n"},
        {"output not a PNG file name", {"render", "{F}/fixture_gauge.gau", "--out", "{T}/x.bmp"}, 2, "x.bmp"},
        {"unknown command alone", {"draw"}, 2, "unknown command 'draw' (panelhost help lists the commands)"},
        {"help of an unknown command", {"help", "draw"}, 2, "unknown command 'draw'"},
        {"option of another command", {"check", "{F}/fixture_gauge.gau", "--out", "x.png"}, 2,
         "check: unknown option '--out' (panelhost check --help)"},
        {"command without a module", {"values"}, 2, "values needs a MODULE (panelhost values --help)"},
        {"token the module never reads", {"values", "{F}/fixture_gauge.gau", "--var", "8=1"}, 2,
         "fixture_gauge.gau: --var 8=1: the module never reads token 8 (it reads 7; --allow-unread sets it anyway)"},
        {"script row for a token never read", {"values", "{F}/fixture_gauge.gau", "--script", "{D}/data/unread_token.csv"}, 2,
         "unread_token.csv:3: token 9: the module never reads it (it reads 7; --allow-unread sets it anyway)"},
        {"token never read, with a needle of its own", {"render", "{F}/fixture_gauge.gau", "--var", "241=8192", "--out", "x.png"}, 2,
         "the module never reads token 241 (it reads 7;"},
        {"value beyond the largest double", {"values", "{F}/fixture_gauge.gau", "--var", "7=1e999"}, 2, "bad --var '7=1e999'"},
        {"bench of a token never read", {"bench", "{F}/fixture_gauge.gau", "--var", "9=1", "--calls", "10"}, 2,
         "fixture_gauge.gau: --var 9=1: the module never reads token 9 (it reads 7;"},
        {"one token twice", {"values", "{F}/fixture_gauge.gau", "--var", "7=1", "--var", "7=2"}, 2,
         "--var 7 given twice (7=1, then 7=2)"},
        {"bad json placement", {"render", "{F}/fixture_gauge.gau", "--json", "--out", "x.png"}, 2, "render: unknown option '--json'"},
        {"bad tolerance", {"bench", "{F}/fixture_gauge.gau", "--compare", "x.json", "--tolerance", "-1"}, 2,
         "bad --tolerance '-1' (expected a fraction from 0 to 100)"},
        {"tolerance without compare", {"bench", "{F}/fixture_gauge.gau", "--tolerance", "0.2"}, 2, "--tolerance belongs to --compare"},
        {"strict outside check", {"values", "{F}/fixture_gauge.gau", "--strict"}, 2, "values: unknown option '--strict'"},
        // Contradictions a module may hold: warnings of check, errors with --strict.
        {"default size against the dial, strict", {"check", "--strict", "{F}/warn_default_size.gau"}, 1,
         "warn_default_size.gau: default_size 250 differs from the width of the background bitmap 0x1000 (64 x 64)"},
        {"pivot off the dial, strict", {"check", "--strict", "{F}/warn_pivot_outside.gau"}, 1,
         "warn_pivot_outside.gau: elem1 needle pivot (80,32) lies outside the dial (64 x 64)"},
        {"scale point off the dial, strict", {"check", "--strict", "{F}/warn_scale_point_outside.gau"}, 1,
         "warn_scale_point_outside.gau: elem1 scale table #2 point (32,90) lies outside the dial (64 x 64)"},
        {"bench baseline unreadable", {"bench", "{F}/fixture_gauge.gau", "--calls", "10", "--compare", "{D}/data/none.json"}, 1,
         "none.json: cannot open"},
        {"bench baseline not JSON", {"bench", "{F}/fixture_gauge.gau", "--calls", "10", "--compare", "{D}/data/replay.csv"}, 1,
         "replay.csv: not JSON, so not a bench JSON document (panelhost bench --json)"},
        // Sound modules pass.
        {"fixture gauge", {"check", "{F}/fixture_gauge.gau"}, 0, "\nfixture_gauge: OK\n"},
        {"raw gauge (the raw fixtures' sound form)", {"check", "{F}/raw_ok.gau"}, 0, "\nraw_gauge: OK\n"},
        {"hostile gauge (the hostile fixtures' sound form)", {"check", "{F}/hostile_ok.gau"}, 0, "\nhostile_gauge: OK\n"},
        {"bench baseline", {"check", "{F}/bench_baseline.gau"}, 0, "\nbench_baseline: OK\n"},
        {"token not read, allowed", {"values", "{F}/fixture_gauge.gau", "--var", "8=1", "--allow-unread"}, 0, "update\telem1:0x2000\n0\t0\n"},
        {"token read only through lookup_var", {"values", "{F}/lookup_only.gau", "--var", "99=5"}, 0, "update\telem1:0x2000\n0\t5\n"},
        {"token read only through lookup_var, checked", {"check", "{F}/lookup_only.gau"}, 0, "tokens read: 7, 99\n"},
        {"smallest subnormal value", {"values", "{F}/fixture_gauge.gau", "--var", "7=5e-324"}, 0, "\n0\t5e-324\n"},
        {"subnormal in a script", {"values", "{F}/fixture_gauge.gau", "--script", "{D}/data/subnormal.csv"}, 0, "\n0\t1e-310\n"},
        {"modules that contradict themselves still pass", {"check", "{F}/warn_pivot_outside.gau"}, 0, "\nwarn_pivot_outside: OK\n"},
        {"help", {"help"}, 0, "exit codes: 0 success"},
        {"version", {"--version"}, 0, "panelhost 1.0.0"},
#if defined(__clang__)  // panelhost is built by the compiler that builds this test
        {"version names the compiler", {"--version"}, 0, "built with clang "},
#else
        {"version names the compiler", {"--version"}, 0, "built with GCC "},
#endif
        // An export by ordinal only is listed after the named ones; empty address slots are none.
        {"export by ordinal only", {"check", "{F}/ordinal_export.gau"}, 0, "\n  (no name)    rva 0x"},
        {"empty export slots skipped", {"check", "{F}/ordinal_export.gau"}, 0, "data (.data), ordinal 9\nimports:\n"},
    };
}

// The promise: exit 0, or the case's exit code with exactly one line "panelhost: FILE: what is
// wrong", and no raw control character on either stream.
void expect_case(const Case& c, const Result& r, const std::string& label)
{
    // These are EXPECT checks, not ASSERT, so one failed check does not hide the others of the
    // same row, and the rows after it still run. The stderr text is added because it usually tells
    // why the exit code is not the one wanted.
    EXPECT_EQ(r.exit_code, c.exit_code) << label << "\nstderr: " << r.err;
    // The stream follows from the exit code the row expects, not from the one seen. A run that
    // should have failed but succeeded is thus searched on stderr, and the missing message is
    // reported beside the wrong exit code.
    const std::string& where = c.exit_code == 0 ? r.out : r.err;
    EXPECT_NE(where.find(c.message), std::string::npos)
        << label << ": expected \"" << c.message << "\"\nstdout: " << r.out << "\nstderr: " << r.err;
    // Lines on stderr are counted for failures alone. A successful check may put warnings there,
    // as it does for a module whose needle pivot lies off the dial, and those are no breach of the
    // promise.
    if (c.exit_code != 0) {
        EXPECT_EQ(lines(r.err), 1) << label << ": one line, got\n" << r.err;
        // rfind with position 0 can match at the very start and nowhere else, which makes it a
        // "starts with" test that does not search the rest of the text.
        EXPECT_EQ(r.err.rfind("panelhost: ", 0), 0u) << label << ": " << r.err;
    }
    // Both streams are checked whatever the exit code, since a module's name can reach stdout in a
    // report and a file's name can reach stderr in an error.
    EXPECT_FALSE(has_raw_control(r.out)) << label << ": raw control characters on stdout";
    EXPECT_FALSE(has_raw_control(r.err)) << label << ": raw control characters on stderr";
}

// Walks the table once and leaves out the rows of other shards. The label goes along with each
// result, because all rows share one test and a failure would otherwise not tell which row it came
// from.
TEST(PanelhostCli, EveryBadInputGivesItsMessageAndExitCode)
{
    // The table is built in full even when a few rows are run, because row_in_shard is asked about
    // the row's index in the whole table. Counting just the chosen rows would change which shard a
    // row belongs to.
    const std::vector<Case> cases = bad_input_cases();
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (row_in_shard(i)) expect_case(cases[i], panelhost(cases[i].args), cases[i].label);
}

// Every command validates the module as check does before any module code runs: what check
// refuses, values and render refuse with the same line. The fixture modules are asked so every
// way by the invariant table (invariant_test.cpp); here, the inputs that are no fixture module
// (a missing file, a folder, a name no file has).
TEST(PanelhostCli, EveryCommandRefusesWhatCheckRefuses)
{
    // All render runs of this test name this one output file, so a single look at the end covers
    // them all. The process id keeps shards that run at the same time from seeing each other's
    // file. The name still holds "{T}", so each direct use has to expand it.
    const std::string refused = "{T}/refused-" + std::to_string(GetCurrentProcessId()) + ".png";
    // Windows gives process ids out again, so a file of this name may be left from an earlier run
    // and would be taken for one that a refused render wrote. When there is no such file the call
    // fails, which is fine and is not checked.
    DeleteFileW(utf8_to_wide(expand(refused)).c_str());
    const std::vector<Case> cases = bad_input_cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Takes rows of the form "check FILE" that end in exit code 1. Rows with options are left
        // out, since the file alone is carried over to the other commands, and so are the rows
        // where module code runs and ends in 3 or 4.
        if (!row_in_shard(i) || c.args.size() != 2 || c.args[0] != "check" || c.exit_code != 1) continue;
        const DWORD attributes = GetFileAttributesW(utf8_to_wide(expand(c.args[1])).c_str());
        // A row is a fixture module when its path starts with "{F}/" and a file, not a folder,
        // stands there. Rows such as "{F}/no_such_module.gau" and the bare folder "{F}" therefore
        // stay in, while "{F}/bad_cycle.gau" is skipped.
        const bool fixture_module = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                                    c.args[1].rfind("{F}/", 0) == 0;
        if (fixture_module) continue;
        // The same path is put to both commands. Render also gets an --out name that is valid in
        // itself, so that the input file is the one thing left to refuse.
        for (std::vector<std::string> args : {std::vector<std::string>{"values", c.args[1]},
                                              std::vector<std::string>{"render", c.args[1], "--out", refused}}) {
            const std::string label = std::string(c.label) + " (" + args[0] + ")";
            // The check row itself is the yardstick: its exit code, message and one-line rule are
            // applied to the other command's result. This is how a command that words the refusal
            // differently is found.
            expect_case(c, panelhost(args), label);
        }
    }
    // Looks once, after all rows, for the file that every render was told to write. Its absence
    // shows that the refusal came before any output was put at that name.
    EXPECT_FALSE(exists(refused)) << "a refused render left its output file behind";
}

// A module that writes lines beginning "panelhost:" to stdout and stderr, through the C
// runtime and through the Win32 handles, on load and on unload: none of them reaches either
// stream; only panelhost's own lines do.
TEST(PanelhostCli, ModuleOutputNeverPassesForPanelhosts)
{
    // A row runs a command on the module that writes lines of its own. The verdict is text from
    // panelhost's own report, and finding it shows that the module's lines were kept out without
    // losing the report along with them.
    struct Row {
        const char* label;
        std::vector<std::string> args;
        int exit_code;
        const char* verdict;  // in stdout
    };
    // The rows cover the ways a module is run here: one check, check with a JSON report, values,
    // trace, and check of two modules at once. With two updates the values row expects a heading
    // without element columns and then the bare update numbers 0 and 1.
    const Row rows[] = {
        {"check", {"check", "{F}/writes_lines.gau"}, 0, "raw_gauge: OK"},
        {"check --json", {"check", "--json", "{F}/writes_lines.gau"}, 0, "\"verdict\":\"OK\""},
        {"values", {"values", "{F}/writes_lines.gau", "--updates", "2"}, 0, "update\n0\n1\n"},
        {"trace", {"trace", "{F}/writes_lines.gau"}, 0, "module_init"},
        {"check beside another module", {"check", "{F}/writes_lines.gau", "{F}/fixture_gauge.gau"}, 0, "fixture_gauge: OK"},
    };
    for (const Row& row : rows) {
        const Result r = panelhost(row.args);
        EXPECT_EQ(r.exit_code, row.exit_code) << row.label << "\nstderr: " << r.err;
        EXPECT_NE(r.out.find(row.verdict), std::string::npos) << row.label << ": expected \"" << row.verdict << "\" in\n" << r.out;
        // Both searches rest on one word: the lines that the fixture module writes must contain
        // "forged", and panelhost's own output must not. Whoever changes the text in that module
        // has to keep the word, or these two checks would pass without testing anything.
        EXPECT_EQ(r.out.find("forged"), std::string::npos) << row.label << ": the module's lines reached stdout:\n" << r.out;
        EXPECT_EQ(r.err.find("forged"), std::string::npos) << row.label << ": the module's lines reached stderr:\n" << r.err;
    }
}

// Paths beyond the ANSI code page (Japanese, Russian) wherever panelhost starts a child
// panelhost of its own: one per module for several modules and for --json, and bench --compare.
TEST(PanelhostCli, PathsBeyondTheAnsiCodePageReachEveryChild)
{
    // The baseline's own name is Japanese too, so that --compare has to open a path beyond the
    // code page as well. The process id keeps runs that go on side by side from writing into each
    // other's file.
    const std::string baseline = "{T}/基準-" + std::to_string(GetCurrentProcessId()) + ".json";
    // Makes the file that the last row compares against: bench --json prints its document on
    // stdout, and the second argument sends that stdout into the file. The test does not need to
    // know the format, since panelhost itself reads the document back.
    const Result made = panelhost({"bench", "{F}/計器/速度計.gau", "--calls", "10", "--json"}, baseline);
    // Without a baseline the --compare row could not say anything about paths, so the test stops
    // here instead of adding a second failure that follows from this one.
    ASSERT_EQ(made.exit_code, 0) << "bench --json of the Japanese path: " << made.err;
    struct Row {
        const char* label;
        std::vector<std::string> args;
        const char* out;  // in stdout
    };
    // The same pair of modules is run twice, to look for each module's name in the report, so a
    // child that fails for either path is noticed. The --compare row uses a tolerance of 100, the
    // top of the range the option takes, so that the timing noise between two short runs of 10
    // calls does not decide the result.
    const Row rows[] = {
        {"check A B", {"check", "{F}/計器/速度計.gau", "{F}/приборы/датчик.gau"}, "module датчик.gau: "},
        {"check A B, the first", {"check", "{F}/計器/速度計.gau", "{F}/приборы/датчик.gau"}, "module 速度計.gau: "},
        {"check --json, Japanese", {"check", "--json", "{F}/計器/速度計.gau"}, "\"file\":\"速度計.gau\",\"verdict\":\"OK\""},
        {"check --json, Russian", {"check", "--json", "{F}/приборы/датчик.gau"}, "\"file\":\"датчик.gau\",\"verdict\":\"OK\""},
        {"check --json A B", {"check", "--json", "{F}/приборы/датчик.gau", "{F}/計器/速度計.gau"}, "\"file\":\"速度計.gau\",\"verdict\":\"OK\""},
        {"bench --compare", {"bench", "{F}/計器/速度計.gau", "--calls", "10", "--compare", baseline, "--tolerance", "100"}, "bench fixture_gauge: file "},
    };
    // Each row must succeed and show the file name in its original letters. A name that went
    // through the ANSI code page would come out with other characters, so the search would fail
    // even if the file had been found.
    for (const Row& row : rows) {
        const Result r = panelhost(row.args);
        EXPECT_EQ(r.exit_code, 0) << row.label << "\nstderr: " << r.err;
        EXPECT_NE(r.out.find(row.out), std::string::npos) << row.label << ": expected \"" << row.out << "\" in\n" << r.out;
    }
    // The name changes with the process id, so later runs would not overwrite this file and the
    // folder would fill up. It is removed after the last row, which still reads it.
    DeleteFileW(utf8_to_wide(expand(baseline)).c_str());
}

// view takes its options from the same table and parser as every other command: each row's
// options, refused by the command beside it, are refused by view with the same exit code and
// line (no window opens for a usage error). A row ending in a bad option shows that the options
// before it were taken.
TEST(PanelhostCli, ViewRefusesWhatTheOtherCommandsRefuse)
{
    // A row holds just the options. The command and the module are put in front of them for both
    // runs, so the two command lines differ in the command, and in the --out that render needs.
    struct Row {
        const char* label;
        std::vector<std::string> options;
        // Most rows compare with values; the rows for --scale and --panel compare with render,
        // because those options concern drawing.
        const char* other;  // the command that refuses them as view must
    } rows[] = {
        {"bad install argument", {"--install-arg", "-1"}, "values"},
        {"hex install argument taken", {"--install-arg", "0x10", "--phase", "0x2", "--timeout", "0"}, "values"},
        {"bad timeout", {"--timeout", "0"}, "values"},
        {"bad variable", {"--var", "7=fast"}, "values"},
        {"variable beyond the largest double", {"--var", "7=1e400"}, "values"},
        {"one token twice", {"--var", "7=1", "--var", "7=2"}, "values"},
        {"an option twice", {"--timeout", "1", "--timeout", "2"}, "values"},
        {"a token the module never reads", {"--var", "8=1"}, "values"},
        {"bad scale", {"--scale", "17"}, "render"},
        {"bad panel", {"--panel", "grey"}, "render"},
        {"option without value", {"--phase"}, "values"},
    };
    for (const Row& row : rows) {
        // Both command lines start from the same module and get the same options in the same
        // order. The order matters for rows with several options, where the line tells which one
        // was refused first.
        std::vector<std::string> view = {"view", "{F}/fixture_gauge.gau"}, other = {row.other, "{F}/fixture_gauge.gau"};
        view.insert(view.end(), row.options.begin(), row.options.end());
        other.insert(other.end(), row.options.begin(), row.options.end());
        // Render cannot do without --out, and the row's own mistake has to be the one that is
        // reported. View gets no --out, since its help does not offer one.
        if (std::string(row.other) == "render") other.insert(other.end(), {"--out", "{T}/view_row.png"});
        const Result v = panelhost(view), o = panelhost(other);
        // The other command is checked against the fixed exit code 2 first. If both commands took
        // the options, or both failed for some other reason, the two comparisons below could still
        // agree and the row would show nothing.
        EXPECT_EQ(o.exit_code, 2) << row.label << ": " << row.other << " was expected to refuse it\n" << o.err;
        EXPECT_EQ(v.exit_code, o.exit_code) << row.label << ": view's exit code against " << row.other << "'s\n" << v.err;
        // The whole of stderr is compared, not a part. This suits rows whose message does not name
        // the command; a line such as "values: unknown option '--strict'" would differ between the
        // two by design.
        EXPECT_EQ(v.err, o.err) << row.label << ": view's line against " << row.other << "'s";
    }
}

// /dev/full is the Unix device on which every write fails for lack of space. The module is sound,
// so the check itself has nothing to report, and the failure comes from writing the report alone.
// Exit code 0 here would let a script take a lost report for a good one.
TEST(PanelhostCli, AReportThatCannotBeWrittenIsAFailure)
{
    const Result r = panelhost({"check", "{F}/fixture_gauge.gau"}, "/dev/full");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // The error goes to stderr, which is still captured while stdout is the full device. The same
    // form is asked for as with any other failure: the "panelhost: " prefix, one line, and the
    // reason in it.
    EXPECT_EQ(r.err.rfind("panelhost: ", 0), 0u) << r.err;
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}

// `panelhost trace ... | head -2`: once the reader has gone, panelhost stops.
TEST(PanelhostCli, TraceStopsWhenItsReaderHasGone)
{
    // The child can write into the pipe only if it inherits the handle, so the pipe is created
    // with inheritable handles. This makes both ends inheritable, and the read end is taken back
    // just below.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    // The child must not get a copy of the read end. A pipe stays readable while any handle to its
    // read end is open, so a child holding one would never see a write fail, however early this
    // test closed its own.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    // This run does not go through panelhost(), which waits for the end and collects the output,
    // because the test has to act while the trace is still being written. The path is therefore
    // built from FIXTURE_DIR directly. The update count is the largest that --updates takes, so
    // the trace cannot end by itself before the reader leaves.
    StartedProgram p(program_command_line(PANELHOST_PATH, {"trace", FIXTURE_DIR "/fixture_gauge.gau", "--updates", "100000000"}),
                     GetStdHandle(STD_INPUT_HANDLE), write_end, GetStdHandle(STD_ERROR_HANDLE));
    ASSERT_TRUE(p.started());
    // The child now has its own handle to the write end. Were this one kept open, the read below
    // would wait for ever if the child ended without writing, since the pipe would still have a
    // writer.
    CloseHandle(write_end);
    char buffer[256];
    DWORD got = 0;
    // A single read returns as soon as some bytes are there, up to 256 of them. It also makes sure
    // that the trace is under way before the reader goes; otherwise the test would show just how
    // panelhost starts on a closed pipe.
    ReadFile(read_end, buffer, sizeof buffer, &got, nullptr);  // the first lines, as head reads them
    // This closes the last handle to the read end, and from here on each write of the child fails.
    // It must come before the wait, or the child would fill the pipe and stand still until the
    // time limit.
    CloseHandle(read_end);
    // Bounded only against a trace that never stops; it stops at its first failed write.
    const int code = p.wait(program_time_limit_ms);
    // Three separate outcomes: bytes arrived, so the trace had begun; the wait did not end in -2,
    // which stands here for a child still running at the time limit; and the exit code is not 0,
    // so a cut-off trace is not reported as complete.
    EXPECT_GT(got, 0u);
    EXPECT_NE(code, -2) << "a trace of 100000000 updates went on writing into a closed pipe";
    EXPECT_NE(code, 0) << "a trace that could not be written ended as a success";
}

// Files past 2 GB (sparse, so they take no disk): sizes are measured in 64 bits.
TEST(PanelhostCli, FilesPastTwoGigabytesAreMeasuredWhole)
{
    // One oversized file and the command that must refuse it. The file starts as a copy of a sound
    // one (from) under a new name (path) and is then lengthened to size, so that its length is the
    // one thing wrong with it.
    struct Sparse {
        std::string label, from, path;
        // Has to be 64 bits wide. 3ll << 30 is 3221225472 and 5ll << 29 is 2684354560, both above
        // 2147483647, the largest signed 32-bit value. Held in 32 signed bits the first would be
        // -1073741824, and a test for "too large" would let it pass.
        std::int64_t size;
        std::vector<std::string> args;
        const char* message;
    };
    const std::string out = TEST_OUTPUT_DIR;
    const Sparse cases[] = {
        {"module padded to 3 GB", FIXTURE_DIR "/fixture_gauge.gau", out + "/padded.gau", 3ll << 30, {"check", out + "/padded.gau"},
         "padded.gau: 3221225472 bytes, more than a gauge module may have (268435456)"},
        {"script of 2.5 GB", TEST_DATA_DIR "/data/replay.csv", out + "/huge.csv", 5ll << 29,
         {"values", FIXTURE_DIR "/fixture_gauge.gau", "--script", out + "/huge.csv"},
         "huge.csv: 2684354560 bytes, more than a script may have (67108864)"},
    };
    for (const Sparse& c : cases) {
        // FALSE lets the copy replace a file that an interrupted run left behind. The sound
        // beginning matters: were the size measured wrongly, panelhost would find a valid module
        // or script there and go on, and the expected message would be missing.
        ASSERT_TRUE(CopyFileW(utf8_to_wide(c.from).c_str(), utf8_to_wide(c.path).c_str(), FALSE)) << c.label;
        // OPEN_EXISTING keeps the copied bytes, where CREATE_ALWAYS would empty the file. Sharing
        // is 0, so no other program can open the file until this handle is closed.
        HANDLE f = CreateFileW(utf8_to_wide(c.path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE) << c.label;
        LARGE_INTEGER size;
        size.QuadPart = c.size;
        // Moving the file pointer past the end is allowed and changes nothing by itself;
        // SetEndOfFile then makes that position the file's length. No data is written for the gap.
        EXPECT_TRUE(SetFilePointerEx(f, size, nullptr, FILE_BEGIN) && SetEndOfFile(f)) << c.label;
        // Must come before the run. The handle shares the file with no one, so panelhost would
        // fail to open it and report that instead of the size.
        CloseHandle(f);
        // The arguments are full paths without placeholders, so run_program is called directly.
        const Result r = run_program(PANELHOST_PATH, c.args);
        // The file is removed as soon as the run is over, since on a file system without sparse
        // files it takes up its full length.
        DeleteFileW(utf8_to_wide(c.path).c_str());
        EXPECT_EQ(r.exit_code, 1) << c.label << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.label << ": expected \"" << c.message << "\", got " << r.err;
        EXPECT_EQ(lines(r.err), 1) << c.label << ": " << r.err;
    }
}

// Writes `bytes` to the file `path` (UTF-8), replacing it.
bool write_bytes(const std::string& path, const std::string& bytes)
{
    HANDLE f = CreateFileW(utf8_to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // Creating the file is all that empty content needs, so no write is made for it. Otherwise
    // both conditions count: WriteFile has to succeed and the number written has to match, which
    // catches a write that was cut short. The size is passed as a DWORD, so the content has to be
    // smaller than 4 GB.
    const bool ok = bytes.empty() || (WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                                      written == bytes.size());
    CloseHandle(f);
    return ok;
}

// A file of `size` bytes that takes no disk (sparse: its length set, nothing written).
bool write_sparse(const std::string& path, std::int64_t size)
{
    HANDLE f = CreateFileW(utf8_to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER at;
    at.QuadPart = size;
    // The file was just created empty, so its whole length is the gap up to this position, and
    // reading it gives zeros. Its content is of no use as any kind of document, which does not
    // matter to rows that expect a refusal by size. The position is 64 bits wide, as these files
    // are larger than 2 GB.
    const bool ok = SetFilePointerEx(f, at, nullptr, FILE_BEGIN) && SetEndOfFile(f);
    CloseHandle(f);
    return ok;
}

// The CRC-32 that closes every PNG chunk, worked out bit by bit without a table. A decoder may
// reject a chunk whose checksum is wrong, and then the rows would see that error in place of the
// one they are about.
std::uint32_t crc32_of(const std::string& bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    // The byte has to be unsigned. As a signed char, 0x89 would widen to 0xFFFFFF89 and change the
    // upper 24 bits of the sum as well.
    for (unsigned char b : bytes) {
        c ^= b;
        // One step per bit, without a branch. When the lowest bit is 1, 0u - 1u is all ones and
        // the polynomial is applied; when it is 0, the mask is 0 and there is just the shift. From
        // c = 2 the result is 1; from c = 3 it is 1 ^ 0xEDB88320 = 0xEDB88321.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    // The format asks for the complement of the sum. With the starting value of all ones this
    // makes the checksum of no bytes 0.
    return ~c;
}

// PNG stores its numbers with the highest byte first, whatever the order of the machine. 64
// becomes 00 00 00 40, and 20000, which is 0x4E20, becomes 00 00 4E 20.
std::string big_endian(std::uint32_t v)
{
    // The list in braces makes a string of exactly these four characters, zero bytes included.
    // Each cast keeps the lowest 8 bits of the shifted value.
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Puts a chunk together in the order the format asks for: length, type, data, checksum. The type
// has to be four letters. An empty data string is valid and gives a chunk of 12 bytes, which is
// what IEND is.
std::string png_chunk(const std::string& type, const std::string& data)
{
    // The two numbers cover different ranges: the length counts the data alone, while the checksum
    // runs over the type and the data but not over the length.
    return big_endian(static_cast<std::uint32_t>(data.size())) + type + data + big_endian(crc32_of(type + data));
}

// A PNG's signature and image header (8 bits per pixel, grey or, with `palette`, palette
// indices) of the size given, and nothing after it.
std::string png_header_only(std::uint32_t width, std::uint32_t height, bool palette = false)
{
    // The header's data must be 13 bytes: four for the width, four for the height and the five
    // that are added next.
    std::string ihdr = big_endian(width) + big_endian(height);
    // The five bytes are the depth, the colour type (3 for a palette, 0 for grey), and the
    // compression, filter and interlace methods, all 0. The length 5 has to be given: built from
    // the literal alone, the string would end at its first zero byte, and the grey header would
    // keep one byte of the five.
    ihdr += std::string(palette ? "\x08\x03\x00\x00\x00" : "\x08\x00\x00\x00\x00", 5);
    // The eight signature bytes come first and the header chunk follows at once, as each PNG
    // begins. With nothing after them a decoder knows the size and the colour type but finds no
    // pixels, which is the "cut after its header" case.
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr);
}

// A whole, valid palette PNG of the size given, every pixel black, its one palette entry (its
// rows deflated as they are made: a 20000 x 20000 image is 400 MB of rows, under 1 MB of file).
// A decoder that holds every image as 4 bytes a pixel would need 1.6 GB for it.
std::string black_png(std::uint32_t width, std::uint32_t height)
{
    // Clearing the whole structure leaves zlib's allocation callbacks null, which tells
    // deflateInit to use its own allocator.
    z_stream z{};
    deflateInit(&z, 9);
    // A PNG row starts with one byte that names its filter, hence width + 1; a zero there means no
    // filter. The other bytes are palette indices, one per pixel, all 0 for the single entry. One
    // row serves for the whole image, so memory use does not grow with the height.
    std::string row(width + 1, '\0'), data;
    char out[65536];
    // The loop makes one pass more than there are rows. The passes below height feed a row each,
    // and the pass at y == height feeds nothing and closes the stream. A height of 2 means two
    // rows and then the finish.
    for (std::uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        // deflate moves this pointer forward as it reads, so it has to be set back to the start of
        // the shared row on each pass.
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        // Runs again while the output buffer came back full, because zlib may then hold more for
        // it. Space left over means that this pass's input has been taken in, or, on the last
        // pass, that the stream is complete.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            // Adds just the bytes produced in this round, the buffer's size less the space left.
            // Many rows add nothing at first, since zlib gathers input before it gives anything
            // out.
            data.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    }
    // Frees zlib's working memory. All compressed bytes are in data by now, so the chunks can be
    // built afterwards.
    deflateEnd(&z);
    // The palette has to come before the pixel data and IEND has to be last. Three zero bytes are
    // one palette entry, black. The compressed stream goes into a single IDAT chunk, whose length
    // is known only now that the stream is complete.
    return png_header_only(width, height, true) + png_chunk("PLTE", std::string(3, '\0')) + png_chunk("IDAT", data) +
           png_chunk("IEND", "");
}

// A panel file of one fixture gauge on a 64 x 64 panel, with `background` as given.
std::string panel_with_background(const std::string& background)
{
    // The background is put between the quotes as it is, so it must not contain a quote or a
    // backslash. The callers pass a bare name such as "empty.png" and write the image into the
    // same folder as the panel file, or pass the full path of a device. The module is named by its
    // full path, since the fixtures lie in another folder.
    return "{\"format\": \"panelhost-panel\", \"version\": 1, \"size\": [64, 64], \"background\": \"" + background +
           "\",\n \"gauges\": [{\"module\": \"" + expand("{F}/fixture_gauge.gau") + "\", \"position\": [0, 0]}]}\n";
}

// Every kind of file panelhost reads (module, script, panel file, background image, bench
// baseline) against what may stand at its name: nothing, a folder, a device, a file larger than
// the kind's limit (sparse), one cut short, one of the wrong JSON types, a byte-order mark, a
// name beyond ASCII. Each is refused before it is read whole, in one line that names the file
// and the real reason; what is sound (a marked script, a marked panel file) is read.
TEST(PanelhostCli, EveryFileKindIsReadWithinItsBounds)
{
    // Expanded once here, because it is joined to file names, written to directly and also passed
    // as an argument.
    const std::string k = expand("{T}/kinds");
    std::error_code ignored;
    // An earlier run's folder goes first, since creating the folders below would fail on names
    // that exist, and an old out.png would look like the work of a refused render. On a first run
    // there is nothing to remove, so the error is not looked at.
    std::filesystem::remove_all(std::filesystem::path(utf8_to_wide(k)), ignored);
    // The empty name stands for the folder itself and has to be first, as the others are made
    // inside it. The others are folders whose names end like the files panelhost reads, so the
    // name gives no hint that there is no file behind it.
    for (const char* folder : {"", "/folder.gau", "/folder.csv", "/folder.json", "/folder.png"})
        ASSERT_TRUE(CreateDirectoryW(utf8_to_wide(k + folder).c_str(), nullptr)) << k + folder;
    const std::string bom = "\xEF\xBB\xBF";
    const std::string fixture = read_whole_file(FIXTURE_DIR "/fixture_gauge.gau");
    // Makes sure that the first 600 bytes are really a part of the module. With a smaller fixture,
    // substr would return the whole file and the "cut short" rows would test a complete module.
    ASSERT_GT(fixture.size(), 1024u);
    // Leaves out the closing brace, which the user of this text adds. With it the document is a
    // complete panel file with one gauge.
    const std::string panel_head = "{\"format\": \"panelhost-panel\", \"version\": 1, \"size\": [64, 64],\n \"gauges\": [{\"module\": \"" +
                                   expand("{F}/fixture_gauge.gau") + "\", \"position\": [0, 0]}]";
    // Names and contents of the files that the rows below ask for, so a name changed here has to
    // be changed there too. Panel files whose names start with /bg_ point to an image, in most
    // cases one written beside them. For pixels.png the content is valid throughout: 400000000
    // pixels are more than the 67108864 allowed, so the size in pixels is the one reason to refuse
    // it.
    const std::pair<std::string, std::string> files[] = {
        {"/empty.gau", ""},
        {"/cut.gau", fixture.substr(0, 600)},
        {"/датчик.gau", fixture.substr(0, 600)},
        {"/empty.csv", ""},
        {"/cut.csv", "update,token,value\n0,7"},
        {"/marked.csv", bom + "update,token,value\n0,7,25\n"},
        {"/marked_bad.csv", bom + "0,7,abc\n"},
        {"/полёт.csv", "0,7,abc\n"},
        {"/empty.json", ""},
        {"/cut.json", "{\"format\": \"panelhost-panel\", \"version\": 1,"},
        {"/text_version.json", "{\"format\": \"panelhost-panel\", \"version\": \"1\", \"size\": [64, 64], \"gauges\": []}"},
        {"/bench_document.json", "{\"format\": \"panelhost-bench\", \"version\": 1, \"modules\": []}"},
        {"/marked.json", bom + panel_head + "}\n"},
        {"/панель.json", "{\"format\": \"panelhost-panel\", \"version\": 1,"},
        {"/bg_empty.json", panel_with_background("empty.png")},
        {"/empty.png", ""},
        {"/bg_folder.json", panel_with_background("folder.png")},
        {"/bg_device.json", panel_with_background("/dev/zero")},
        {"/bg_huge.json", panel_with_background("huge.png")},
        {"/bg_cut.json", panel_with_background("cut.png")},
        {"/cut.png", png_header_only(64, 64)},
        {"/bg_pixels.json", panel_with_background("pixels.png")},
        {"/pixels.png", black_png(20000, 20000)},
        {"/bg_фон.json", panel_with_background("фон.png")},
        {"/фон.png", "GIF89a"},
        {"/b_empty.json", ""},
        {"/b_cut.json", "{\"format\": \"panelhost-bench\", \"version\": 1, \"modu"},
        {"/b_text_version.json", "{\"format\": \"panelhost-bench\", \"version\": \"1\", \"modules\": []}"},
        {"/b_no_version.json", "{\"format\": \"panelhost-bench\", \"modules\": []}"},
        {"/b_number_format.json", "{\"format\": 5, \"version\": 1, \"modules\": []}"},
        {"/b_number_file.json", "{\"format\": \"panelhost-bench\", \"version\": 1, \"modules\": [{\"file\": 5}]}"},
        {"/b_text_cost.json", "{\"format\": \"panelhost-bench\", \"version\": 1, \"modules\": [{\"file\": \"fixture_gauge.gau\", "
                              "\"update\": {\"ns_per_call\": \"fast\"}}]}"},
        {"/b_marked.json", bom + "{\"format\": \"panelhost-bench\", \"version\": 1, \"modules\": []}"},
        {"/базовый.json", "{\"format\": \"panelhost-bench\", \"version\": 1, \"modu"},
    };
    // Stops at the first file that cannot be written. A row whose file is missing would fail with
    // "cannot open" and hide the real cause.
    for (const auto& [name, bytes] : files) ASSERT_TRUE(write_bytes(k + name, bytes)) << name;
    // The oversized files are made apart from the table, because their content would otherwise
    // have to be held in memory. 5ll << 29 is 2684354560 and 3ll << 30 is 3221225472, the numbers
    // that the messages below repeat.
    ASSERT_TRUE(write_sparse(k + "/huge.json", 5ll << 29));
    ASSERT_TRUE(write_sparse(k + "/huge.png", 3ll << 30));
    ASSERT_TRUE(write_sparse(k + "/b_huge.json", 5ll << 29));

    const std::string module = expand("{F}/fixture_gauge.gau");
    // The start of each baseline row. It ends with --compare, so the path added by the function
    // below becomes that option's value.
    const std::vector<std::string> bench = {"bench", module, "--calls", "10", "--compare"};
    // Takes the list by value and returns the longer copy, so the shared start stays as it is and
    // each row gets one path of its own.
    const auto with = [](std::vector<std::string> a, const std::string& last) {
        a.push_back(last);
        return a;
    };
    // Each kind of file meets the same kinds of trouble in turn. The exit codes are not the same
    // for all: a panel file that is empty, too large or badly formed gives 2, while a folder in
    // its place gives 1, as do all the rows for modules, scripts, images and baselines.
    const Case rows[] = {
        // Modules.
        {"module: empty", {"check", k + "/empty.gau"}, 1, "empty.gau: is empty"},
        {"module: a folder", {"check", k + "/folder.gau"}, 1, "folder.gau: is a directory, not a file"},
        {"module: a device", {"check", "/dev/zero"}, 1, "/dev/zero: is a device, not a file"},
        {"module: cut short", {"check", k + "/cut.gau"}, 1, "cut.gau: cut short: the file has 600 bytes, its headers place data up to byte "},
        {"module: cut short, non-ASCII name", {"check", k + "/датчик.gau"}, 1, "/датчик.gau: cut short: the file has 600 bytes"},
        // Scripts.
        {"script: a folder", {"values", module, "--script", k + "/folder.csv"}, 1, "folder.csv: is a directory, not a file"},
        {"script: a device", {"values", module, "--script", "/dev/zero"}, 1, "/dev/zero: is a device, not a file"},
        {"script: cut short", {"values", module, "--script", k + "/cut.csv"}, 1, "cut.csv:2: expected 3 fields (update,token,value), found 2"},
        {"script: byte-order mark, then a bad row", {"values", module, "--script", k + "/marked_bad.csv"}, 1,
         "marked_bad.csv:1: value 'abc' is not a number"},
        {"script: non-ASCII name", {"values", module, "--script", k + "/полёт.csv"}, 1, "/полёт.csv:1: value 'abc' is not a number"},
        // Panel files.
        {"panel: empty", {"check", k + "/empty.json"}, 2, "empty.json: is empty"},
        {"panel: a folder", {"check", k + "/folder.json"}, 1, "folder.json: is a directory, not a file"},
        {"panel: past its limit", {"check", k + "/huge.json"}, 2, "huge.json: 2684354560 bytes, more than a panel file may have (1048576)"},
        {"panel: cut short", {"check", k + "/cut.json"}, 2, "cut.json:1: expected a key in quotes, found the end of the file"},
        {"panel: wrong JSON type", {"check", k + "/text_version.json"}, 2, "text_version.json:1: \"version\" must be a number, not a string"},
        {"panel: another kind of document", {"check", k + "/bench_document.json"}, 2,
         "bench_document.json:1: \"format\" is 'panelhost-bench', not 'panelhost-panel': not a panel file"},
        {"panel: non-ASCII name", {"check", k + "/панель.json"}, 2, "/панель.json:1: expected a key in quotes"},
        // Background images.
        {"image: empty", {"render", k + "/bg_empty.json", "--out", k + "/out.png"}, 1, "empty.png: is empty"},
        {"image: a folder", {"render", k + "/bg_folder.json", "--out", k + "/out.png"}, 1, "folder.png: is a directory, not a file"},
        {"image: a device", {"render", k + "/bg_device.json", "--out", k + "/out.png"}, 1, "/dev/zero: is a device, not a file"},
        {"image: past its limit", {"render", k + "/bg_huge.json", "--out", k + "/out.png"}, 1,
         "huge.png: 3221225472 bytes, more than a background image may have (268435456)"},
        {"image: cut after its header", {"render", k + "/bg_cut.json", "--out", k + "/out.png"}, 1,
         "cut.png: cannot decode the image: its data is cut short or damaged"},
        {"image: more pixels than a panel", {"render", k + "/bg_pixels.json", "--out", k + "/out.png"}, 1,
         "pixels.png: a 20000 x 20000 image, more than 67108864 pixels"},
        {"image: non-ASCII name, not an image", {"render", k + "/bg_фон.json", "--out", k + "/out.png"}, 1,
         "/фон.png: not a PNG or BMP image"},
        // Bench baselines.
        {"baseline: empty", with(bench, k + "/b_empty.json"), 1, "b_empty.json: is empty"},
        {"baseline: a folder", with(bench, k + "/folder.json"), 1, "folder.json: is a directory, not a file"},
        {"baseline: a device", with(bench, "/dev/zero"), 1, "/dev/zero: is a device, not a file"},
        {"baseline: past its limit", with(bench, k + "/b_huge.json"), 1,
         "b_huge.json: 2684354560 bytes, more than a bench baseline may have (16777216)"},
        {"baseline: cut short", with(bench, k + "/b_cut.json"), 1, "b_cut.json: not JSON, so not a bench JSON document"},
        {"baseline: text version", with(bench, k + "/b_text_version.json"), 1, "b_text_version.json: \"version\" is a string, not a number"},
        {"baseline: no version", with(bench, k + "/b_no_version.json"), 1, "b_no_version.json: the document has no \"version\""},
        {"baseline: numeric format", with(bench, k + "/b_number_format.json"), 1, "b_number_format.json: \"format\" is a number, not a string"},
        {"baseline: numeric file", with(bench, k + "/b_number_file.json"), 1, "b_number_file.json: modules[0].file is a number, not a string"},
        {"baseline: text figure", with(bench, k + "/b_text_cost.json"), 1,
         "b_text_cost.json: modules[0].update.ns_per_call is a string, not a number"},
        {"baseline: non-ASCII name", with(bench, k + "/базовый.json"), 1, "/базовый.json: not JSON, so not a bench JSON document"},
    };
    for (const Case& c : rows) {
        const Result r = panelhost(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.label << ": expected exit " << c.exit_code << ", saw " << r.exit_code << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.label << ": expected \"" << c.message << "\", saw " << r.err;
        EXPECT_EQ(lines(r.err), 1) << c.label << ": expected one line, saw " << r.err;
        EXPECT_EQ(r.err.rfind("panelhost: ", 0), 0u) << c.label << ": " << r.err;
        // "json.exception" is how the messages of the nlohmann JSON library's exceptions begin.
        // Seeing it would mean that an exception's text was printed as it was, in place of
        // panelhost's own words about the file.
        EXPECT_EQ(r.err.find("json.exception"), std::string::npos) << c.label << ": the library's own text reached the user: " << r.err;
        // The documents' format names, "panelhost-bench" and "panelhost-panel", both begin this
        // way, so finding the text on stdout would mean that a refused command had still printed a
        // document or a part of one.
        EXPECT_EQ(r.out.find("panelhost-"), std::string::npos) << c.label << ": a document on stdout: " << r.out;
    }
    // All the image rows write to this one name, and the folder was emptied at the start, so a
    // file here can come only from a render of this run.
    EXPECT_FALSE(exists(k + "/out.png")) << "a refused render wrote its output";

    // What is sound is read: a script and a panel file that open with a byte-order mark, an
    // empty script (no rows), a baseline with a byte-order mark.
    const Case sound[] = {
        {"script: byte-order mark", {"values", module, "--script", k + "/marked.csv"}, 0, "update\telem1:0x2000\n0\t25\n"},
        {"script: empty", {"values", module, "--script", k + "/empty.csv"}, 0, "update\telem1:0x2000\n0\t0\n"},
        {"panel: byte-order mark", {"check", k + "/marked.json"}, 0, "marked.json: OK"},
        {"baseline: byte-order mark", with(bench, k + "/b_marked.json"), 0, "0 figures within 20 % of b_marked.json\n"},
    };
    // For these rows the message is looked for on stdout. The marked script must give 25 in update
    // 0: if the mark were taken as a part of the first line, the heading would not be known as
    // one. A baseline without modules has nothing to compare, hence 0 figures.
    for (const Case& c : sound) {
        const Result r = panelhost(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.label << ": " << r.err;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.label << ": expected \"" << c.message << "\" on stdout, saw\n" << r.out;
    }
}

// The dial's edges, a pixel either side: a pivot on the dial's last column and row is on it, one
// pixel past its right or its bottom edge is off it.
TEST(PanelhostCli, APivotOnePixelPastTheDialIsOffIt)
{
    // The dial is 64 x 64, so its columns and rows run from 0 to 63. A pivot at 64 is the first
    // position outside; a test written with "greater than" instead of "at least" would miss it.
    const struct {
        const char* module;
        const char* warning;  // nullptr: none about the pivot
    } rows[] = {
        {"{F}/warn_pivot_past_right.gau", "warn_pivot_past_right.gau: elem1 needle pivot (64,32) lies outside the dial (64 x 64)"},
        {"{F}/warn_pivot_past_bottom.gau", "warn_pivot_past_bottom.gau: elem1 needle pivot (32,64) lies outside the dial (64 x 64)"},
        {"{F}/pivot_on_last_pixel.gau", nullptr},
    };
    for (const auto& row : rows) {
        const Result r = panelhost({"check", row.module});
        // Off the dial is a contradiction that check warns about, so the exit code stays 0 for all
        // three modules, and the difference shows on stderr alone.
        EXPECT_EQ(r.exit_code, 0) << row.module << ": " << r.err;
        // Where no warning is expected, the search is for the words common to both warnings, so
        // any warning about a needle's pivot is found, whatever position it names.
        if (row.warning) EXPECT_NE(r.err.find(row.warning), std::string::npos) << row.module << ": expected \"" << row.warning << "\", saw\n" << r.err;
        else EXPECT_EQ(r.err.find("needle pivot"), std::string::npos) << row.module << ": no pivot warning expected, saw\n" << r.err;
    }
}

// "--out DIR/" (as a shell completes a folder's name) is the folder DIR, for every command that
// writes into a folder.
TEST(PanelhostCli, AFolderWithASlashAtItsEndIsThatFolder)
{
    // The folder is given with one slash or two at its end, and the file is looked for under the
    // name without them. The range 0:100:2 has two steps and so three frames, numbered 0000 to
    // 0002; the first and the last of them are each looked for in one row.
    const struct {
        const char* label;
        std::vector<std::string> args;
        const char* written;
    } rows[] = {
        {"sweep into a new folder", {"sweep", "{F}/fixture_gauge.gau", "--var", "7=0:100:2", "--out", "{T}/slashed_sweep/"},
         "{T}/slashed_sweep/frame_0002.png"},
        {"sweep, two slashes", {"sweep", "{F}/fixture_gauge.gau", "--var", "7=0:100:2", "--out", "{T}/slashed_twice//"},
         "{T}/slashed_twice/frame_0000.png"},
        {"calibrate", {"calibrate", "{F}/fixture_gauge.gau", "--quiet", "--out", "{T}/slashed_calibrate/"},
         "{T}/slashed_calibrate/fixture_gauge_elem1_overlay.png"},
    };
    for (const auto& row : rows) {
        std::error_code ignored;
        // The folder is taken from the expected file's path, up to its last slash, so a row does
        // not have to name it a second time.
        const std::string folder = expand(row.written).substr(0, expand(row.written).find_last_of('/'));
        // Removed so that the command has to create the folder itself, from the name with the
        // slash at its end, and so that a file of an earlier run cannot stand in for a new one.
        std::filesystem::remove_all(std::filesystem::path(utf8_to_wide(folder)), ignored);
        const Result r = panelhost(row.args);
        EXPECT_EQ(r.exit_code, 0) << row.label << ": " << r.err;
        EXPECT_TRUE(exists(row.written)) << row.label << ": expected " << expand(row.written);
        // Doubled slashes in a message would show that the file names were joined to the folder as
        // it was typed.
        EXPECT_EQ(r.err.find("//"), std::string::npos) << row.label << ": " << r.err;
    }
}

// Goes through the ways an output can end: the frames of a finished sweep, a run stopped before it
// draws, a name taken by a folder, and a file that another program holds. The failed writes are
// judged by the exit code and by what is left in the folder.
TEST(PanelhostCli, OutputFilesAreWholeOrAbsent)
{
    // A sweep creates the folder its frames go into, in a folder that exists (a missing folder
    // above it is refused: a row of EveryBadInputGivesItsMessageAndExitCode). The folder of an
    // earlier run is removed first, so that the sweep has to make it.
    std::error_code ignored;  // a build tree may hold any earlier layout of it (new_folder/deeper/...)
    std::filesystem::remove_all(std::filesystem::path(utf8_to_wide(expand("{T}/new_folder"))), ignored);
    // The removal above ignores errors, so its result is checked here. With the old folder still
    // there, the sweep could succeed without creating anything.
    ASSERT_FALSE(exists("{T}/new_folder")) << "an earlier run's folder stays";
    const Result swept = panelhost({"sweep", "{F}/fixture_gauge.gau", "--var", "7=0:100:2", "--out", "{T}/new_folder"});
    EXPECT_EQ(swept.exit_code, 0) << swept.err;
    EXPECT_TRUE(exists("{T}/new_folder/frame_0002.png"));
    // A run that fails before its frame is drawn leaves no file, not even a temporary one.
    const Result hung = panelhost({"render", "{F}/hostile_update_loop.gau", "--timeout", "0.3", "--out", "{T}/not_written/frame.png"});
    EXPECT_EQ(hung.exit_code, 4) << hung.err;
    // A file that cannot replace what stands at its name (a folder) is not written, and no
    // temporary file of it stays behind.
    CreateDirectoryW(utf8_to_wide(expand("{T}/a_folder.png")).c_str(), nullptr);
    // The name ends in .png and so passes the check of the command line; the failure comes later,
    // when the file is to be put in its place. That is why the exit code is 1 and not 2.
    const Result blocked = panelhost({"render", "{F}/fixture_gauge.gau", "--out", "{T}/a_folder.png"});
    EXPECT_EQ(blocked.exit_code, 1) << blocked.err;
    EXPECT_EQ(lines(blocked.err), 1) << blocked.err;
    WIN32_FIND_DATAW found;
    // Searches the output folder for any temporary file. INVALID_HANDLE_VALUE means that nothing
    // matched, which is the result wanted. A .tmp file put here by something else would make this
    // fail too.
    HANDLE search = FindFirstFileW(utf8_to_wide(expand("{T}/*.tmp")).c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a temporary output file was left behind";
    // There is a search handle to close only when something was found, which means when the check
    // above has already failed.
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    // A file that cannot replace the file at its name (held open by another program, shared with
    // no one) fails after its temporary was written whole: the temporary goes too, and the file
    // held stays as it was.
    const std::wstring held_path = utf8_to_wide(expand("{T}/held/frame.png"));
    // The file to be held gets a folder of its own, as the search for leftovers does not go into
    // folders below the one it names. The folder may exist from an earlier run, so the result is
    // not checked.
    CreateDirectoryW(utf8_to_wide(expand("{T}/held")).c_str(), nullptr);
    // Sharing 0 keeps every other program from opening, deleting or replacing the file while this
    // handle is open. CREATE_ALWAYS makes it empty, which gives the check on its size below a
    // known starting point.
    HANDLE held = CreateFileW(held_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Result replaced = panelhost({"render", "{F}/fixture_gauge.gau", "--out", "{T}/held/frame.png"});
    LARGE_INTEGER size{};
    // The size is read through the handle that is still open, since opening the file a second time
    // would be refused.
    GetFileSizeEx(held, &size);
    // Closed before the checks, and after the run: closed any earlier, the file could be replaced
    // and there would be nothing to test.
    CloseHandle(held);
    EXPECT_EQ(replaced.exit_code, 1) << replaced.err;
    EXPECT_NE(replaced.err.find("held/frame.png: cannot replace the file: "), std::string::npos) << replaced.err;
    // The file was empty when it was created, so any other size means that panelhost wrote into it
    // directly instead of preparing the new content elsewhere.
    EXPECT_EQ(size.QuadPart, 0) << "the file held was written into";
    search = FindFirstFileW(utf8_to_wide(expand("{T}/held/*.tmp")).c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a failed write to a file left its temporary file behind";
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

// Help: each command's own options and no other command's.
TEST(PanelhostCli, HelpShowsTheOptionsOfTheCommandAsked)
{
    struct HelpCase {
        const char* label;
        std::vector<std::string> args;
        // Texts that the help must and must not contain. The absent ones are chosen from the help
        // of other commands, such as "slider" for calibrate, or show a layout mistake:
        // "BASELINE.jsonexit" would appear if a long label ran straight into the next text.
        std::vector<const char*> present, absent;
    } cases[] = {
        {"general help", {"help"}, {"panelhost check", "panelhost render", "panelhost help COMMAND", "exit codes:"}, {"--tolerance"}},
        {"general --help", {"--help"}, {"panelhost check", "panelhost sweep", "exit codes:"}, {}},
        {"help check", {"help", "check"}, {"panelhost check MODULE...", "--strict", "--json", "--allow-unread"}, {"--out", "--scale", "--tolerance"}},
        {"check --help", {"check", "--help"}, {"panelhost check MODULE...", "--strict"}, {"--out", "--baseline"}},
        {"values --help", {"values", "--help"}, {"panelhost values MODULE", "--script FILE", "--json"}, {"--strict", "--out", "--calls"}},
        {"trace --help", {"trace", "--help"}, {"panelhost trace MODULE", "--updates N"}, {"--strict", "--out"}},
        {"bench --help", {"bench", "--help"}, {"panelhost bench MODULE...", "--compare BASELINE.json", "--tolerance"}, {"--strict", "--panel"}},
        {"render --help", {"render", "--help"}, {"panelhost render MODULE", "--panel", "--scale K"}, {"--strict", "--json", "--tolerance"}},
        {"help sweep", {"help", "sweep"}, {"panelhost sweep MODULE", "FROM:TO:STEPS", "--progress"}, {"--json", "--strict"}},
        {"general help names view", {"help"}, {"panelhost view    MODULE [options]"}, {}},
        {"view --help, laid out as every command's", {"view", "--help"},
         {"usage: panelhost view MODULE [options]\n", "keys:\n", "options:\n  --var TOKEN=VALUE", "--range TOKEN=MIN:MAX", "--rate HZ",
          "--install-arg N", "--allow-unread", "exit codes:"},
         {"--json", "--out", "--strict", "--script FILE"}},
        {"help view", {"help", "view"}, {"usage: panelhost view MODULE [options]\n", "--frames N"}, {"--json"}},
        {"a value label never runs into its help", {"bench", "--help"}, {"  --compare BASELINE.json\n"}, {"BASELINE.jsonexit"}},
        {"the default of --updates", {"values", "--help"}, {"default 1;"}, {"sheet 8", "default 8"}},
        {"the default of --updates in sheet", {"sheet", "--help"}, {"updates before each frame (0 to 100000000; default 8"}, {"(0 to 100000000; default 1"}},
        // Each command's help tells an option as it is there, naming no other command.
        {"--out of render", {"render", "--help"}, {"  --out PATH             the PNG file\n"}, {"sweep, calibrate", "(render, sheet)"}},
        {"--out of sweep", {"sweep", "--help"}, {"the folder of the frames (DIR/frame_0000.png"}, {"(render, sheet)", "calibrate)"}},
        {"--out of calibrate", {"calibrate", "--help"}, {"the folder of the pictures and plots (default '.')"}, {"(render, sheet)", "frame_0000"}},
        {"--range of view", {"view", "--help"}, {"the range of the token's slider"}, {"calibrate:", "to sweep"}},
        {"--range of calibrate", {"calibrate", "--help"}, {"the token to sweep and its range"}, {"view:", "slider"}},
        {"--rate of render", {"render", "--help"}, {"with --animate, the animation's frames per second"}, {"updates per second (1 to 240", "render and"}},
        {"--var of sheet", {"sheet", "--help"}, {"the first: TOKEN=V1,V2,... one frame per value"}, {"before the gauge starts"}},
        {"--var of sweep", {"sweep", "--help"}, {"the first: TOKEN=FROM:TO:STEPS, the value of each update"}, {"before the gauge starts"}},
        {"--panel of render", {"render", "--help"}, {"transparent writes RGBA PNGs, a colour RGB ones."}, {"checkerboard"}},
        {"--panel of view", {"view", "--help"}, {"transparent shows a checkerboard."}, {"RGBA PNGs"}},
        {"--rate of view", {"view", "--help"}, {"updates per second (1 to 240; default 30, the panel rate)\n"}, {"render and", "--animate,"}},
        {"--help after a module", {"sheet", "{F}/fixture_gauge.gau", "--help"}, {"panelhost sheet MODULE"}, {"--strict"}},
    };
    // Help is a success: exit code 0, the text on stdout and nothing at all on stderr. The same
    // holds when --help comes after a module, so a request for help is not treated as a run with a
    // mistake in it.
    for (const HelpCase& c : cases) {
        const Result r = panelhost(c.args);
        EXPECT_EQ(r.exit_code, 0) << c.label << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.label;
        for (const char* p : c.present) EXPECT_NE(r.out.find(p), std::string::npos) << c.label << ": expected \"" << p << "\" in\n" << r.out;
        for (const char* a : c.absent) EXPECT_EQ(r.out.find(a), std::string::npos) << c.label << ": no \"" << a << "\" expected in\n" << r.out;
    }
}

// Several modules, --quiet, and the warnings of check: what reaches each stream.
TEST(PanelhostCli, StreamsCarryVerdictsWarningsAndErrorsOnly)
{
    // One run and the full picture of its two streams. Several modules in one call end with the
    // highest exit code among them: 0, 4 and 1 give 4, though the last module failed with 1.
    struct StreamCase {
        const char* label;
        std::vector<std::string> args;
        int exit_code;
        const char* out;  // the whole of stdout, or nullptr: not compared
        std::vector<const char*> err_lines;  // stderr, line by line, each a prefix of its line
    } cases[] = {
        {"two sound modules", {"check", "--quiet", "{F}/fixture_gauge.gau", "{F}/raw_ok.gau"}, 0, "", {}},
        {"worst exit code of several", {"check", "--quiet", "{F}/fixture_gauge.gau", "{F}/bad_callback_hang.gau", "--timeout", "0.3",
                                        "{F}/bad_null_callback.gau"}, 4, "",
         {"panelhost: {F}/bad_callback_hang.gau: update#0 did not return",
          "panelhost: {F}/bad_null_callback.gau: elem1 update_callback is null"}},
        {"warning on stderr, verdict kept", {"check", "--quiet", "{F}/warn_default_size.gau"}, 0, "",
         {"panelhost: warning: {F}/warn_default_size.gau: default_size 250 differs from the width of the background bitmap"}},
        {"every contradiction its own line", {"check", "--quiet", "{F}/warn_pivot_outside.gau", "{F}/warn_scale_point_outside.gau"}, 0, "",
         {"panelhost: warning: {F}/warn_pivot_outside.gau: elem1 needle pivot (80,32) lies outside the dial",
          "panelhost: warning: {F}/warn_scale_point_outside.gau: elem1 scale table #2 point (32,90) lies outside the dial"}},
        {"quiet values", {"values", "--quiet", "{F}/fixture_gauge.gau"}, 0, "", {}},
        {"quiet render", {"render", "{F}/fixture_gauge.gau", "--quiet", "--out", "quiet.png"}, 0, "", {}},
        {"progress only when asked", {"values", "{F}/fixture_gauge.gau", "--updates", "3"}, 0, nullptr, {}},
    };
    // Compares stdout as a whole and stderr line by line, so a line too many on either stream is
    // noticed and not just a missing one.
    for (const StreamCase& c : cases) {
        std::vector<std::string> args = c.args;
        const Result r = panelhost(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.label << "\nstderr: " << r.err;
        // The null has to be tested before the comparison. It marks the row where just stderr
        // matters, a run without --progress that must stay quiet there.
        if (c.out) {
            EXPECT_EQ(r.out, c.out) << c.label;
        }
        std::vector<std::string> seen;
        // Split here and not with split_lines, which drops blank lines: a blank line on stderr has
        // to count as a line too many.
        for (std::size_t start = 0, end; (end = r.err.find('\n', start)) != std::string::npos; start = end + 1)
            seen.push_back(r.err.substr(start, end - start));
        EXPECT_EQ(seen.size(), c.err_lines.size()) << c.label << ": stderr\n" << r.err;
        // The loop ends with the shorter of the two lists. A difference in length was reported
        // just above, and reading past the end of either would break the test program itself.
        for (std::size_t i = 0; i < c.err_lines.size() && i < seen.size(); ++i) {
            std::string want = c.err_lines[i];
            // Each expected line has to contain "{F}". Without it find returns npos, and replace
            // throws an exception instead of failing a check.
            want.replace(want.find("{F}"), 3, FIXTURE_DIR);
            EXPECT_EQ(seen[i].rfind(want, 0), 0u) << c.label << ": line " << i << " expected to start\n" << want << "\nseen\n" << seen[i];
        }
    }
    // Without --quiet, one verdict line per module on stdout, in the order given.
    const Result r = panelhost({"check", "{F}/fixture_gauge.gau", "{F}/bad_callback_fault.gau", "{F}/raw_ok.gau"});
    // The highest of 0, 3 and 0. The module after the faulting one is checked all the same, as the
    // list of verdicts below shows.
    EXPECT_EQ(r.exit_code, 3) << r.err;
    std::vector<std::string> verdicts;
    // Picks the verdict lines out of the full reports, so the rest of the report can change
    // without touching this test.
    for (std::size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = r.out.substr(start, end - start);
        // The length is tested first because size() is unsigned: on a line of three characters,
        // size() - 4 would wrap to a huge position and compare would throw. OK has to stand at the
        // line's end, while FAILED is followed by its exit code.
        if (line.size() > 4 && (line.compare(line.size() - 4, 4, ": OK") == 0 || line.find(": FAILED") != std::string::npos))
            verdicts.push_back(line);
    }
    // A sound module is listed under its gauge's name, so raw_ok.gau appears as raw_gauge; one
    // that failed is listed under its file's name. The comparison covers the order as well.
    const std::vector<std::string> expected = {"fixture_gauge: OK", "bad_callback_fault.gau: FAILED (exit 3)", "raw_gauge: OK"};
    EXPECT_EQ(verdicts, expected) << r.out;
}

// A long sweep tells how far it is, at most once a second; the frames are what it writes.
TEST(PanelhostCli, LongWorkShowsProgressWhenAsked)
{
    char dir[MAX_PATH];
    // GetTempPathA returns the folder with a backslash at its end, so the name is added to it
    // directly.
    GetTempPathA(MAX_PATH, dir);
    const std::string out = std::string(dir) + "panelhost_progress_sweep";
    // Each frame's update sleeps 4 ms in the module's callback: the sweep lasts 1.6 s at least on
    // any machine, past the second after which progress shows its first line.
    const Result r = panelhost({"sweep", "{F}/sleepy_callback.gau", "--var", "7=0:100:399", "--progress", "--out", out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int progress = 0;
    // Every line on stderr has to be a progress line, so this also shows that nothing else is
    // written there. 399 steps make 400 frames, the total each line must name.
    for (std::size_t start = 0, end; (end = r.err.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = r.err.substr(start, end - start);
        EXPECT_EQ(line.rfind("sweep: ", 0), 0u) << line;
        EXPECT_NE(line.find(" of 400 frames, "), std::string::npos) << line;
        ++progress;
    }
    // How many lines appear depends on how fast the machine draws, since they come by the clock
    // and not by the frame. The test therefore asks for at least one and sets no upper number.
    EXPECT_GE(progress, 1) << "no progress line from a sweep of 400 frames";
    // The same folder is used again, so this sweep also runs where frames already lie. Its stderr
    // is captured and is no terminal, and without --progress it must stay empty.
    const Result quiet = panelhost({"sweep", "{F}/fixture_gauge.gau", "--var", "7=0:100:2", "--out", out});
    EXPECT_EQ(quiet.err, "") << "progress without --progress, stderr not a terminal";
}

TEST(PanelhostCli, CheckReportsTheFixtureGauge)
{
    const Result r = panelhost({"check", "{F}/fixture_gauge.gau"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The pieces leave out what may change from one build of the fixture to the next, such as the
    // digits after "rva 0x". The scale's points can be worked out from the needle's position
    // (32,32): (60,32) lies 28 pixels to the right, which is 90 degrees from the top at distance
    // 28; (32,60) lies 28 pixels below, which is 180 degrees at the same distance.
    const char* expected[] = {
        "ImportTable  rva 0x",  // exports, named and typed, with their ordinals
        "data (.data), ordinal 1",
        "data (.data), ordinal 2",
        "\nimports:\n  KERNEL32.dll (",  // each imported DLL with what the module takes from it
        " VirtualProtect ",
        "\n  msvcrt.dll (",
        "linkage (rva 0x",
        "module id 0x13",
        "version 610, name \"fixture_gauge\", default_size 64",
        "elem0 (rva 0x",
        "static image, resource 0x1000, position (0,0), image offset (0,0), flags 1",
        "elem1 (rva 0x",
        "needle, resource 0x2000, position (32,32), image offset (4,4), flags 3",
        "failure list: null",
        "): empty",
        "source_var token 7",
        "#1 point (60,32)    value 50       angle   90.00 distance   28.00",
        "#2 point (32,60)    value 100      angle  180.00 distance   28.00",
        "ProductName = \"Fixture gauge\"",
        "translation 0x0409 0x04B0",
        "0x2000 (elem1): 40 x 9, stride 40, 8 bits",
        "palette entry 0 (0,0,0)",
        "#0 type 1, box (0,0,0,0), cursor -1, help id 0xF1F1",
        "\ntokens read: 7\n",
    };
    // Each piece is looked for in the whole report by itself, so the order of the pieces is not
    // checked, except within a piece that spans a line end.
    for (const char* e : expected) EXPECT_NE(r.out.find(e), std::string::npos) << "expected \"" << e << "\" in\n" << r.out;
    // Stable from run to run: no absolute addresses of this load.
    EXPECT_EQ(panelhost({"check", "{F}/fixture_gauge.gau"}).out, r.out);
}

TEST(PanelhostCli, ValuesReplayAScriptAtFullPrecision)
{
    // The script also sets token 99, which the fixture never reads.
    const Result r = panelhost({"values", "{F}/fixture_gauge.gau", "--script", "{D}/data/replay.csv", "--allow-unread"});
    // Without --allow-unread this run would end with exit code 2, because of the script's token
    // 99. Once the run has failed, the comparison of the table would add nothing.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Each row applies before its update; the fixture's needle shows variable 7 unchanged.
    EXPECT_EQ(r.out,
              "update\telem1:0x2000\n"
              "0\t25\n"
              "1\tnan\n"
              "2\t1e+300\n"
              "3\t-inf\n"
              "4\t75.5\n");
    // A value given with --var is set for the whole run, so both updates show it. 0.1 has no exact
    // form as a double; the shortest text that reads back as the same number is wanted, and not
    // its long decimal expansion.
    const Result more = panelhost({"values", "{F}/fixture_gauge.gau", "--var", "7=0.1", "--updates", "2"});
    EXPECT_EQ(more.out, "update\telem1:0x2000\n0\t0.1\n1\t0.1\n") << more.err;
}

TEST(PanelhostCli, TraceOfTheFixtureMatchesTheGoldenTrace)
{
    // The install argument, the phase and the script's values all end up in the trace, so the
    // options and the golden file belong together: a change to one needs a new version of the
    // other.
    const Result r = panelhost({"trace", "{F}/fixture_gauge.gau", "--script", "{D}/data/replay.csv", "--updates", "3",
                             "--install-arg", "7", "--phase", "2", "--allow-unread"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string golden = read_whole_file(TEST_DATA_DIR "/golden/fixture_gauge.trace");
    // The comparison covers every byte. It can hold from run to run only as long as the trace
    // contains no times and no addresses that depend on where the module was loaded.
    EXPECT_EQ(r.out, golden) << "to accept a new trace, copy the output above into tests/host/golden/fixture_gauge.trace";
}

TEST(PanelhostCli, BenchPrintsEachCallbackAndTheUpdateBesideTheBaselines)
{
    // The baseline module is named outright, so the result does not depend on where bench would
    // look for one by itself.
    const Result r = panelhost({"bench", "{F}/fixture_gauge.gau", "--baseline", "{F}/bench_baseline.gau", "--calls", "1000"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The pieces stop before the measured figures or start after them, since times differ on every
    // run. What can be fixed is fixed: 1000 calls as asked for, and 0 calls of lookup_var by this
    // gauge's callback.
    for (const char* e : {"bench fixture_gauge: file ", "bitmap payload ", "baseline module " FIXTURE_DIR "/bench_baseline.gau: lookup_var callback ",
                          "elem1 update_callback: ", "over 1000 calls, 0 lookup_var per call; ", "x the baseline module's plain callback",
                          "x the baseline module's update", "x the baseline module's frames\n"})
        EXPECT_NE(r.out.find(e), std::string::npos) << "expected \"" << e << "\" in\n" << r.out;
}

// Where bench finds bench_baseline.gau, and what it says it used: beside the module first (a
// folder beyond the ANSI code page too), beside the program; and without one, figures whose
// lines end with the figure.
TEST(PanelhostCli, BenchNamesTheBaselineModuleItFound)
{
    const std::string t = expand("{T}");
    const std::string cyrillic = t + "/датчики", lone = t + "/lone";
    // Both folders start out empty. A bench_baseline.gau left in the second one would be found by
    // the run that is meant to find none.
    for (const std::string& folder : {cyrillic, lone}) {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(utf8_to_wide(folder)), ignored);
        ASSERT_TRUE(CreateDirectoryW(utf8_to_wide(folder).c_str(), nullptr)) << folder;
    }
    // FALSE allows an existing file to be replaced, and the comparison turns the Windows BOOL into
    // a bool for ASSERT_TRUE.
    const auto copy = [](const std::string& from, const std::string& to) {
        return CopyFileW(utf8_to_wide(from).c_str(), utf8_to_wide(to).c_str(), FALSE) != 0;
    };
    ASSERT_TRUE(copy(FIXTURE_DIR "/fixture_gauge.gau", cyrillic + "/fixture_gauge.gau"));
    ASSERT_TRUE(copy(FIXTURE_DIR "/bench_baseline.gau", cyrillic + "/bench_baseline.gau"));
    // A program with no baseline module anywhere it looks: its own folder and the module's.
    ASSERT_TRUE(copy(PANELHOST_PATH, lone + "/panelhost.exe"));
    // The gauge goes into the same folder as the copied program, so the program's folder and the
    // module's folder are one and the same, and it holds no baseline module.
    ASSERT_TRUE(copy(FIXTURE_DIR "/fixture_gauge.gau", lone + "/fixture_gauge.gau"));

    const Result beside = panelhost({"bench", cyrillic + "/fixture_gauge.gau", "--calls", "1000"});
    ASSERT_EQ(beside.exit_code, 0) << beside.err;
    // Asks for the full path and not just the file name, because the fixtures folder has a module
    // of the same name. Only the path tells that the one beside the gauge was taken.
    const std::string named = "  baseline module " + cyrillic + "/bench_baseline.gau: ";
    EXPECT_NE(beside.out.find(named), std::string::npos) << "expected \"" << named << "\" in\n" << beside.out;

    // Runs the copied program through run_program, since panelhost() starts the one at
    // PANELHOST_PATH, and bench also looks in the folder of the program that is running.
    const Result none = run_program(lone + "/panelhost.exe", {"bench", lone + "/fixture_gauge.gau", "--calls", "1000"});
    ASSERT_EQ(none.exit_code, 0) << none.err;
    EXPECT_NE(none.out.find("(no bench_baseline.gau found: ratios left out; give --baseline FILE)"), std::string::npos) << none.out;
    // With a baseline, the figures are followed by ratios such as "x the baseline module's
    // update". Without one there is nothing to divide by, so no such text may appear.
    EXPECT_EQ(none.out.find(" x the "), std::string::npos) << "a ratio without a baseline module:\n" << none.out;
    // The lines from split_lines are never empty, so back() below is valid on each of them.
    for (const std::string& line : split_lines(none.out)) {
        // Takes the last two characters, or the whole line when it is shorter than that. A
        // separator followed by a blank, "; ", would not show in the last character alone, so it
        // is looked for as a pair; a bare ';' or ',' is caught by the last character.
        const std::string end = line.size() >= 2 ? line.substr(line.size() - 2) : line;
        EXPECT_TRUE(end != "; " && line.back() != ';' && line.back() != ',') << "a line ends in a separator: '" << line << "'";
    }
}

}  // namespace
