// view_actions.cpp - what the menu and the keys do (reload, save, record, pause, sampling) and
// the state shown in the status bar and written to --status.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/view/gui_calls.h"
#include "app/view/view_protocol.h"
#include "app/view/view_shell.h"
#include "app/view/view_window.h"
#include "base/clock.h"
#include "base/text.h"
#include "base/wide.h"
#include "render/render.h"

namespace panelhost::view {

void ViewWindow::reload()
{
    if (engine_ && engine_->alive()) {
        const EngineEnd end = engine_->finish(true);
        if (end.exit_code != 0) {
            gui().SetWindowTextA(message_, end.message.c_str());
        }
    }
    stopped_ = false;
    exit_code_ = 0;
    failure_.clear();
    gui().SetWindowTextA(message_, "");
    moves_.clear();
    frame_ = RgbaImage{};
    std::string problem;
    EngineEnd failed;
    engine_.reset();
    if (!start_engine(problem)) {
        stopped_ = true;
        exit_code_ = 1;
        failure_ = "panelhost: " + escape_text(o_.module) + ": " + problem;
    } else if (!await_ready(failed)) {
        stopped_ = true;
        exit_code_ = failed.exit_code ? failed.exit_code : 1;
        failure_ = failed.message;
    } else {
        engine_->notify(window_);
        update_title();
        trend_reset();
        // Each request below is answered by a frame line (view_protocol.h).
        if (sampling_ != o_.draw.sampling) {
            engine_->send(sampling_command(sampling_));
            outstanding_ = true;
        }
        if (calibration_) {
            engine_->send(calibration_command(true));
            outstanding_ = true;
        }
        // The values on the sliders hold for the new lifecycle (and are in its record).
        for (const auto& s : sliders_)
            if (s->value != initial_value(s->token) || std::isnan(s->value) != std::isnan(initial_value(s->token))) {
                engine_->send(set_command(s->token, s->value));
                moves_.push_back(Move{0, s->token, s->value});
            }
        next_due_ = now_seconds();
    }
    if (recording_) write_record();
    gui().SetWindowTextA(message_, failure_.c_str());
    gui().InvalidateRect(window_, nullptr, TRUE);
    show_status(stopped_ ? "" : "reloaded " + file_name(o_.module));
}

void ViewWindow::save_frame()
{
    if (frame_.pixels.empty()) {
        show_status("no frame to save yet");
        return;
    }
    const std::string path = gauge_name_ + "-" + std::to_string(updates_shown_ - 1) + ".png";
    const std::string error = render_write_png(path, frame_, o_.draw.ground.transparent);
    show_status(error.empty() ? "saved " + path : error);
}

void ViewWindow::write_record()
{
    std::string text = "# panelhost view " + file_name(o_.module);
    for (const VariableSetting& s : o_.initial) text += " --var " + std::to_string(s.token) + "=" + format_double(s.value);
    text += ": the slider moves, for values --script (with the same --var)\nupdate,token,value\n";
    for (const Move& m : moves_) text += std::to_string(m.update) + "," + std::to_string(m.token) + "," + format_double(m.value) + "\n";
    FILE* f = open_file(record_path_, "wb");  // wide: a name beyond the ANSI code page stays as given
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
        if (f) std::fclose(f);
        show_status(record_path_ + ": cannot write the record");
        return;
    }
    std::fclose(f);
}

// A recording's file: --record FILE (or GAUGE-session.csv) the first time; a file that exists
// already (the default name) or that this window recorded to before gets -2, -3 ... before its
// extension, so that no recording is ever written over.
std::string ViewWindow::next_record_path() const
{
    const std::string base = o_.record.empty() ? gauge_name_ + "-session.csv" : o_.record;
    const std::size_t dot = base.find_last_of('.');
    const std::size_t slash = base.find_last_of("/\\");
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    for (int n = 1;; ++n) {
        const std::string path = n == 1 ? base
                                 : has_extension ? base.substr(0, dot) + "-" + std::to_string(n) + base.substr(dot)
                                                 : base + "-" + std::to_string(n);
        const bool recorded = std::find(recorded_.begin(), recorded_.end(), path) != recorded_.end();
        const bool exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!recorded && !(exists && (n > 1 || o_.record.empty()))) return path;
    }
}

void ViewWindow::toggle_record()
{
    recording_ = !recording_;
    if (recording_) {
        record_path_ = next_record_path();
        recorded_.push_back(record_path_);
        write_record();
    }
    // The status bar names the file while it records ("recording FILE"); no note repeats it.
    if (recording_) note_.clear();
    show_status(recording_ ? "" : "recording stopped: " + record_path_);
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
        engine_->send(sampling_command(sampling_));
        outstanding_ = true;  // the engine answers every sampling command with a frame line
    }
    show_status();
}

void ViewWindow::toggle_calibration()
{
    calibration_ = !calibration_;
    if (engine_ && engine_->alive() && !stopped_ && ready_) {
        engine_->send(calibration_command(calibration_));
        outstanding_ = true;  // answered with a frame line, as a sampling command is
    }
    show_status(calibration_ ? "calibration: each needle at its scale points, rings green on a mark, red off it" : "calibration off");
}

// ---- State on the screen and in the status file ------------------------------------------------
void ViewWindow::show_status(const std::string& note)
{
    if (!note.empty()) note_ = note;
    const std::string& last_note = note_;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g Hz", o_.rate);
    std::string text = std::to_string(updates_shown_) + (updates_shown_ == 1 ? " update   " : " updates   ") +
                       (stopped_ ? "stopped" : running_ ? std::string("running at ") + rate : std::string("paused (F7 steps)")) +
                       "   " + (sampling_ == RenderSampling::smooth ? "smooth" : "nearest") + "   " +
                       std::to_string(o_.draw.scale) + "x" + (calibration_ ? "   calibration" : "") +
                       (recording_ ? "   recording " + record_path_ : "");
    if (!last_note.empty()) text += "   |  " + last_note;
    gui().SendMessageA(statusbar_, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
    status_pace_.shown(now_seconds());
    write_status();
}

// After a frame: the status file at once, the bar as its pace allows (view_shell.h).
void ViewWindow::show_frame_status()
{
    if (status_pace_.frame_may_wait(running_ && !stopped_, now_seconds())) write_status();
    else show_status();
}

void ViewWindow::write_status()
{
    if (o_.status.empty()) return;
    POINT at{margin, margin};
    gui().ClientToScreen(window_, &at);
    std::string text;
    text += std::string("state ") + (stopped_ ? "stopped" : running_ ? "running" : outstanding_ || pending_steps_ ? "stepping" : "paused") + "\n";
    text += "updates " + std::to_string(updates_shown_) + "\n";
    text += "gauge " + std::to_string(at.x) + " " + std::to_string(at.y) + " " + std::to_string(frame_.width) + " " +
            std::to_string(frame_.height) + "\n";
    text += std::string("sampling ") + (sampling_ == RenderSampling::smooth ? "smooth" : "nearest") + "\n";
    text += std::string("calibration ") + (calibration_ ? "on" : "off") + "\n";
    for (const Needle& n : needles_) text += "needle " + n.name + " " + n.value + " " + n.angle + "\n";
    for (const auto& s : sliders_) text += "variable " + std::to_string(s->token) + " " + format_double(s->value) + "\n";
    for (const auto& s : sliders_) text += "role " + std::to_string(s->token) + " " + (s->role.empty() ? "-" : s->role) + "\n";
    const HWND focus = gui().GetFocus();
    for (const auto& s : sliders_)
        if (s->bar == focus || s->edit == focus)
            text += "focus " + std::to_string(s->token) + (s->bar == focus ? " slider" : " edit") + "\n";
    if (trend_) {
        const RECT r = trend_rect();
        POINT corner{r.left, r.top};
        gui().ClientToScreen(window_, &corner);
        text += "trend " + std::to_string(corner.x) + " " + std::to_string(corner.y) + " " + std::to_string(r.right - r.left) +
                " " + std::to_string(r.bottom - r.top) + " " + std::to_string(trend_lane_height) + " " +
                std::to_string(TrendStrip::label_width) + " " + std::to_string(trend_->capacity()) + "\n";
    }
    for (const auto& s : sliders_) {
        RECT e{};
        gui().GetWindowRect(s->edit, &e);
        text += "slider " + std::to_string(s->token) + " " + std::to_string(gui().SendMessageA(s->bar, TBM_GETPOS, 0, 0)) + " edit " +
                std::to_string(e.left) + " " + std::to_string(e.top) + " " + std::to_string(e.right - e.left) + " " +
                std::to_string(e.bottom - e.top) + "\n";
    }
    std::vector<char> bar_text(LOWORD(gui().SendMessageA(statusbar_, SB_GETTEXTLENGTHA, 0, 0)) + 1, '\0');
    gui().SendMessageA(statusbar_, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(bar_text.data()));
    text += std::string("statusbar ") + bar_text.data() + "\n";
    text += "title " + title_ + "\n";
    text += "commands " + std::to_string(commands_handled_) + "\n";
    text += "note " + note_ + "\n";
    text += "recording " + (recording_ ? record_path_ : std::string("-")) + "\n";
    if (stopped_) text += "exit " + std::to_string(exit_code_) + "\nmessage " + failure_ + "\ncontext " + fault_context() + "\n";
    const std::string temporary = o_.status + ".new";
    FILE* f = open_file(temporary, "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    MoveFileExW(to_wide(temporary).c_str(), to_wide(o_.status).c_str(), MOVEFILE_REPLACE_EXISTING);
}

void ViewWindow::update_title()
{
    title_ = "panelhost view - " + gauge_name_ + " (" + file_name(o_.module) + ")";
    if (window_) gui().SetWindowTextA(window_, title_.c_str());
}

void ViewWindow::on_role(std::int32_t token, bool moves_needle, const std::string& text)
{
    for (const auto& s : sliders_) {
        if (s->token != token) continue;
        s->role = text;
        s->moves_needle = moves_needle;
        gui().SetWindowTextA(s->label, ("token " + std::to_string(token) + ": " + text).c_str());
    }
    if (!focus_placed_) {
        for (const auto& s : sliders_)
            if (s->moves_needle) {
                gui().SetFocus(s->bar);
                focus_placed_ = true;
                break;
            }
    }
    write_status();
}

// Where the module stopped: the update it was given last and the values set just before it.
std::string ViewWindow::fault_context() const
{
    if (steps_sent_ == 0) return "before the first update";
    const int update = steps_sent_ - 1;
    std::string given;
    for (const Move& m : moves_)
        if (m.update == update) given += (given.empty() ? "" : ", ") + std::to_string(m.token) + "=" + format_double(m.value);
    return "at update " + std::to_string(update) + (given.empty() ? ", no value changed just before it" : ", just after " + given);
}

void ViewWindow::show_help() { show_keys(window_); }

}  // namespace panelhost::view
