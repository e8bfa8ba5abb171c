// progress.cpp - progress lines through the stderr of the panelhost the user started.
#include "app/cli/progress.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "base/clock.h"
#include "base/text.h"

namespace panelhost {
namespace {

// Hands the user's stderr down to a child process: share_progress_stream makes an inheritable
// duplicate of the handle and puts its number in this environment variable, and a Progress in the
// child reads it back and writes there. The call must come before the child starts, since handles
// and environment are inherited at creation.
constexpr const char* stream_variable = "PANELHOST_PROGRESS_STREAM";

}  // namespace

void share_progress_stream(bool asked, bool allowed)
{
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (!allowed) asked = false;
    else if (!asked) asked = err && err != INVALID_HANDLE_VALUE && GetFileType(err) == FILE_TYPE_CHAR;
    HANDLE shared = nullptr;
    if (!asked || !DuplicateHandle(GetCurrentProcess(), err, GetCurrentProcess(), &shared, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        // Removes a value inherited from an outer process, which the child would otherwise take
        // for a handle of its own.
        SetEnvironmentVariableA(stream_variable, nullptr);
        return;
    }
    SetEnvironmentVariableA(stream_variable, std::to_string(reinterpret_cast<std::uintptr_t>(shared)).c_str());
}

Progress::Progress(std::string what, std::uint64_t total, std::string unit)
    : what_(std::move(what)), unit_(std::move(unit)), total_(total), stream_(nullptr), start_(now_seconds()), last_(start_)
{
    // Read from the process's environment, not the C library's copy: the panelhost the user
    // started sets it for itself too, and writes the progress of the runs it drives.
    char value[32] = {};
    const DWORD got = GetEnvironmentVariableA(stream_variable, value, sizeof value);
    if (got > 0 && got < sizeof value) stream_ = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(value, nullptr, 10)));
}

void Progress::tick(std::uint64_t done)
{
    if (!stream_) return;
    const double now = now_seconds();
    // last_ begins at the start time, so ticks at 0.4, 1.1, 1.9 and 2.2 s print at 1.1 and 2.2.
    if (now - last_ < 1.0) return;
    last_ = now;
    const std::string line = format("%s: %llu of %llu %s, %.0f s\n", what_.c_str(), static_cast<unsigned long long>(done),
                                    static_cast<unsigned long long>(total_), unit_.c_str(), now - start_);
    DWORD written = 0;
    WriteFile(static_cast<HANDLE>(stream_), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace panelhost
