// input_file.cpp - the bounded reader of every input file (see input_file.h).
#include "base/input_file.h"

#include <windows.h>

#include <algorithm>

#include "base/wide.h"

namespace panelhost {

namespace {

const InputKindRow kinds[] = {
    {InputKind::module, "a gauge module", std::uint64_t{256} << 20, false},
    {InputKind::script, "a script", std::uint64_t{64} << 20, true},
    {InputKind::panel, "a panel file", std::uint64_t{1} << 20, false},
    {InputKind::image, "a background image", std::uint64_t{256} << 20, false},
    {InputKind::baseline, "a bench baseline", std::uint64_t{16} << 20, false},
    {InputKind::font, "a label font", std::uint64_t{32} << 20, false},
};

// The handle of what stands at `path`, opened for reading and looked at: INVALID_HANDLE_VALUE
// and the reason if it is no file of the kind.
HANDLE open_checked(const std::string& path, const InputKindRow& row, std::uint64_t& size, std::string& problem)
{
    // Backup semantics: a directory opens too, so that it is refused as a directory and not as
    // "access denied".
    const HANDLE h = CreateFileW(to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        problem = error == ERROR_ACCESS_DENIED && is_directory(path) ? "is a directory, not a file"
                                                                     : "cannot open: " + windows_error_text(error);
        return h;
    }
    const DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (type == FILE_TYPE_CHAR) problem = "is a device, not a file";
    else if (type == FILE_TYPE_PIPE) problem = "is a pipe, not a file";
    else if (!GetFileInformationByHandle(h, &info)) problem = "cannot open: " + windows_error_text(GetLastError());
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) problem = "is a directory, not a file";
    else if (type != FILE_TYPE_DISK) problem = "is a device, not a file";
    if (problem.empty()) {
        size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
        if (size == 0 && !row.may_be_empty) problem = "is empty";
        else if (size > row.max_bytes)
            problem = std::to_string(size) + " bytes, more than " + row.name + " may have (" + std::to_string(row.max_bytes) + ")";
    }
    if (!problem.empty()) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

}  // namespace

const InputKindRow& input_kind(InputKind kind) { return kinds[static_cast<int>(kind)]; }

std::string check_input_file(const std::string& path, InputKind kind, std::uint64_t& size)
{
    std::string problem;
    const HANDLE h = open_checked(path, input_kind(kind), size, problem);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return problem;
}

std::string read_input_file(const std::string& path, InputKind kind, std::string& bytes)
{
    const InputKindRow& row = input_kind(kind);
    std::uint64_t size = 0;
    std::string problem;
    const HANDLE h = open_checked(path, row, size, problem);
    if (h == INVALID_HANDLE_VALUE) return problem;
    // Read to the end, never past the limit: a file that grows meanwhile is refused by its size.
    // The buffer holds what the size said and grows by up to 1 MiB at a time beyond it, to one
    // byte past the limit at most.
    bytes.assign(static_cast<std::size_t>(size), '\0');
    const std::size_t cap = static_cast<std::size_t>(row.max_bytes) + 1;
    std::size_t got_all = 0;
    for (;;) {
        if (got_all == bytes.size()) {
            if (bytes.size() >= cap) break;
            bytes.resize(std::min(cap, bytes.size() + (std::size_t{1} << 20)));
        }
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got_all, std::size_t{1} << 20));
        if (!ReadFile(h, bytes.data() + got_all, want, &got, nullptr)) {
            problem = "cannot read: " + windows_error_text(GetLastError());
            break;
        }
        if (got == 0) break;
        got_all += got;
    }
    if (problem.empty() && got_all > row.max_bytes)
        problem = "more than " + std::string(row.name) + " may have (" + std::to_string(row.max_bytes) + " bytes)";
    CloseHandle(h);
    bytes.resize(got_all);
    if (!problem.empty()) bytes.clear();
    return problem;
}

}  // namespace panelhost
