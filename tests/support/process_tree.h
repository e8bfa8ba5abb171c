// process_tree.h - the panelhost processes below a process, seen from a test program: each
// one's children, whether one has loaded a module, and every process of a tree alive or gone.
//
//   std::vector<DWORD> below = panelhost_children(pid);
//   if (loaded_module(pid, L"bad_callback_hang.gau")) ...
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <string>
#include <vector>

// True for a process image named panelhost.exe (with or without its folder).
inline bool is_panelhost_image(const std::wstring& image)
{
    const std::wstring name = L"panelhost.exe";
    if (image.size() < name.size()) return false;
    const std::wstring tail = image.substr(image.size() - name.size());
    return lstrcmpiW(tail.c_str(), name.c_str()) == 0 &&
           (image.size() == name.size() || image[image.size() - name.size() - 1] == L'\\');
}

// When process `id` was started (0 if it cannot be told).
inline ULONGLONG process_start_time(DWORD id)
{
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!p) return 0;
    FILETIME created{}, ended{}, kernel{}, user{};
    const BOOL got = GetProcessTimes(p, &created, &ended, &kernel, &user);
    CloseHandle(p);
    return got ? (ULONGLONG{created.dwHighDateTime} << 32) | created.dwLowDateTime : 0;
}

// The panelhost processes whose parent is `parent` (Wine may start others, a console host),
// started after it: a process id is soon used again, and a process left by an earlier run may
// name a parent of that id.
inline std::vector<DWORD> panelhost_children(DWORD parent)
{
    const ULONGLONG parent_start = process_start_time(parent);
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == parent && entry.th32ProcessID != parent && is_panelhost_image(entry.szExeFile) &&
            process_start_time(entry.th32ProcessID) >= parent_start)
            ids.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return ids;
}

// True if process `id` has loaded a module of file name `name`.
inline bool loaded_module(DWORD id, const std::wstring& name)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, id);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Module32FirstW(snapshot, &entry); more && !found; more = Module32NextW(snapshot, &entry))
        found = lstrcmpiW(entry.szModule, name.c_str()) == 0;
    CloseHandle(snapshot);
    return found;
}
