// wide.cpp - UTF-8 paths through the wide-character Windows calls.
#include "base/wide.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "base/command_line.h"

namespace panelhost {

// Converts between the UTF-8 used inside the program and the UTF-16 of the Windows calls. Paths go
// out through to_wide just before a call, while the command line and system messages come back
// through to_utf8. Both conversions call Windows twice, first for the length and then to fill a
// string of that size.
std::wstring to_wide(const std::string& utf8)
{
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string to_utf8(const std::wstring& wide)
{
    // A length of zero is an error for WideCharToMultiByte, so empty text is answered here.
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::vector<std::string> utf8_arguments()
{
    const std::wstring line = GetCommandLineW();
    // Only an empty command line names the program by its path.
    wchar_t path[MAX_PATH] = {};
    // GetModuleFileNameW returns MAX_PATH when the path was cut; the test below then passes an
    // empty name instead of a truncated one.
    const DWORD n = line.empty() ? GetModuleFileNameW(nullptr, path, MAX_PATH) : 0;
    std::vector<std::string> out;
    for (const std::wstring& word : split_command_line(line, std::wstring(path, n < MAX_PATH ? n : 0))) out.push_back(to_utf8(word));
    return out;
}

std::string windows_error_text(unsigned long code)
{
    wchar_t text[256] = {};
    // Asks for English whatever the user's language; if the system has no such text, n is 0 and
    // only the number is reported.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                             MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), text, 256, nullptr);
    while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r' || text[n - 1] == L' ' || text[n - 1] == L'.')) text[--n] = 0;
    if (n == 0) return "error " + std::to_string(code);
    return to_utf8(std::wstring(text, n));
}

std::string errno_text(int error) { return std::strerror(error); }

std::FILE* open_file(const std::string& path, const char* mode)
{
    return _wfopen(to_wide(path).c_str(), to_wide(mode).c_str());
}

bool file_size(const std::string& path, std::uint64_t& size, std::string& reason)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(to_wide(path).c_str(), GetFileExInfoStandard, &data)) {
        reason = windows_error_text(GetLastError());
        return false;
    }
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined; high 1 and low 0
    // give 4294967296.
    size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    return true;
}

bool is_directory(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit alone would make a missing
    // path look like a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace panelhost
