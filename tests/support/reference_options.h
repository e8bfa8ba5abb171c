// reference_options.h - the options of the long-run test programs (reference models, soak).
//
//   PROGRAM [--count=N] [--seed=S]     (COUNT_VARIABLE=N in the environment sets the count too;
//                                       the soak test's count option is --updates)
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

// The option that sizes a run: its name, the environment variable that sets it too, and the
// least count that makes a run.
struct RunCountOption {
    const char* option = "--count";
    const char* variable;
    std::uint64_t minimum = 1;
};

// Reads the count and seed; returns false after printing one line on a bad option or value.
inline bool reference_parse_options(int argc, char** argv, const char* program, const RunCountOption& c, std::uint64_t& count,
                                    std::uint64_t& seed)
{
    auto count_ok = [&](const char* text) { return reference_parse_number(text, count) && count >= c.minimum; };
    if (const char* env = std::getenv(c.variable); env && !count_ok(env)) {
        if (c.minimum > 1)
            std::fprintf(stderr, "%s: %s: not a count of at least %llu: %s\n", program, c.variable,
                         static_cast<unsigned long long>(c.minimum), env);
        else
            std::fprintf(stderr, "%s: %s: not a count: %s\n", program, c.variable, env);
        return false;
    }
    const std::string count_prefix = std::string(c.option) + "=";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool ok = false;
        if (arg.rfind(count_prefix, 0) == 0) ok = count_ok(argv[i] + count_prefix.size());
        else if (arg.rfind("--seed=", 0) == 0) ok = reference_parse_number(argv[i] + 7, seed);
        if (!ok) {
            std::fprintf(stderr, "%s: %s: unknown option or bad value\n", program, argv[i]);
            return false;
        }
    }
    return true;
}
