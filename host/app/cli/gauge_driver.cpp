// gauge_driver.cpp - a gauge's child driven message by message (gauge_driver.h).
#include "app/cli/gauge_driver.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "app/cli/option_table.h"
#include "base/text.h"
#include "base/wide.h"
#include "child/child_process.h"
#include "child/supervise.h"
#include "guard/guard_state.h"

namespace panelhost {

GaugeDriver::GaugeDriver(Options job) : job_(std::move(job)) {}

GaugeDriver::~GaugeDriver() { end(); }

bool GaugeDriver::launch()
{
    job_file_ = std::make_unique<GaugeJobFile>(job_);
    const std::string& module = job_.module();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE command_read = nullptr, reply_write = nullptr;
    // Room for the messages asked ahead and for the answers of a run that traces.
    constexpr DWORD pipe_room = 1 << 20;
    if (job_file_->path().empty() || !CreatePipe(&command_read, &commands_, &inherit, pipe_room)) {
        code_ = 3;
        errors_ = "panelhost: " + escape_text(module) + ": cannot create a temporary file for the module's child process\n";
        return false;
    }
    if (!CreatePipe(&replies_, &reply_write, &inherit, pipe_room)) {
        CloseHandle(command_read);
        code_ = 3;
        errors_ = "panelhost: " + escape_text(module) + ": cannot create the pipes to the module's child process\n";
        return false;
    }
    for (HANDLE own : {commands_, replies_}) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    const std::string handles = std::to_string(reinterpret_cast<std::uintptr_t>(command_read)) + "," +
                                std::to_string(reinterpret_cast<std::uintptr_t>(reply_write));
    // The command line only names the job in a list of processes: the child reads the job.
    const SupervisedStart start{ChildProcess::command_line({job_.command, module}), GetStdHandle(STD_OUTPUT_HANDLE),
                                {{to_wide(gauge_job_variable), to_wide(job_file_->path())},
                                 {to_wide(engine_pipes_variable), to_wide(handles)}}};
    // The child's ends are closed here once it has them (or once it could not start), before
    // another child is started: each reply pipe ends with its own child.
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto close_child_ends = [command_read, reply_write] {
        CloseHandle(command_read);
        CloseHandle(reply_write);
    };
    running_ = true;
    supervisor_ = std::thread([this, start, started, close_child_ends, module] {
        SupervisedConversation conversation;
        bool closed = false;
        conversation.started = [&] {
            close_child_ends();
            closed = true;
            SetEvent(started);
        };
        conversation.awaited = &awaited_;
        code_ = supervise_child_run(module, job_.timeout, start, errors_, &conversation);
        if (!closed) {
            close_child_ends();
            SetEvent(started);
        }
    });
    WaitForSingleObject(started, INFINITE);
    CloseHandle(started);
    return true;
}

void GaugeDriver::send(const std::string& line)
{
    if (gone_ || !commands_) return;
    outgoing_ += line;
    outgoing_ += '\n';
}

void GaugeDriver::flush()
{
    if (!gone_ && commands_ && !outgoing_.empty()) {
        DWORD written = 0;
        WriteFile(commands_, outgoing_.data(), static_cast<DWORD>(outgoing_.size()), &written, nullptr);
    }
    outgoing_.clear();
}

bool GaugeDriver::next_line(std::string& line)
{
    for (;;) {
        if (take_line(buffer_, line)) return true;
        char chunk[4096];
        DWORD got = 0;
        if (!ReadFile(replies_, chunk, sizeof chunk, &got, nullptr) || got == 0) return false;
        buffer_.append(chunk, got);
    }
}

void GaugeDriver::breach(const std::string& problem)
{
    gone_ = true;
    problem_ = "panelhost: " + escape_text(job_.module()) + ": " + problem;
}

bool GaugeDriver::answer(EngineLine::Kind last, bool copy)
{
    flush();
    if (gone_) return false;
    awaited_ = true;
    std::string line;
    bool answered = false;
    while (!answered) {
        if (!next_line(line)) {
            gone_ = true;
            break;
        }
        const EngineLine l = read_engine_line(line, needle_names_.size());
        if (l.kind == EngineLine::Kind::bad) {
            breach("the module's child process sent " + l.problem);
            break;
        }
        if (l.kind == EngineLine::Kind::trace && on_trace) on_trace(l.text);
        if (l.kind == EngineLine::Kind::out && on_out) on_out(l.text);
        if (l.kind == EngineLine::Kind::warning) warnings_.push_back(l.text);
        if (l.kind == EngineLine::Kind::verdict) verdict_ = l.text;
        if (l.kind == EngineLine::Kind::needle) {
            needle_names_.push_back(l.name);
            needle_resources_.push_back(l.resource);
            needle_sources_.push_back(l.source);
        }
        if (l.kind == EngineLine::Kind::ready) {
            width_ = l.width;
            height_ = l.height;
            gauge_name_ = l.name;
        }
        if (l.kind == EngineLine::Kind::frame && !copy) {
            readings_ = l.needles;
        } else if (l.kind == EngineLine::Kind::frame) {
            readings_ = l.needles;
            if (std::string problem; !mapping_.take(l, frame_, problem)) {
                breach(problem);
                break;
            }
        }
        answered = l.kind == last;
    }
    awaited_ = false;
    return answered;
}

bool GaugeDriver::open()
{
    if (!running_ && !launch()) {
        gone_ = true;
        return false;
    }
    needle_names_.clear();
    needle_resources_.clear();
    needle_sources_.clear();
    send(open_command());
    return answer(EngineLine::Kind::ready);
}

void GaugeDriver::set(std::int32_t token, double value) { send(set_command(token, value)); }

bool GaugeDriver::start()
{
    send(start_command());
    return answer(EngineLine::Kind::started);
}

bool GaugeDriver::step()
{
    send_step();
    flush();
    return take_frame();
}

void GaugeDriver::send_step() { send(step_command()); }

int GaugeDriver::ahead() const
{
    // Never so far ahead that the messages outgrow the pipe's room: the parent would wait to
    // write while the child waits to write its answers.
    return (job_.row->flags & (draws_frames | own_window)) ? engine_frame_sections : 64;
}

bool GaugeDriver::take_frame(bool copy) { return answer(EngineLine::Kind::frame, copy); }

bool GaugeDriver::finish(bool drawn)
{
    send(finish_command(drawn));
    return answer(EngineLine::Kind::finished);
}

bool GaugeDriver::check_lifecycle()
{
    for (const std::string& command : {start_command(), step_command(), finish_command(false), report_command(), quit_command()})
        send(command);
    const bool answered = answer(EngineLine::Kind::started) && answer(EngineLine::Kind::frame) &&
                          answer(EngineLine::Kind::finished) && answer(EngineLine::Kind::report) &&
                          answer(EngineLine::Kind::bye);
    gone_ = true;  // it quit (or it ended before it could)
    return answered;
}

CapturedRun GaugeDriver::end()
{
    CapturedRun run;
    if (running_) {
        if (!gone_) {
            send(quit_command());
            answer(EngineLine::Kind::bye);
        }
        outgoing_.clear();
        // No more messages: a child that broke the protocol is believed no further, and one
        // still reading ends in order.
        if (commands_) CloseHandle(commands_);
        commands_ = nullptr;
        awaited_ = true;  // its end is owed now
        std::string rest;
        while (next_line(rest)) {
        }
        supervisor_.join();
        running_ = false;
        if (replies_) CloseHandle(replies_);
        replies_ = nullptr;
        job_file_.reset();
    }
    run.code = code_;
    run.err = errors_;
    // A child asked ahead may have gone on and ended by the module's doing before its frame was
    // taken (its section went with it): its own end, when it failed, comes first. One that ended
    // in order once its messages stopped broke the protocol.
    if (!problem_.empty() && code_ == 0) {
        run.code = 1;
        run.err = problem_ + "\n";
    }
    return run;
}

CapturedRun check_through_engine(const Options& job, bool stdout_through)
{
    std::string out;
    // Through this process's stdout: a write that fails fails the check with its line, as the
    // child's own run failed when it printed the report itself.
    std::string unwritten;
    const auto print = [&out, &unwritten, stdout_through](const std::string& text) {
        if (!stdout_through) {
            out += text;
            return;
        }
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        if (!std::ferror(stdout)) return;
        const unsigned long windows_code = GetLastError();
        const int error = errno;
        std::clearerr(stdout);
        if (unwritten.empty()) unwritten = "panelhost: stdout: cannot write the report: " + guard_state::write_failure(error, windows_code) + "\n";
    };
    GaugeDriver gauge(job);
    gauge.on_out = print;
    const bool ran = gauge.open() && gauge.check_lifecycle();
    CapturedRun run = gauge.end();
    std::string warnings;
    for (const std::string& w : gauge.warnings())
        warnings += "panelhost: warning: " + escape_text(job.module()) + ": " + w + "\n";
    run.err = warnings + run.err;
    if (run.code == 0 && ran) print(gauge.verdict());
    if (run.code == 0 && !unwritten.empty()) {
        run.code = 1;
        run.err += unwritten;
    }
    run.out = out;
    return run;
}

}  // namespace panelhost
