// fuzz_stub_host - a stand-in for panelhost that misbehaves on purpose, to show that the fuzzer
// tells every kind of bad ending from the documented ones.
//
//   fuzz_stub_host MODE PRISTINE MUTANT
//
// If MUTANT has the same bytes as PRISTINE it exits 0 (so the fuzzer's baseline passes).
// Otherwise it ends as MODE says: "reject" (one line, exit 1), "crash" (access violation),
// "hang", "two-lines" (exit 1 with two stderr lines), "warned" (exit 4: a warning line, then the
// error line, as check prints them), "warning-only" (exit 1 with a warning line and no error),
// "usage" (exit 2), "silent" (exit 3 with nothing on stderr), "exit7", "terminal" (exit 0, after a line on the Unix standard error, as
// Wine prints its own messages; under Wine only).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
std::vector<char> read(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "panelhost: usage: fuzz_stub_host MODE PRISTINE MUTANT\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (read(argv[2]) == read(argv[3])) return 0;
    if (mode == "reject") {
        std::fprintf(stderr, "panelhost: %s: not the module it was\n", argv[3]);
        return 1;
    }
    if (mode == "crash") {
        volatile int* p = nullptr;
        *p = 1;
    }
    if (mode == "hang") Sleep(INFINITE);
    if (mode == "terminal") {
        // write(2, ...) as a Linux system call: past every Windows handle, as Wine's own messages go.
        static const char line[] = "wine: a message of the runtime's own\n";
        long result;
        asm volatile("int $0x80" : "=a"(result) : "a"(4), "b"(2), "c"(line), "d"(sizeof line - 1) : "memory");
        return 0;
    }
    if (mode == "two-lines") {
        std::fprintf(stderr, "panelhost: %s: first line\nsecond line\n", argv[3]);
        return 1;
    }
    if (mode == "warned") {
        std::fprintf(stderr, "panelhost: warning: %s: a scale point lies outside the dial\n", argv[3]);
        std::fprintf(stderr, "panelhost: warning: %s: a needle pivot lies outside the dial\n", argv[3]);
        std::fprintf(stderr, "panelhost: %s: DllMain (unload) did not return within 2 s (watchdog)\n", argv[3]);
        return 4;
    }
    if (mode == "warning-only") {
        std::fprintf(stderr, "panelhost: warning: %s: a scale point lies outside the dial\n", argv[3]);
        return 1;
    }
    if (mode == "usage") return 2;
    if (mode == "silent") return 3;
    return 7;
}
