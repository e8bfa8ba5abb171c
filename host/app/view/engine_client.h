// engine_client.h - the window's side of `panelhost view`'s engine: a child panelhost running
// the module, spoken to in the lines of app/engine/engine_protocol.h.
//
//   EngineClient engine;
//   if (std::string problem = engine.start(module); !problem.empty()) ...   // could not start
//   engine.notify(window);             // each batch of lines posts view_engine_lines to it
//   engine.send("step");  while (engine.next_line(line)) ...
//   EngineEnd end = engine.finish(true);   // "quit", then the child's exit code and its line
//
// Two threads read the child's replies and its standard error; the window takes the lines on
// its own thread. The child's end counts only when its report is complete (child/supervise.h):
// a child that vanished gives the fault line, exit code 3.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child/child_process.h"
#include "child/supervise.h"

namespace panelhost {

// Posted to the window when lines (or the end) from the engine are waiting.
constexpr UINT view_engine_lines = WM_APP + 1;

struct EngineEnd {
    int exit_code = 0;
    std::string message;  // the one line, "panelhost: FILE: what is wrong", or ""
};

class EngineClient {
public:
    ~EngineClient() { finish(); }

    // Starts the child; "" or what went wrong. Its command line is `arguments` after the
    // program's path (`view MODULE`: what a list of processes shows); each of `environment`
    // (name, value) is set for the child alone (the job it is asked by).
    std::string start(const std::string& module, const std::vector<std::string>& arguments,
                      const std::vector<std::pair<std::string, std::string>>& environment);

    // Where lines are announced: the window gets view_engine_lines (before it exists, only the
    // event).
    void notify(HWND window) { window_ = window; }
    HANDLE line_event() const { return line_event_; }

    bool next_line(std::string& line);
    // True once the engine's replies have ended (it exited) and every line was taken.
    bool ended();
    bool alive() const { return alive_; }

    void send(const std::string& line);

    // Waits for the child to end (asking it to quit first when `quit`) and says how it ended.
    EngineEnd finish(bool quit = false);

private:
    void read_replies();

    std::string module_;
    std::unique_ptr<ChildProcess> child_;  // the engine, in its job
    HANDLE commands_ = nullptr, replies_ = nullptr, errors_ = nullptr;
    ChildReportChannel report_;  // the child's report: its end counts only when complete
    HANDLE line_event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<HWND> window_{nullptr};
    std::thread reader_, error_reader_;
    std::mutex mutex_;
    std::deque<std::string> lines_;
    bool replies_ended_ = false;
    std::string error_text_;
    bool alive_ = false;
};

}  // namespace panelhost
