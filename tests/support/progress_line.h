// progress_line.h - "soak: 200000 of 1000000 updates, 12 s" on stderr during a long test run.
//
//   ProgressLine progress("soak", total, "updates");
//   for (...) progress.tick(done);
// At most one line a second, and only when stderr is a terminal or PANELHOST_PROGRESS is set
// (the Makefile sets it for `make fuzz` at a terminal): the test suite's runs stay silent.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

class ProgressLine {
public:
    ProgressLine(std::string what, std::uint64_t total, std::string unit)
        : what_(std::move(what)), unit_(std::move(unit)), total_(total), start_(GetTickCount64()), last_(start_)
    {
        const char* asked = std::getenv("PANELHOST_PROGRESS");
        HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        enabled_ = (asked && *asked) || (err && err != INVALID_HANDLE_VALUE && GetFileType(err) == FILE_TYPE_CHAR);
    }
    void tick(std::uint64_t done)
    {
        if (!enabled_ || (done & 1023) != 0) return;
        const ULONGLONG now = GetTickCount64();
        if (now - last_ < 1000) return;
        last_ = now;
        std::fprintf(stderr, "%s: %llu of %llu %s, %llu s\n", what_.c_str(), static_cast<unsigned long long>(done),
                     static_cast<unsigned long long>(total_), unit_.c_str(), static_cast<unsigned long long>((now - start_) / 1000));
        std::fflush(stderr);
    }

private:
    std::string what_, unit_;
    std::uint64_t total_;
    ULONGLONG start_, last_;
    bool enabled_ = false;
};
