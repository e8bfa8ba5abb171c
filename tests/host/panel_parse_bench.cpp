// panel_parse_bench - `make bench`: how long a panel file of 85,000 variables (850 KB, under the
// panel file's limit) takes to be read and refused (it holds more variables than a panel may),
// beside what the duplicate-key check alone cost when each key was compared with every key before
// it. A benchmark: it prints figures and gates nothing.
//
//   panel_parse_bench [VARIABLES]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/panel_file.h"

namespace {

double now_seconds()
{
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

}  // namespace

int main(int argc, char** argv)
{
    const int variables = argc > 1 ? std::atoi(argv[1]) : 85000;
    std::string text = "{\"format\": \"panelhost-panel\", \"version\": 1, \"size\": [64, 64], \"variables\": {\n";
    std::vector<std::string> keys;
    for (int i = 0; i < variables; ++i) {
        keys.push_back(std::to_string(i));
        text += (i ? ",\"" : "\"") + keys.back() + "\":1";
    }
    text += "},\n\"gauges\": [{\"module\": \"a.gau\", \"position\": [0, 0]}]}\n";

    // Read and refused: the fastest of three.
    double best = 1e300;
    std::string refusal;
    for (int round = 0; round < 3; ++round) {
        const double start = now_seconds();
        try {
            panelhost::parse_panel_text("bench.json", text);
        } catch (const panelhost::PanelFileError& e) {
            refusal = e.what();
        }
        best = std::min(best, now_seconds() - start);
    }
    // Each key against every key before it, as the check was.
    const double start = now_seconds();
    long long same = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) same += keys[i] == keys[j];
    const double pairwise = now_seconds() - start;
    std::printf("panel file of %d variables (%zu bytes): read and refused in %.1f ms (%s); its duplicate-key check "
                "pair by pair took %.1f ms (%lld pairs the same)\n",
                variables, text.size(), best * 1e3, refusal.c_str(), pairwise * 1e3, same);
    return 0;
}
