// view_actions.cpp - what the menu and the keys do (save, pause, a step, sampling; a single
// gauge's reload, recording and calibration overlay) and the state shown in the status bar and
// written to --status.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/view/gui_calls.h"
#include "app/engine/engine_protocol.h"
#include "app/view/view_shell.h"
#include "app/view/view_window.h"
#include "base/clock.h"
#include "base/text.h"
#include "base/wide.h"
#include "render/render.h"

namespace panelhost::view {

namespace {

std::string gauges_counted(std::size_t n) { return std::to_string(n) + (n == 1 ? " gauge" : " gauges"); }

}  // namespace

// A fresh engine for every gauge, on its module as it is on disk now: a fresh lifecycle that
// keeps the sliders' values, the sampling and the overlay. A gauge that fails to come back
// stops alone.
void ViewWindow::reload()
{
    for (std::unique_ptr<EngineSlot>& slot : slots_) {
        if (slot->client.alive()) slot->client.finish(true);  // stopped or not: this lifecycle is over
        auto fresh = std::make_unique<EngineSlot>();
        fresh->gauge = slot->gauge;
        fresh->straight_wanted = slot->straight_wanted;
        slot = std::move(fresh);
        EngineSlot& e = *slot;
        if (!e.start() || !e.await_ready()) continue;
        e.client.notify(window_);
        // Each request below is answered by a frame line (app/engine/engine_protocol.h).
        if (sampling_ != o_.draw.sampling) e.redraw(sampling_command(sampling_));
        if (calibration_) e.redraw(calibration_command(true));
        // The values on the sliders hold for the new lifecycle (and are in its record).
        for (const auto& s : sliders_) {
            const double initial = initial_value(o_, s->token);
            if (e.reads(s->token) && (s->value != initial || std::isnan(s->value) != std::isnan(initial))) e.set(s->token, s->value);
        }
    }
    next_due_ = now_seconds();
    compose();  // no frame yet: the dark box, or the bare ground
    update_title();
    merge_tokens();
    relabel();
    if (trend_) {
        trend_->reset(slots_.front()->needles, sliders_, o_.trend_seconds, o_.rate);
        redraw_trend();
    }
    if (recording_.on()) write_record();
    show_messages();
    gui().InvalidateRect(window_, nullptr, TRUE);
    show_status(any_live() ? "reloaded " + file_name(single_ ? slots_.front()->gauge.module : p_.path) : "");
}

// The picture as render writes it: a single gauge's frame as GAUGE-UPDATE.png, a panel as
// composed as PANEL-UPDATE.png.
void ViewWindow::save()
{
    if (updates() == 0 || (single_ && slots_.front()->frame.pixels.empty())) {
        show_status("no frame to save yet");
        return;
    }
    std::string name = single_ ? slots_.front()->name : file_name(p_.path);
    if (!single_ && name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) name.resize(name.size() - 5);
    const std::string path = name + "-" + std::to_string(updates() - 1) + ".png";
    const std::string error = single_ ? render_write_png(path, slots_.front()->frame, o_.draw.ground.transparent)
                                      : render_write_png(path, panel_, false);
    show_status(error.empty() ? "saved " + path : error);
}

void ViewWindow::toggle_record()
{
    if (!single_) return;
    recording_.toggle(o_.record, slots_.front()->name + "-session.csv");
    if (recording_.on()) write_record();
    // The status bar names the file while it records ("recording FILE"); no note repeats it.
    if (recording_.on()) note_.clear();
    show_status(recording_.on() ? "" : "recording stopped: " + recording_.path());
}

void ViewWindow::write_record()
{
    if (const std::string complaint = recording_.write(o_.module, o_.initial, slots_.front()->moves); !complaint.empty())
        show_status(complaint);
}

void Recording::toggle(const std::string& wanted, const std::string& base)
{
    on_ = !on_;
    if (!on_) return;
    path_ = next_path(wanted, base);
    recorded_.push_back(path_);
}

// A recording's file: `wanted` (--record FILE, or else `base`) the first time; a file that
// exists already (the default name) or that this window recorded to before gets -2, -3 ...
// before its extension, so that no recording is ever written over.
std::string Recording::next_path(const std::string& wanted, const std::string& base_name) const
{
    const std::string base = wanted.empty() ? base_name : wanted;
    const std::size_t dot = base.find_last_of('.');
    const bool has_extension = dot != std::string::npos && dot >= base.size() - file_name(base).size();  // in its file name
    for (int n = 1;; ++n) {
        const std::string path = n == 1 ? base
                                 : has_extension ? base.substr(0, dot) + "-" + std::to_string(n) + base.substr(dot)
                                                 : base + "-" + std::to_string(n);
        const bool recorded = std::find(recorded_.begin(), recorded_.end(), path) != recorded_.end();
        const bool exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!recorded && !(exists && (n > 1 || wanted.empty()))) return path;
    }
}

std::string Recording::write(const std::string& module, const std::vector<VariableSetting>& initial, const std::vector<Move>& moves) const
{
    std::string text = "# panelhost view " + file_name(module);
    for (const VariableSetting& s : initial) text += " --var " + std::to_string(s.token) + "=" + format_double(s.value);
    text += ": the slider moves, for values --script (with the same --var)\nupdate,token,value\n";
    for (const Move& m : moves) text += std::to_string(m.update) + "," + std::to_string(m.token) + "," + format_double(m.value) + "\n";
    FILE* f = open_file(path_, "wb");  // wide: a name beyond the ANSI code page stays as given
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
        if (f) std::fclose(f);
        return path_ + ": cannot write the record";
    }
    std::fclose(f);
    return "";
}

void ViewWindow::toggle_pause()
{
    running_ = !running_;
    // Drops what is left of the --frames count, so that running on by hand is not halted by it.
    budget_ = -1;
    // Without this, the time spent paused would count as overdue when the gauge runs on.
    next_due_ = now_seconds();
    show_status();
}

// Every running gauge draws its last frame again in the other sampling, and on so.
void ViewWindow::toggle_sampling()
{
    sampling_ = sampling_ == RenderSampling::smooth ? RenderSampling::nearest : RenderSampling::smooth;
    for (const auto& e : slots_)
        if (e->live()) e->redraw(sampling_command(sampling_));
    show_status();
}

void ViewWindow::toggle_calibration()
{
    if (!single_) return;
    calibration_ = !calibration_;
    for (const auto& e : slots_)
        if (e->live()) e->redraw(calibration_command(calibration_));
    show_status(calibration_ ? "calibration: rings green on its mark, orange on another value's, red off any" : "calibration off");
}

void ViewWindow::show_help()
{
    show_keys(window_, single_ ? "" : "\nOn a panel: F5 (every gauge's module), F6, F7, F8, Ctrl+S (the whole panel) and Ctrl+Q; F9 and Ctrl+R are the single gauge's.");
}

void ViewWindow::update_title()
{
    title_ = single_ ? "panelhost view - " + slots_.front()->name + " (" + file_name(p_.path) + ")"
                     : "panelhost view - " + file_name(p_.path) + " (" + gauges_counted(p_.gauges.size()) + ")";
    if (window_) gui().SetWindowTextA(window_, title_.c_str());
}

// ---- State on the screen and in the status file ------------------------------------------------
// The fewest updates any running gauge has shown (the most of all gauges once none runs).
int ViewWindow::updates() const
{
    int fewest = -1;
    for (const auto& e : slots_)
        if (!e->stopped && (fewest < 0 || e->updates_shown < fewest)) fewest = e->updates_shown;
    if (fewest < 0)
        for (const auto& e : slots_) fewest = std::max(fewest, e->updates_shown);
    return std::max(fewest, 0);
}

void ViewWindow::show_status(const std::string& note)
{
    if (!note.empty()) note_ = note;
    std::size_t stopped = 0;
    for (const auto& e : slots_) stopped += e->stopped;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g Hz", o_.rate);
    const int n = updates();
    std::string text = std::to_string(n) + (n == 1 ? " update   " : " updates   ") +
                       (!any_live() ? "stopped" : running_ ? std::string("running at ") + rate : std::string("paused (F7 steps)")) +
                       "   " + (sampling_ == RenderSampling::smooth ? "smooth" : "nearest") + "   ";
    if (single_)
        text += std::to_string(o_.draw.scale) + "x" + (calibration_ ? "   calibration" : "") +
                (recording_.on() ? "   recording " + recording_.path() : "");
    else
        text += gauges_counted(slots_.size()) + (stopped ? ", " + std::to_string(stopped) + " stopped" : "");
    if (!note_.empty()) text += "   |  " + note_;
    if (statusbar_) gui().SendMessageA(statusbar_, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
    status_pace_.shown(now_seconds());
    write_status();
}

// After a gauge's frame: the status file at once, the bar as its pace allows (view_shell.h).
void ViewWindow::show_frame_status()
{
    if (status_pace_.frame_may_wait(running_ && any_live(), now_seconds())) write_status();
    else show_status();
}

// The window's state for tests and tools, one "KEY VALUE" line each, screen positions in
// screen pixels: the picture ("panel X Y W H", for one module its gauge's frame), each gauge
// ("gauge K X Y W H updates N running" or "... stopped CODE", then for a stopped one "message K
// LINE" and "context K WHERE"), the needles, the sliders and what the bars say.
void ViewWindow::write_status()
{
    if (o_.status.empty() || !window_) return;
    const bool stepping = !all_idle() || pending_steps_ > 0;
    std::string text = std::string("state ") + (!any_live() ? "stopped" : running_ ? "running" : stepping ? "stepping" : "paused") + "\n";
    text += "updates " + std::to_string(updates()) + "\n";
    POINT at{margin, margin};
    gui().ClientToScreen(window_, &at);
    const int shown_w = single_ ? slots_.front()->frame.width : p_.ground.width;
    const int shown_h = single_ ? slots_.front()->frame.height : p_.ground.height;
    text += "panel " + std::to_string(at.x) + " " + std::to_string(at.y) + " " + std::to_string(shown_w) + " " + std::to_string(shown_h) + "\n";
    text += std::string("sampling ") + (sampling_ == RenderSampling::smooth ? "smooth" : "nearest") + "\n";
    text += std::string("calibration ") + (calibration_ ? "on" : "off") + "\n";
    {
        // The message's box and what its text needs, in screen rows: top, bottom, the text's
        // height, one line's height, the status bar's top.
        RECT box{}, bar{};
        gui().GetWindowRect(message_, &box);
        gui().GetWindowRect(statusbar_, &bar);
        text += "message_box " + std::to_string(box.top) + " " + std::to_string(box.bottom) + " " +
                std::to_string(wrapped_text_height(message_, font_, box.right - box.left)) + " " +
                std::to_string(wrapped_text_height(message_, font_, box.right - box.left, true)) + " " +
                std::to_string(bar.top) + "\n";
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const EngineSlot& e = *slots_[i];
        const int w = single_ ? shown_w : e.gauge.width, h = single_ ? shown_h : e.gauge.height;
        const std::string k = std::to_string(i + 1);
        text += "gauge " + k + " " + std::to_string(at.x + e.gauge.x) + " " + std::to_string(at.y + e.gauge.y) + " " + std::to_string(w) +
                " " + std::to_string(h) + " updates " + std::to_string(e.updates_shown) + " " +
                (e.stopped ? "stopped " + std::to_string(e.exit_code) : "running") + "\n";
        if (e.stopped) text += "message " + k + " " + e.failure + "\ncontext " + k + " " + e.fault_context() + "\n";
    }
    for (const auto& e : slots_)
        for (const Needle& n : e->needles) text += "needle " + n.name + " " + n.value + " " + n.angle + "\n";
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
        text += "trend " + std::to_string(corner.x) + " " + std::to_string(corner.y) + " " + std::to_string(r.right - r.left) + " " +
                std::to_string(r.bottom - r.top) + " " + std::to_string(trend_lane_height) + " " + std::to_string(TrendStrip::label_width) +
                " " + std::to_string(trend_->capacity()) + " " + std::to_string(TrendStrip::value_width) + "\n";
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
    text += "recording " + (recording_.on() ? recording_.path() : std::string("-")) + "\n";
    const std::string temporary = o_.status + ".new";
    FILE* f = open_file(temporary, "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    MoveFileExW(to_wide(temporary).c_str(), to_wide(o_.status).c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace panelhost::view
