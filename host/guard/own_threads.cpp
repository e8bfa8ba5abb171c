// own_threads.cpp - this process's threads, one by one (own_threads.h).
#include "guard/own_threads.h"

#include <windows.h>

#include <tlhelp32.h>

namespace panelhost {

namespace {

// NTSTATUS NtGetNextThread(process, thread, access, attributes, flags, &next): the thread after
// `thread` (null: the first) of `process`, opened with `access`.
using NextThread = LONG(NTAPI*)(HANDLE, HANDLE, ACCESS_MASK, ULONG, ULONG, HANDLE*);

// The lookup runs once, on the first call, and its result is kept; null means ntdll has no such
// export.
NextThread next_thread_call()
{
    static const NextThread call = [] {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll ? reinterpret_cast<NextThread>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtGetNextThread"))) : nullptr;
    }();
    return call;
}

constexpr LONG no_more_entries = static_cast<LONG>(0x8000001A);  // STATUS_NO_MORE_ENTRIES

// Appends ids to `out` and returns true only when the walk reached the end of the list; on false,
// `out` may hold part of it.
bool walk_own_threads(std::vector<unsigned long>& out)
{
    const NextThread next = next_thread_call();
    if (!next) return false;
    const DWORD self = GetCurrentThreadId();
    HANDLE thread = nullptr;
    for (;;) {
        HANDLE following = nullptr;
        const LONG status = next(GetCurrentProcess(), thread, THREAD_QUERY_LIMITED_INFORMATION, 0, 0, &following);
        // The previous handle marks the position for the call above, so it is closed only
        // afterwards; this also frees the last one before either return.
        if (thread) CloseHandle(thread);
        if (status == no_more_entries) return true;
        if (status < 0 || !following) return false;
        thread = following;
        const DWORD id = GetThreadId(thread);
        // GetThreadId gives 0 on failure; that thread is left out and the walk goes on.
        if (id != 0 && id != self) out.push_back(id);
    }
}

std::vector<unsigned long> from_snapshot()
{
    std::vector<unsigned long> out;
    // A thread snapshot ignores the process id argument and covers the whole system, hence the
    // owner check below.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return out;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    const DWORD process = GetCurrentProcessId(), self = GetCurrentThreadId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self) out.push_back(entry.th32ThreadID);
    CloseHandle(snapshot);
    return out;
}

}  // namespace

std::vector<unsigned long> other_threads_of_this_process()
{
    std::vector<unsigned long> out;
    if (walk_own_threads(out)) return out;
    // Builds a fresh list, so ids from a walk that broke off are dropped, not duplicated.
    return from_snapshot();
}

}  // namespace panelhost
