// wide.h - paths and system texts as UTF-8.
//
// panelhost keeps every path and message in UTF-8 and hands paths to Windows through the
// wide-character calls only: the narrow ones go through the ANSI code page, which cannot spell a
// path such as 計器/速度計.gau.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace panelhost {

// UTF-8 to UTF-16 and back; what is not valid in the source becomes U+FFFD.
std::wstring to_wide(const std::string& utf8);
std::string to_utf8(const std::wstring& wide);

// The process's command line, split as the system splits it (base/command_line.h), in UTF-8
// (argv[0] first).
std::vector<std::string> utf8_arguments();

// Windows' own text for an error code, without the closing period ("Disk full"); "error N" if
// it has none.
std::string windows_error_text(unsigned long code);
// strerror for the C runtime's errno.
std::string errno_text(int error);

// _wfopen of a UTF-8 path.
std::FILE* open_file(const std::string& path, const char* mode);
// True if the path names an existing directory.
bool is_directory(const std::string& path);
// The size of a file in bytes (64 bits), or false with the reason.
bool file_size(const std::string& path, std::uint64_t& size, std::string& reason);

}  // namespace panelhost
