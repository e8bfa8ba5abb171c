// parent_watch.cpp - a child panelhost that outlives its parent ends; see parent_watch.h.
#include "child/parent_watch.h"

#include <cstdint>
#include <cstdlib>
#include <cwchar>

#include "base/running_thread.h"

namespace panelhost {

namespace {

constexpr const wchar_t* parent_variable = L"PANELHOST_PARENT";

// The children started and not yet ended; every access holds registry_lock(), a mutex (so that
// the guard thread can give up waiting for it).
constexpr int max_children = 64;
HANDLE children[max_children] = {};

HANDLE registry_lock()
{
    static const HANDLE lock = CreateMutexW(nullptr, FALSE, nullptr);
    return lock;
}

bool lock_registry(DWORD milliseconds)
{
    const DWORD got = WaitForSingleObject(registry_lock(), milliseconds);
    return got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
}

void unlock_registry() { ReleaseMutex(registry_lock()); }

// What the guard thread watches: the parent, and this process's main thread.
struct Watched {
    HANDLE parent;
    HANDLE main_thread;
};
Watched watched = {};

// The guard thread: waits for the parent to end, then ends the children and this process.
// Module code that ends the main thread (not the process) would leave this thread the last one,
// and the process alive on it: the process ends then, with the main thread's exit code, as it
// would without this thread.
DWORD WINAPI watch_parent(void*)
{
    const HANDLE either[] = {watched.parent, watched.main_thread};
    const DWORD got = WaitForMultipleObjects(watched.main_thread ? 2 : 1, either, FALSE, INFINITE);
    if (got == WAIT_OBJECT_0 + 1) {
        DWORD code = 0;
        GetExitCodeThread(watched.main_thread, &code);
        TerminateProcess(GetCurrentProcess(), code);
    }
    if (got != WAIT_OBJECT_0) return 0;  // a handle a module closed
    // A child being started is registered before the lock is let go; a start that never lets it
    // go (it cannot take this long) does not keep this process alive.
    const bool locked = lock_registry(30000);
    for (HANDLE child : children)
        if (child) TerminateProcess(child, parent_gone_exit_code);
    TerminateProcess(GetCurrentProcess(), parent_gone_exit_code);
    if (locked) unlock_registry();
    return 0;
}

}  // namespace

bool ParentHandleOffer::begin()
{
    end();
    if (!lock_registry(INFINITE)) return false;
    holding_ = true;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &handle_, SYNCHRONIZE, TRUE, 0)) {
        handle_ = nullptr;
        return false;
    }
    wchar_t value[32];
    swprintf(value, 32, L"%llu", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle_)));
    return SetEnvironmentVariableW(parent_variable, value) != 0;
}

void ParentHandleOffer::end()
{
    if (handle_) {
        SetEnvironmentVariableW(parent_variable, nullptr);
        CloseHandle(handle_);
        handle_ = nullptr;
    }
    if (holding_) unlock_registry();
    holding_ = false;
}

void child_started(HANDLE process)
{
    if (!lock_registry(INFINITE)) return;
    for (HANDLE& slot : children)
        if (!slot) {
            slot = process;
            break;
        }
    unlock_registry();
}

void child_ended(HANDLE process)
{
    if (!lock_registry(INFINITE)) return;
    for (HANDLE& slot : children)
        if (slot == process) slot = nullptr;
    unlock_registry();
}

void stop_child_starts() { lock_registry(30000); }

bool started_by_panelhost() { return watched.parent != nullptr; }

void end_with_parent()
{
    wchar_t value[32] = {};
    const DWORD n = GetEnvironmentVariableW(parent_variable, value, 32);
    if (n == 0 || n >= 32) return;
    // Gone before any module code can read it, and from this process's own children's start.
    SetEnvironmentVariableW(parent_variable, nullptr);
    _wputenv(L"PANELHOST_PARENT=");
    const unsigned long long handle = std::wcstoull(value, nullptr, 10);
    if (handle == 0) return;
    watched.parent = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle));
    const DWORD access = SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &watched.main_thread, access, FALSE, 0))
        watched.main_thread = nullptr;
    start_running_thread(watch_parent, nullptr);
}

}  // namespace panelhost
