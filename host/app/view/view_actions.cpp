// view_actions.cpp - what the menu and the keys do (reload, save, record, pause, sampling) and
// the state shown in the status bar and written to --status.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/view/view_window.h"
#include "base/clock.h"
#include "base/text.h"
#include "render/render.h"

namespace panelhost::view {

void ViewWindow::reload()
{
    if (engine_ && engine_->alive()) {
        const EngineEnd end = engine_->finish(true);
        if (end.exit_code != 0) {
            SetWindowTextA(message_, end.message.c_str());
        }
    }
    stopped_ = false;
    exit_code_ = 0;
    failure_.clear();
    SetWindowTextA(message_, "");
    moves_.clear();
    frame_ = RgbaImage{};
    std::string problem;
    EngineEnd failed;
    engine_.reset();
    if (!start_engine(problem)) {
        stopped_ = true;
        exit_code_ = 1;
        failure_ = "panelhost: " + o_.module + ": " + problem;
    } else if (!await_ready(failed)) {
        stopped_ = true;
        exit_code_ = failed.exit_code ? failed.exit_code : 1;
        failure_ = failed.message;
    } else {
        engine_->notify(window_);
        if (sampling_ != o_.draw.sampling) engine_->send(sampling_ == RenderSampling::smooth ? "sampling smooth" : "sampling nearest");
        // The values on the sliders hold for the new lifecycle (and are in its record).
        for (const auto& s : sliders_)
            if (s->value != initial_value(s->token) || std::isnan(s->value) != std::isnan(initial_value(s->token))) {
                engine_->send("set " + std::to_string(s->token) + " " + format_double(s->value));
                moves_.push_back(Move{0, s->token, s->value});
            }
        next_due_ = now_seconds();
    }
    if (recording_) write_record();
    SetWindowTextA(message_, failure_.c_str());
    InvalidateRect(window_, nullptr, TRUE);
    show_status(stopped_ ? "" : "reloaded " + file_name(o_.module));
}

void ViewWindow::save_frame()
{
    if (frame_.pixels.empty()) {
        show_status("no frame to save yet");
        return;
    }
    const std::string path = gauge_name_ + "-" + std::to_string(updates_shown_ - 1) + ".png";
    const std::string error = render_write_png(path, frame_, o_.draw.panel.transparent);
    show_status(error.empty() ? "saved " + path : error);
}

void ViewWindow::write_record()
{
    std::string text = "# panelhost view " + file_name(o_.module);
    for (const VariableSetting& s : o_.initial) text += " --var " + std::to_string(s.token) + "=" + format_double(s.value);
    text += ": the slider moves, for values --script (with the same --var)\nupdate,token,value\n";
    for (const Move& m : moves_) text += std::to_string(m.update) + "," + std::to_string(m.token) + "," + format_double(m.value) + "\n";
    FILE* f = std::fopen(record_path_.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
        if (f) std::fclose(f);
        show_status(record_path_ + ": cannot write the record");
        return;
    }
    std::fclose(f);
}

void ViewWindow::toggle_record()
{
    recording_ = !recording_;
    if (recording_) {
        record_path_ = o_.record.empty() ? gauge_name_ + "-session.csv" : o_.record;
        write_record();
    }
    show_status(recording_ ? "recording to " + record_path_ : "recording stopped: " + record_path_);
}

void ViewWindow::toggle_pause()
{
    running_ = !running_;
    budget_ = -1;
    next_due_ = now_seconds();
    show_status();
}

void ViewWindow::toggle_sampling()
{
    sampling_ = sampling_ == RenderSampling::smooth ? RenderSampling::nearest : RenderSampling::smooth;
    if (engine_ && engine_->alive() && !stopped_ && ready_) {
        engine_->send(sampling_ == RenderSampling::smooth ? "sampling smooth" : "sampling nearest");
        if (updates_shown_ > 0) outstanding_ = true;
    }
    show_status();
}

// ---- State on the screen and in the status file ------------------------------------------------
void ViewWindow::show_status(const std::string& note)
{
    static std::string last_note;
    if (!note.empty()) last_note = note;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g Hz", o_.rate);
    std::string text = std::to_string(updates_shown_) + (updates_shown_ == 1 ? " update   " : " updates   ") +
                       (stopped_ ? "stopped" : running_ ? std::string("running at ") + rate : std::string("paused (F7 steps)")) +
                       "   " + (sampling_ == RenderSampling::smooth ? "smooth" : "nearest") + "   " +
                       std::to_string(o_.draw.scale) + "x" + (recording_ ? "   recording " + record_path_ : "");
    if (!last_note.empty()) text += "   |  " + last_note;
    SendMessageA(statusbar_, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
    write_status();
}

void ViewWindow::write_status()
{
    if (o_.status.empty()) return;
    POINT at{margin, margin};
    ClientToScreen(window_, &at);
    std::string text;
    text += std::string("state ") + (stopped_ ? "stopped" : running_ ? "running" : outstanding_ || pending_steps_ ? "stepping" : "paused") + "\n";
    text += "updates " + std::to_string(updates_shown_) + "\n";
    text += "gauge " + std::to_string(at.x) + " " + std::to_string(at.y) + " " + std::to_string(frame_.width) + " " +
            std::to_string(frame_.height) + "\n";
    text += std::string("sampling ") + (sampling_ == RenderSampling::smooth ? "smooth" : "nearest") + "\n";
    for (const Needle& n : needles_) text += "needle " + n.name + " " + n.value + " " + n.angle + "\n";
    for (const auto& s : sliders_) text += "variable " + std::to_string(s->token) + " " + format_double(s->value) + "\n";
    text += "recording " + (recording_ ? record_path_ : std::string("-")) + "\n";
    if (stopped_) text += "exit " + std::to_string(exit_code_) + "\nmessage " + failure_ + "\n";
    const std::string temporary = o_.status + ".new";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    MoveFileExA(temporary.c_str(), o_.status.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace panelhost::view
