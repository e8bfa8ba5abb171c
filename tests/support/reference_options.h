// reference_options.h - the options of the reference-model test programs.
//
//   PROGRAM [--count=N] [--seed=S]     (COUNT_VARIABLE=N in the environment sets the count too)
//
// A short run in the test suite, a long one from `make fuzz`; a bad value is an error, never a
// silently different run.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

inline bool reference_parse_number(const char* text, std::uint64_t& out)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return false;
    out = n;
    return true;
}

// Reads the count and seed; returns false after printing one line on a bad option or value.
inline bool reference_parse_options(int argc, char** argv, const char* program, const char* count_variable,
                                    std::uint64_t& count, std::uint64_t& seed)
{
    if (const char* env = std::getenv(count_variable); env && !reference_parse_number(env, count)) {
        std::fprintf(stderr, "%s: %s: not a count: %s\n", program, count_variable, env);
        return false;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool ok = false;
        if (arg.rfind("--count=", 0) == 0) ok = reference_parse_number(argv[i] + 8, count) && count > 0;
        else if (arg.rfind("--seed=", 0) == 0) ok = reference_parse_number(argv[i] + 7, seed);
        if (!ok) {
            std::fprintf(stderr, "%s: %s: unknown option or bad value\n", program, argv[i]);
            return false;
        }
    }
    return true;
}
