// output_file.h - the files panelhost writes: whole, or not at all.
//
//   std::string problem = write_whole_file("rpm.png", bytes.data(), bytes.size());
//   if (!problem.empty()) ... "panelhost: rpm.png: " + problem
//
// A file is written under a temporary name in its own folder ("rpm.png.1234.tmp"), every write,
// the flush and the close are checked, and only a complete file is renamed to its name: a full
// disk or any other failure leaves no truncated file behind (and no temporary one). A device or a
// pipe standing at the name (/dev/full, /dev/stdout) is written directly, with the same checks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace panelhost {

// "" or what went wrong: "cannot open for writing: REASON", "cannot write: REASON",
// "cannot replace the file: REASON", "cannot write: it is a directory, not a file".
std::string write_whole_file(const std::string& path, const void* data, std::size_t size);

// Stops every write of this process for good: waits for those under way to end (each file whole,
// or its temporary removed) and holds every later one before it begins. For an interrupted run,
// before the output it had not finished is removed (child/interrupt.h).
void stop_output_writes();

// True if a device or a pipe (not a file on a disk) stands at `path` (/dev/full, /dev/stdout).
bool is_device_path(const std::string& path);

// A folder's path without the separators at its end: "frames/" and "frames//" are "frames"; a
// root ("/", "C:\\") stays as it is.
std::string folder_path(const std::string& path);

// Creates the folder `path` and every missing folder above it. "" or what went wrong:
// "cannot create the directory: REASON", "not a directory".
std::string make_directories(const std::string& path);

// What a command made that a failure takes back: the files named (those there), then the
// folder, if the command made it (`made_folder`) and it is empty by then. Never fails.
void remove_outputs(const std::vector<std::string>& files, const std::string& folder, bool made_folder);

}  // namespace panelhost
