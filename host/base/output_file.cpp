// output_file.cpp - checked writes through a temporary file, and folders with their parents.
#include "base/output_file.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "base/text.h"
#include "base/wide.h"

namespace panelhost {

namespace {

// Whether a device or pipe (not a file on a disk) stands at `path`.
bool is_device(const std::wstring& path)
{
    // OPEN_EXISTING creates nothing when the name is free. A directory does not open without
    // backup semantics, so it counts as no device and is left to the caller's own test.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// Writes and closes `f`; "" or what went wrong.
std::string write_and_close(std::FILE* f, const void* data, std::size_t size)
{
    // Cleared so that a short write which sets no errno is reported as "cut short" and not with an
    // older error.
    errno = 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    // Kept at once, because fclose below runs in every case, to free the stream, and may change
    // errno. The first step that failed thus gives the reason.
    int error = errno;
    const bool flushed = written && std::fflush(f) == 0;
    if (written && !flushed) error = errno;
    const bool closed = std::fclose(f) == 0;
    if (written && flushed && !closed) error = errno;
    if (written && flushed && closed) return "";
    return "cannot write: " + (error ? errno_text(error) : std::string("the write was cut short"));
}

}  // namespace

namespace {

// Held shared by every write, taken for good by stop_output_writes.
SRWLOCK writes_gate = SRWLOCK_INIT;

// Releases the lock on every return path. Copying is deleted because a copy would release the lock
// a second time.
struct WriteUnderGate {
    WriteUnderGate() { AcquireSRWLockShared(&writes_gate); }
    ~WriteUnderGate() { ReleaseSRWLockShared(&writes_gate); }
    WriteUnderGate(const WriteUnderGate&) = delete;
    WriteUnderGate& operator=(const WriteUnderGate&) = delete;
};

}  // namespace

// The lock is never released, so a later writer blocks in WriteUnderGate's constructor, and so
// would a second call of this function. It must not be called by a thread that is itself inside a
// write.
void stop_output_writes() { AcquireSRWLockExclusive(&writes_gate); }

std::string write_whole_file(const std::string& path, const void* data, std::size_t size)
{
    // Taken before anything is opened and released after the last cleanup, so stop_output_writes
    // never returns while a temporary file is half written.
    const WriteUnderGate gate;
    const std::wstring target = to_wide(path);
    if (is_device(target)) {
        std::FILE* f = _wfopen(target.c_str(), L"wb");
        if (!f) return "cannot open for writing: " + errno_text(errno);
        return write_and_close(f, data, size);
    }
    if (is_directory(path)) return "cannot write: it is a directory, not a file";
    // In the target's own folder, because MoveFileExW without MOVEFILE_COPY_ALLOWED cannot move a
    // file to another volume. The process id keeps two processes writing the same target apart.
    const std::wstring temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    std::FILE* f = _wfopen(temporary.c_str(), L"wb");
    if (!f) return "cannot open for writing: " + errno_text(errno);
    std::string problem = write_and_close(f, data, size);
    if (problem.empty() && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
        problem = "cannot replace the file: " + windows_error_text(GetLastError());
    if (!problem.empty()) DeleteFileW(temporary.c_str());
    return problem;
}

bool is_device_path(const std::string& path) { return is_device(to_wide(path)); }

std::string folder_path(const std::string& path)
{
    // A drive root keeps its separator, since "C:" alone means the current folder on that drive.
    std::string p = path;
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\') && !(p.size() == 3 && p[1] == ':')) p.pop_back();
    return p;
}

std::string make_directories(const std::string& path)
{
    const std::wstring wide = to_wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return attributes & FILE_ATTRIBUTE_DIRECTORY ? "" : "not a directory";
    // The parent first, unless this is a root ("/", "C:\") or a name without a folder.
    if (const std::string parent = parent_folder(path); !parent.empty()) {
        // Each parent is shorter than its path, so the recursion ends at a root or a bare name.
        // For "a/b/c" it makes "a", then "a/b", then "a/b/c".
        const std::string problem = make_directories(parent);
        if (problem == "not a directory") return "cannot create the directory: a file stands in its way";
        if (!problem.empty()) return problem;
    }
    // Already existing is no failure: another process may have made the folder since the look
    // above, or the path was "a/" and the call for its parent made "a".
    if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return "cannot create the directory: " + windows_error_text(GetLastError());
    // Looked at again, because the name that already existed may belong to a file.
    const DWORD made = GetFileAttributesW(wide.c_str());
    if (made == INVALID_FILE_ATTRIBUTES || !(made & FILE_ATTRIBUTE_DIRECTORY)) return "not a directory";
    return "";
}

void remove_outputs(const std::vector<std::string>& files, const std::string& folder, bool made_folder)
{
    // Files go first, as RemoveDirectoryW takes only an empty folder. Results are ignored, so a
    // file already gone does not stop the rest.
    for (const std::string& f : files) DeleteFileW(to_wide(f).c_str());
    if (made_folder && !folder.empty()) RemoveDirectoryW(to_wide(folder).c_str());
}

}  // namespace panelhost
