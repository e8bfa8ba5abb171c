// progress.h - "sweep: 1200 of 5000 frames, 19 s" on the user's terminal for long work.
//
// At most one line a second, and only when asked (--progress) or when the terminal the user
// started panelhost on is stderr; never with --json or --quiet. The module runs in a child
// panelhost whose stderr is held back until it ends, so the panelhost the user started hands
// its own stderr down (share_progress_stream) and the child writes its progress there.
#pragma once

#include <cstdint>
#include <string>

namespace panelhost {

// In the panelhost the user started, before the child starts: whether progress is wanted.
// `asked`: --progress; `allowed`: neither --json nor --quiet.
void share_progress_stream(bool asked, bool allowed);

class Progress {
public:
    // `what` leads each line ("sweep"), `unit` follows the total ("frames").
    Progress(std::string what, std::uint64_t total, std::string unit);
    void tick(std::uint64_t done);
    bool enabled() const { return stream_ != nullptr; }

private:
    std::string what_, unit_;
    std::uint64_t total_;
    void* stream_;
    double start_, last_;
};

}  // namespace panelhost
