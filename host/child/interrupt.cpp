// interrupt.cpp - an interrupted run ends as a failure (see interrupt.h).
#include "child/interrupt.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

#include "base/output_file.h"
#include "base/wide.h"
#include "child/parent_watch.h"

namespace panelhost {

namespace {

struct WatchedOutput {
    std::wstring folder;   // where temporaries of the output appear
    std::wstring created;  // the topmost folder the run makes for it, or empty
};

// Filled by the main thread, read by the handler, each under the lock.
std::vector<WatchedOutput> outputs;
SRWLOCK outputs_lock = SRWLOCK_INIT;
LONG interrupted = 0;

std::wstring parent_of(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"/\\");
    if (slash == std::wstring::npos) return L".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// This program's file name, for telling its own children from the console's host (which Wine
// starts as a child of the console's first process: ending it would end the terminal's session).
std::wstring own_file_name()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring p(path, n < MAX_PATH ? n : 0);
    const std::size_t slash = p.find_last_of(L"/\\");
    return slash == std::wstring::npos ? p : p.substr(slash + 1);
}

// Every panelhost below this one (children, theirs ...), from one snapshot of the system's.
std::vector<DWORD> descendants()
{
    const std::wstring self = own_file_name();
    std::vector<std::pair<DWORD, DWORD>> all;  // process, parent
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return {};
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (lstrcmpiW(entry.szExeFile, self.c_str()) == 0) all.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
    CloseHandle(snapshot);
    std::set<DWORD> found = {GetCurrentProcessId()};
    std::vector<DWORD> out;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [process, parent] : all)
            if (found.count(parent) && !found.count(process)) {
                found.insert(process);
                out.push_back(process);
                grew = true;
            }
    }
    return out;
}

// Ends each process and waits for it; a bound only against a process that cannot be ended.
void end_processes(const std::vector<DWORD>& processes)
{
    std::vector<HANDLE> handles;
    for (DWORD id : processes)
        if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
            TerminateProcess(h, interrupted_exit_code);
            handles.push_back(h);
        }
    for (HANDLE h : handles) {
        WaitForSingleObject(h, 30000);
        CloseHandle(h);
    }
}

// "NAME.PID.tmp" of one of `processes` (base/output_file.h's temporaries).
bool temporary_of(const std::wstring& name, const std::set<DWORD>& processes)
{
    if (name.size() < 5 || name.compare(name.size() - 4, 4, L".tmp") != 0) return false;
    const std::wstring stem = name.substr(0, name.size() - 4);
    const std::size_t dot = stem.find_last_of(L'.');
    if (dot == std::wstring::npos || dot + 1 == stem.size()) return false;
    DWORD id = 0;
    for (std::size_t i = dot + 1; i < stem.size(); ++i) {
        if (stem[i] < L'0' || stem[i] > L'9') return false;
        id = id * 10 + static_cast<DWORD>(stem[i] - L'0');
    }
    return processes.count(id) > 0;
}

void remove_unfinished(const std::set<DWORD>& processes)
{
    AcquireSRWLockExclusive(&outputs_lock);
    for (const WatchedOutput& w : outputs) {
        std::error_code ignored;
        if (!w.created.empty() && exists(w.created)) {
            std::filesystem::remove_all(std::filesystem::path(w.created), ignored);
            continue;
        }
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((w.folder + L"\\*.tmp").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            if (temporary_of(found.cFileName, processes)) DeleteFileW((w.folder + L"\\" + found.cFileName).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    ReleaseSRWLockExclusive(&outputs_lock);
}

HANDLE streams_held = CreateEventA(nullptr, TRUE, FALSE, nullptr);

DWORD WINAPI hold_streams(void*)
{
    _lock_file(stdout);
    _lock_file(stderr);
    SetEvent(streams_held);
    Sleep(INFINITE);
    return 0;
}

BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    if (started_by_panelhost()) return TRUE;  // the panelhost above ends this one
    if (InterlockedExchange(&interrupted, 1)) Sleep(INFINITE);  // a second event: the first one's thread ends the process
    // The line is the run's last: a wait for a child ended from here holds its thread
    // (interrupt_hold), and the standard handles lead nowhere from now on.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_OUTPUT_HANDLE, INVALID_HANDLE_VALUE);
    stop_child_starts();
    const std::vector<DWORD> ended = descendants();
    end_processes(ended);
    // This process writes frames too (its own encoders): its writes end before anything is removed.
    stop_output_writes();
    std::set<DWORD> writers(ended.begin(), ended.end());
    writers.insert(GetCurrentProcessId());
    remove_unfinished(writers);
    // This process prints a run's lines too (a table it drives): none follows the line below.
    // The C library's streams are held for good (a print under way ends first); a stream stuck
    // in a write nobody reads is waited for only a moment.
    if (HANDLE holder = CreateThread(nullptr, 0, hold_streams, nullptr, 0, nullptr)) {
        WaitForSingleObject(streams_held, 1000);
        CloseHandle(holder);
    }
    static const char line[] = "panelhost: interrupted\n";
    DWORD written = 0;
    WriteFile(error, line, sizeof line - 1, &written, nullptr);
    TerminateProcess(GetCurrentProcess(), interrupted_exit_code);
    return TRUE;
}

}  // namespace

void interrupt_handling_start()
{
    SetConsoleCtrlHandler(on_console_event, TRUE);
    // An end of the program while the handler works waits for the handler's own end.
    std::atexit(interrupt_hold);
}

void interrupt_hold()
{
    if (InterlockedCompareExchange(&interrupted, 0, 0)) Sleep(INFINITE);
}

void interrupt_watch_output(const std::string& path, bool folder)
{
    if (path.empty() || is_device_path(path)) return;
    WatchedOutput w;
    const std::wstring wide = to_wide(path);
    w.folder = folder ? wide : parent_of(wide);
    if (folder)
        for (std::wstring at = wide; !at.empty() && !exists(at); at = parent_of(at)) {
            w.created = at;
            if (parent_of(at) == at) break;
        }
    AcquireSRWLockExclusive(&outputs_lock);
    outputs.push_back(w);
    ReleaseSRWLockExclusive(&outputs_lock);
}

}  // namespace panelhost
