// engine_client.cpp - starting the engine child of `panelhost view`, its pipes and the threads
// that read them.
#include "app/view/engine_client.h"

#include <cstdint>
#include <memory>

#include "app/view/gui_calls.h"
#include "app/engine/engine_protocol.h"
#include "base/text.h"
#include "base/wide.h"

namespace panelhost {

// The child gets two pipes of its own for commands and replies, and a third as its standard error.
// The reader threads start only once the child runs, so a failed start leaves no thread for
// finish() to join.
std::string EngineClient::start(const std::string& module, const std::vector<std::string>& arguments,
                                const std::vector<std::pair<std::string, std::string>>& environment)
{
    module_ = module;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE command_read = nullptr, reply_write = nullptr, error_write = nullptr;
    if (!CreatePipe(&command_read, &commands_, &inherit, 0) || !CreatePipe(&replies_, &reply_write, &inherit, 0) ||
        !CreatePipe(&errors_, &error_write, &inherit, 0))
        return "cannot create the pipes to the module's child process";
    // All six ends were created inheritable. The host's three are taken back here: a child holding
    // its own copy of the commands_ write end would never see that pipe close.
    for (HANDLE own : {commands_, replies_, errors_}) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    // An inherited handle keeps its value in the child, so the numbers can travel as text: handles
    // 264 and 272 give "264,272".
    const std::string handles = std::to_string(reinterpret_cast<std::uintptr_t>(command_read)) + "," +
                                std::to_string(reinterpret_cast<std::uintptr_t>(reply_write));
    child_ = std::make_unique<ChildProcess>();
    std::vector<std::pair<std::wstring, std::wstring>> variables = {{to_wide(engine_pipes_variable), to_wide(handles)}};
    for (const auto& [name, value] : environment) variables.emplace_back(to_wide(name), to_wide(value));
    // Standard input and output stay the host's own; only standard error goes to a pipe.
    const std::string error =
        child_->start(ChildProcess::command_line(arguments), {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), error_write},
                      &report_, variables);
    // While the host holds copies of the write ends, ReadFile in the reader threads would not
    // report the end when the child exits.
    CloseHandle(command_read);
    CloseHandle(reply_write);
    CloseHandle(error_write);
    if (!error.empty()) {
        child_.reset();
        return error;
    }
    alive_ = true;
    reader_ = std::thread([this] { read_replies(); });
    error_reader_ = std::thread([this] {
        char buffer[1024];
        DWORD got = 0;
        while (ReadFile(errors_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            error_text_.append(buffer, got);
        }
    });
    return "";
}

// Never blocks. False means only that no line is waiting now; ended() tells whether more can come.
bool EngineClient::next_line(std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (lines_.empty()) return false;
    line = std::move(lines_.front());
    lines_.pop_front();
    return true;
}

// Both conditions are read under one lock, so the end is not reported while a line is still
// queued.
bool EngineClient::ended()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return replies_ended_ && lines_.empty();
}

// Before a successful start and after finish() the line is dropped silently.
void EngineClient::send(const std::string& line)
{
    if (!alive_) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(commands_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Without a child it returns exit code 0 and no message, so the destructor may call it again after
// an explicit finish. Lines still queued stay available to next_line().
EngineEnd EngineClient::finish(bool quit)
{
    EngineEnd end;
    if (!child_) return end;
    // This has to come before commands_ is closed and alive_ cleared, because send() drops
    // everything afterwards.
    if (quit) send(quit_command());
    if (commands_) CloseHandle(commands_);
    commands_ = nullptr;
    alive_ = false;
    // The reader threads are joined only after this wait: they keep emptying the pipes, so a child
    // with much to write is not stuck on a full one.
    child_->wait(INFINITE);
    const DWORD code = child_->exit_code();
    if (reader_.joinable()) reader_.join();
    if (error_reader_.joinable()) error_reader_.join();
    const std::string problem = report_.verdict(code, -1, child_->unix_text());
    end.exit_code = static_cast<int>(code);
    // A report that does not hold up overrides the child's own exit code with 3, and its standard
    // error text is not used.
    if (!problem.empty()) {
        end.exit_code = 3;
        end.message = "panelhost: " + escape_text(module_) + ": " + problem;
    } else {
        // No lock is needed, as the thread that fills error_text_ has been joined.
        std::string text = error_text_;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        end.message = text;
    }
    child_.reset();
    for (HANDLE* h : {&replies_, &errors_})
        if (*h) CloseHandle(*h), *h = nullptr;
    return end;
}

// Runs on reader_. A read may stop in the middle of a line, so the rest waits in buffer for the
// next chunk.
void EngineClient::read_replies()
{
    std::string buffer;
    char chunk[4096];
    DWORD got = 0;
    for (;;) {
        const bool more = ReadFile(replies_, chunk, sizeof chunk, &got, nullptr) && got > 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (more) {
                buffer.append(chunk, got);
                for (std::string line; take_line(buffer, line);) lines_.push_back(line);
            } else {
                replies_ended_ = true;
            }
        }
        // Signalled after the lock is released, and for the end as well as for lines. The event
        // resets itself on a wait but stays set while nobody waits, so an early signal is not
        // lost.
        SetEvent(line_event_);
        if (HWND w = window_.load()) view::gui().PostMessageA(w, view_engine_lines, 0, 0);
        if (!more) return;
    }
}

}  // namespace panelhost
