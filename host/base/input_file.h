// input_file.h - every file panelhost reads, read whole and within the limit of its kind.
//
//   std::string bytes;
//   const std::string problem = read_input_file("flight.csv", InputKind::script, bytes);
//   if (!problem.empty()) ... "panelhost: flight.csv: " + problem
//
// The path is opened once through the wide-character calls; what stands there is looked at
// before a byte is read: a directory, a device (/dev/zero, NUL) or a pipe is refused by what it
// is, a file larger than its kind's limit by its size. A file that grows while it is read stops
// at the limit too, so no input takes more memory than its kind allows. The table of kinds and
// limits is input_kinds(); the README prints the same table.
#pragma once

#include <cstdint>
#include <string>

namespace panelhost {

enum class InputKind { module, script, panel, image, baseline, font };

struct InputKindRow {
    InputKind kind;
    const char* name;         // "a script", for messages: "... more than a script may have"
    std::uint64_t max_bytes;  // the largest file of the kind
    bool may_be_empty;        // an empty file is a valid one (a script with no rows)
};

// One row per kind, in the order of InputKind.
const InputKindRow& input_kind(InputKind kind);

// "" or what is wrong, without the path: "cannot open: REASON", "is a directory, not a file",
// "is a device, not a file", "is a pipe, not a file", "is empty",
// "N bytes, more than a script may have (LIMIT)", "cannot read: REASON".
// The checks without the reading, for a file another reader maps (a module): its size in `size`.
std::string check_input_file(const std::string& path, InputKind kind, std::uint64_t& size);
// The checks, then the whole file into `bytes`.
std::string read_input_file(const std::string& path, InputKind kind, std::string& bytes);

}  // namespace panelhost
