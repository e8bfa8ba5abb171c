// unix_stderr.cpp - a child's Unix-side error stream, captured; see unix_stderr.h.
//
// The descriptors are changed with Linux system calls, which a 32-bit process under Wine can
// make directly (int 0x80); the file's Unix name comes from Wine's wine_get_unix_file_name.
#include "child/unix_stderr.h"

#include <windows.h>

#include "base/text.h"

namespace panelhost {

namespace {

using UnixName = char*(CDECL*)(const wchar_t*);

UnixName unix_name_of()
{
    // Wine's ntdll has wine_get_version; kernel32 the name conversion. Neither exists on Windows.
    static const UnixName convert = [] {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return UnixName{};
        return reinterpret_cast<UnixName>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    }();
    return convert;
}

long linux_call(long number, long a, long b, long c)
{
    long result;
    asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c) : "memory");
    return result;
}

constexpr long sys_open = 5, sys_close = 6, sys_lseek = 19, sys_dup2 = 63, sys_fcntl = 55;
constexpr long seek_end = 2;
constexpr long o_wronly_creat_trunc_cloexec = 01 | 0100 | 01000 | 02000000;
constexpr long f_dupfd_cloexec = 1030;

}  // namespace

UnixErrorCapture::~UnixErrorCapture()
{
    end();
    if (!path_.empty()) DeleteFileW(path_.c_str());
}

bool UnixErrorCapture::begin()
{
    const UnixName convert = unix_name_of();
    if (!convert || saved_ >= 0) return false;
    if (path_.empty()) {
        wchar_t dir[MAX_PATH + 1] = {}, name[MAX_PATH + 1] = {};
        if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, L"phu", 0, name)) return false;
        path_ = name;
    }
    char* unix_path = convert(path_.c_str());
    if (!unix_path) return false;
    const long fd = linux_call(sys_open, reinterpret_cast<long>(unix_path), o_wronly_creat_trunc_cloexec, 0600);
    HeapFree(GetProcessHeap(), 0, unix_path);
    if (fd < 0) return false;
    saved_ = linux_call(sys_fcntl, 2, f_dupfd_cloexec, 3);
    if (saved_ < 0 || linux_call(sys_dup2, fd, 2, 0) < 0) {
        if (saved_ >= 0) linux_call(sys_close, saved_, 0, 0);
        saved_ = -1;
        linux_call(sys_close, fd, 0, 0);
        return false;
    }
    linux_call(sys_close, fd, 0, 0);
    return true;
}

void UnixErrorCapture::end()
{
    if (saved_ < 0) return;
    linux_call(sys_dup2, saved_, 2, 0);
    linux_call(sys_close, saved_, 0, 0);
    saved_ = -1;
}

long long UnixErrorCapture::written_so_far()
{
    if (!unix_name_of()) return -1;
    // The end of the file, which the writers' shared position follows; a pipe or terminal has none.
    const long end = linux_call(sys_lseek, 2, 0, seek_end);
    return end < 0 ? -1 : end;
}

std::string UnixErrorCapture::text(std::size_t limit, long long upto) const
{
    if (path_.empty()) return "";
    HANDLE f = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return "";
    std::string raw(limit + 1, '\0');
    DWORD got = 0;
    const BOOL read = ReadFile(f, raw.data(), static_cast<DWORD>(raw.size()), &got, nullptr);
    CloseHandle(f);
    raw.resize(read ? got : 0);
    if (upto >= 0 && raw.size() > static_cast<std::size_t>(upto)) raw.resize(static_cast<std::size_t>(upto));
    const bool cut = raw.size() > limit;
    if (cut) raw.resize(limit);
    // One line: each line trimmed, empty ones left out, the rest joined.
    std::string joined;
    for (const std::string& line : split(raw, '\n')) {
        const std::string t = trim(line);
        if (t.empty()) continue;
        if (!joined.empty()) joined += " | ";
        joined += t;
    }
    if (joined.empty()) return "";
    return escape_text(joined) + (cut ? "..." : "");
}

}  // namespace panelhost
