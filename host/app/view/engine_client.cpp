// engine_client.cpp - starting the engine child of `panelhost view`, its pipes and the threads
// that read them.
#include "app/view/engine_client.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/view/view_protocol.h"
#include "base/text.h"

namespace panelhost {

std::string EngineClient::start(const std::string& module)
{
    module_ = module;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE command_read = nullptr, reply_write = nullptr, error_write = nullptr;
    if (!CreatePipe(&command_read, &commands_, &inherit, 0) || !CreatePipe(&replies_, &reply_write, &inherit, 0) ||
        !CreatePipe(&errors_, &error_write, &inherit, 0))
        return "cannot create the pipes to the module's child process";
    for (HANDLE own : {commands_, replies_, errors_}) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    if (!report_.offer()) return "cannot set up the module's child process";
    const std::string handles = std::to_string(reinterpret_cast<std::uintptr_t>(command_read)) + "," +
                                std::to_string(reinterpret_cast<std::uintptr_t>(reply_write));
    SetEnvironmentVariableA(view_engine_variable, handles.c_str());

    char self[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::vector<char> command_line(GetCommandLineA(), GetCommandLineA() + std::strlen(GetCommandLineA()) + 1);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = error_write;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessA(self, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    const DWORD error = GetLastError();
    SetEnvironmentVariableA(view_engine_variable, nullptr);
    report_.withdraw();
    CloseHandle(command_read);
    CloseHandle(reply_write);
    CloseHandle(error_write);
    if (!started) return "cannot start the module's child process (error " + std::to_string(error) + ")";
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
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

bool EngineClient::next_line(std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (lines_.empty()) return false;
    line = std::move(lines_.front());
    lines_.pop_front();
    return true;
}

bool EngineClient::ended()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return replies_ended_ && lines_.empty();
}

void EngineClient::send(const std::string& line)
{
    if (!alive_) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(commands_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

EngineEnd EngineClient::finish(bool quit)
{
    EngineEnd end;
    if (!process_) return end;
    if (quit) send("quit");
    if (commands_) CloseHandle(commands_);
    commands_ = nullptr;
    alive_ = false;
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    if (reader_.joinable()) reader_.join();
    if (error_reader_.joinable()) error_reader_.join();
    const std::string problem = report_.verdict(code);
    end.exit_code = static_cast<int>(code);
    if (!problem.empty()) {
        end.exit_code = 3;
        end.message = "panelhost: " + escape_text(module_) + ": " + problem;
    } else {
        std::string text = error_text_;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        end.message = text;
    }
    for (HANDLE* h : {&process_, &replies_, &errors_})
        if (*h) CloseHandle(*h), *h = nullptr;
    return end;
}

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
                std::size_t end;
                while ((end = buffer.find('\n')) != std::string::npos) {
                    lines_.push_back(buffer.substr(0, end));
                    buffer.erase(0, end + 1);
                }
            } else {
                replies_ended_ = true;
            }
        }
        SetEvent(line_event_);
        if (HWND w = window_.load()) PostMessageA(w, view_engine_lines, 0, 0);
        if (!more) return;
    }
}

}  // namespace panelhost
