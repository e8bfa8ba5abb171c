// panel_window.cpp - the window of `panelhost view PANEL.json` (panel_view.h): an engine child
// per gauge, stepped at the panel rate each on its own (a gauge that is slow, hangs or faults
// holds up no other), the frames laid on the panel's ground as `render PANEL.json` lays them,
// painting and the message loop.
#include "app/view/panel_window.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/view/gui_calls.h"
#include "app/view/view_protocol.h"
#include "app/view/view_shell.h"
#include "app/view/view_slider.h"
#include "base/clock.h"
#include "base/text.h"
#include "render/panel_compose.h"

namespace panelhost::view {

// Drives several engine children from one thread and shows their frames as a single picture. A
// tick sends a step and marks the engine as outstanding. The engine's lines come back through
// take_lines and take_line, where a frame line clears that mark and sets dirty_. The message loop
// then composes the picture into a bitmap, which paint copies to the screen. The children are
// started and have reported their tokens before the window opens, since the sliders depend on
// those tokens. A stopped engine stays in engines_ with its line and exit code, which run prints
// and weighs at the end.
std::string missing_display();  // view_window.cpp

// The test for whether a step may be sent: a child that is still loading, has been stopped or has
// died gets none.
bool PanelWindow::live(const PanelEngine& e) const { return e.ready && !e.stopped && e.client.alive(); }

// An engine that is no longer live cannot hold this up, even with a step unanswered. With no live
// engine the result is true.
bool PanelWindow::all_idle() const
{
    return std::none_of(engines_.begin(), engines_.end(), [this](const auto& e) { return live(*e) && e->outstanding; });
}

// Starts every gauge's engine and takes its first lines (ready, needles, tokens). A gauge that
// fails before its first update is refused as check refuses it, without a window: false, its
// line printed, `code` its exit code.
bool PanelWindow::start_engines(int& code)
{
    // The children are all started before the second loop waits for any of them, so they load side
    // by side.
    for (const PanelViewGauge& g : p_.gauges) {
        auto e = std::make_unique<PanelEngine>();
        // Points into the caller's PanelView, so that gauge list must not change or go away while
        // the engines exist.
        e->gauge = &g;
        if (const std::string problem = e->client.start(g.module, g.arguments); !problem.empty()) {
            std::fprintf(stderr, "panelhost: %s: %s\n", escape_text(g.module).c_str(), problem.c_str());
            code = 1;
            return false;
        }
        engines_.push_back(std::move(e));
    }
    for (const auto& e : engines_) {
        // Reading stops as soon as both ready and tokens have come. Later lines stay queued, and
        // run posts a message to itself to fetch them once the window exists.
        while (!e->stopped && !(e->ready && e->tokens_seen)) {
            std::string line;
            while (!e->stopped && !(e->ready && e->tokens_seen) && e->client.next_line(line)) take_line(*e, line);
            if (e->stopped || (e->ready && e->tokens_seen)) break;
            // Looked at only when no line is waiting, so what the child sent before it ended is
            // handled first.
            if (e->client.ended()) {
                on_ended(*e);
                break;
            }
            // The 100 ms limit makes the loop look at the child again even if the event is not
            // signalled.
            WaitForSingleObject(e->client.line_event(), 100);
        }
        if (e->stopped) {
            if (!e->failure.empty()) std::fprintf(stderr, "%s\n", e->failure.c_str());
            code = e->exit_code ? e->exit_code : 1;
            return false;
        }
    }
    return true;
}

void PanelWindow::take_lines()
{
    // The message that leads here is not read for its sender, so every engine's queue is emptied.
    for (const auto& e : engines_) {
        std::string line;
        while (!e->stopped && e->client.next_line(line)) take_line(*e, line);
        // on_ended marks the engine as stopped, so this runs once per child.
        if (!e->stopped && e->client.alive() && e->client.ended()) on_ended(*e);
    }
}

void PanelWindow::take_line(PanelEngine& e, const std::string& line)
{
    if (e.stopped) return;
    // The needle count so far tells the reader how many readings to expect, so needle lines have
    // to come before the first frame line.
    const EngineLine l = read_engine_line(line, e.needles);
    switch (l.kind) {
    case EngineLine::Kind::bad:
        stop(e, 1, "panelhost: " + escape_text(e.gauge->module) + ": the module's child process sent " + l.problem);
        return;
    case EngineLine::Kind::ready:
        e.ready = true;
        return;
    case EngineLine::Kind::needle:
        ++e.needles;
        return;
    case EngineLine::Kind::role:
        // A second role line for the same token replaces the first. Other gauges may share the
        // token, so the labels are made anew from the roles held.
        e.roles[l.token] = {l.moves_needle, l.text};
        relabel();
        return;
    case EngineLine::Kind::tokens: {
        e.tokens = l.tokens;
        e.tokens_seen = true;
        // The sliders' tokens are the union over the gauges: {5, 9} and {2, 9} give {2, 5, 9}. The
        // sort has to come first because std::unique drops only neighbouring duplicates.
        std::vector<std::int32_t> all;
        for (const auto& other : engines_) all.insert(all.end(), other->tokens.begin(), other->tokens.end());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        if (all != tokens_) {
            tokens_ = all;
            // While the engines start there is no window, so only the list is kept. Later the
            // sliders are rebuilt only when the union has changed.
            if (window_) rebuild_sliders();
        }
        return;
    }
    case EngineLine::Kind::frame:
        on_frame(e, l);
        return;
    case EngineLine::Kind::bye:
        return;
    }
}

void PanelWindow::on_frame(PanelEngine& e, const EngineLine& f)
{
    e.outstanding = false;
    // Updates are numbered from 0, so the frame of update 4 makes 5 shown. The count is taken from
    // the frame rather than incremented, so a repeated number does not count twice.
    e.updates_shown = f.update + 1;
    if (std::string problem; !e.frames.take(f, e.frame, problem)) {
        stop(e, 1, "panelhost: " + escape_text(e.gauge->module) + ": " + problem);
        return;
    }
    // Laid on the panel as render PANEL.json lays each gauge's own render: straight RGBA.
    e.straight.width = e.frame.width;
    e.straight.height = e.frame.height;
    e.straight.pixels = render_to_straight(e.frame);
    // Only a mark: frames from several gauges handled in one round of the loop are composed once.
    dirty_ = true;
    show_frame_status();
}

// The gauge stops alone: its area shows its line, the others run on.
void PanelWindow::stop(PanelEngine& e, int code, const std::string& line)
{
    e.stopped = true;
    e.outstanding = false;
    e.exit_code = code;
    e.failure = line;
    // Before the window exists there is nothing to repaint, and start_engines prints the line
    // itself.
    if (!window_) return;
    const RECT r = gauge_rect(e);
    gui().InvalidateRect(window_, &r, FALSE);
    show_messages();
    show_status();
}

// Reached when a child ends without being asked to. The client's own message is preferred; without
// one, a line is made, such as "ended with exit code 3".
void PanelWindow::on_ended(PanelEngine& e)
{
    const EngineEnd end = e.client.finish();
    const std::string module = escape_text(e.gauge->module);
    std::string line = end.message;
    if (line.empty())
        line = "panelhost: " + module + ": the module's child process ended" +
               (end.exit_code ? " with exit code " + std::to_string(end.exit_code) : std::string());
    // An exit code of 0 becomes 1, because an unasked end is a failure even if the child reported
    // success.
    stop(e, end.exit_code ? end.exit_code : 1, line);
}

// The mark stays until a frame or a stop clears it. steps_sent counts requests, not frames, and is
// what the budget is compared with.
void PanelWindow::step(PanelEngine& e)
{
    e.outstanding = true;
    ++e.steps_sent;
    e.client.send(step_command());
}

// Each running gauge gets its update when it is due and it has answered the last; one that
// is still busy misses that update, so that it holds up no other.
void PanelWindow::tick()
{
    // The budget is spent only when the live gauges have both been sent their count and answered,
    // so the last frames are in before the state turns to paused. Setting -1 lets a later run go
    // on without a limit.
    if (budget_ >= 0 && all_idle() &&
        std::none_of(engines_.begin(), engines_.end(), [this](const auto& e) { return live(*e) && e->steps_sent < budget_; })) {
        budget_ = -1;
        running_ = false;
        show_status();
    }
    if (running_) {
        const double now = now_seconds();
        if (now < next_due_) return;
        const double period = 1.0 / o_.rate;
        // Keeps to a fixed grid but limits the backlog. At 10 Hz with an update due at 2.0, a tick
        // at 2.03 sets 2.1; a tick at 5.0 sets 4.9, not 2.1, so a long delay does not cause a
        // burst of thirty updates.
        next_due_ = std::max(next_due_ + period, now - period);
        for (const auto& e : engines_)
            if (live(*e) && !e->outstanding && (budget_ < 0 || e->steps_sent < budget_)) step(*e);
    } else if (pending_steps_ > 0 && all_idle()) {
        // One request is used up per round, and only when no answer is awaited, so three quick
        // presses give the live gauges three separate updates.
        --pending_steps_;
        for (const auto& e : engines_)
            if (live(*e)) step(*e);
    }
}

void PanelWindow::compose()
{
    dirty_ = false;
    // Starts again from the bare ground; laying translucent frames over the last result would
    // build them up.
    panel_ = p_.ground;
    for (const auto& e : engines_)
        if (!e->straight.pixels.empty()) render_compose_over(panel_, e->straight, e->gauge->x, e->gauge->y);
    // Created once and reused, as the panel keeps the ground's size. The bits belong to the bitmap
    // and are valid only as long as it is.
    if (!dib_) {
        const BITMAPINFO bi = bgrx_info(panel_.width, panel_.height);
        void* bits = nullptr;
        dib_ = gui().CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        dib_bits_ = static_cast<std::uint8_t*>(bits);
    }
    if (!dib_bits_) return;
    // Turns RGBA into the blue-first order of the bitmap: 10 20 30 255 is stored as 30 20 10 0.
    // Rows of four-byte pixels need no padding, so one index serves both buffers.
    for (std::size_t i = 0; i < panel_.pixels.size(); i += 4) {
        dib_bits_[i] = panel_.pixels[i + 2];
        dib_bits_[i + 1] = panel_.pixels[i + 1];
        dib_bits_[i + 2] = panel_.pixels[i];
        dib_bits_[i + 3] = 0;
    }
    gui().GdiFlush();
    RECT r{margin, margin, margin + panel_.width, margin + panel_.height};
    gui().InvalidateRect(window_, &r, FALSE);
}

// Moves the gauge's place on the panel into client coordinates. Right and bottom are exclusive, as
// GDI expects.
RECT PanelWindow::gauge_rect(const PanelEngine& e) const
{
    const int x = margin + e.gauge->x, y = margin + e.gauge->y;
    return RECT{x, y, x + e.gauge->width, y + e.gauge->height};
}

// The panel, and over each stopped gauge's area its one line.
void PanelWindow::paint(HDC dc)
{
    if (dib_ && !panel_.pixels.empty()) {
        HDC memory = gui().CreateCompatibleDC(dc);
        HGDIOBJ old = gui().SelectObject(memory, dib_);
        gui().BitBlt(dc, margin, margin, panel_.width, panel_.height, memory, 0, 0, SRCCOPY);
        // The old bitmap goes back before the DC is deleted, so that dib_ is not left selected and
        // can be used at the next paint.
        gui().SelectObject(memory, old);
        gui().DeleteDC(memory);
    }
    HBRUSH stopped = gui().CreateSolidBrush(RGB(0x40, 0x10, 0x10));
    HGDIOBJ old_font = gui().SelectObject(dc, font_);
    gui().SetBkMode(dc, TRANSPARENT);
    gui().SetTextColor(dc, RGB(0xFF, 0xE0, 0xA0));
    // Must follow the copy of the panel: compose still lays a stopped gauge's last frame, and this
    // covers it.
    for (const auto& e : engines_) {
        if (!e->stopped) continue;
        RECT r = gauge_rect(*e);
        gui().FillRect(dc, &r, stopped);
        gui().InflateRect(&r, -6, -6);
        // DT_NOPREFIX shows an ampersand in a path as it is; DT_EDITCONTROL leaves out a last line
        // that would fit only in part.
        gui().DrawTextA(dc, e->failure.c_str(), -1, &r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    }
    gui().SelectObject(dc, old_font);
    gui().DeleteObject(stopped);
}

// Closing: every running gauge killed and unloaded in order; one that fails there stops too.
void PanelWindow::close_engines()
{
    for (const auto& e : engines_) {
        // Passing over engines that have already stopped keeps their first failure line and exit
        // code.
        if (e->stopped || !e->client.alive()) continue;
        const EngineEnd end = e->client.finish(true);
        if (end.exit_code != 0) {
            e->stopped = true;
            e->exit_code = end.exit_code;
            e->failure = end.message;
        }
    }
}

// The object's pointer arrives with WM_NCCREATE and is kept in the window's user data. Messages
// before that find null and get the default handling. window_ is set here too, because handle
// needs it before the creating call has returned.
LRESULT CALLBACK PanelWindow::procedure(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_NCCREATE) {
        auto* self = static_cast<PanelWindow*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
        gui().SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->window_ = w;
    }
    auto* self = reinterpret_cast<PanelWindow*>(gui().GetWindowLongPtrA(w, GWLP_USERDATA));
    return self ? self->handle(m, wp, lp) : gui().DefWindowProcA(w, m, wp, lp);
}

LRESULT PanelWindow::handle(UINT m, WPARAM wp, LPARAM lp)
{
    switch (m) {
    case view_engine_lines:
        take_lines();
        return 0;
    case WM_HSCROLL:
        for (const auto& s : sliders_)
            if (reinterpret_cast<HWND>(lp) == s->bar && LOWORD(wp) != TB_ENDTRACK) {
                // The position is read from the bar itself, and set_value is called only if the
                // value differs, so repeated scroll messages do not repeat the command.
                const double value = slider_value_at(*s, static_cast<int>(gui().SendMessageA(s->bar, TBM_GETPOS, 0, 0)));
                if (value != s->value) set_value(*s, value, false);
            }
        return 0;
    case WM_COMMAND:
        if (HIWORD(wp) == EN_SETFOCUS) {
            // Posted rather than sent, so the text is selected after the focus change has been
            // dealt with.
            gui().PostMessageA(reinterpret_cast<HWND>(lp), EM_SETSEL, 0, -1);
            return 0;
        }
        // Relies on the command numbers from cmd_save to cmd_help forming one range.
        if (LOWORD(wp) >= cmd_save && LOWORD(wp) <= cmd_help) ++commands_handled_;
        switch (LOWORD(wp)) {
        case cmd_help: show_help(); return 0;
        case cmd_save: save_panel(); return 0;
        // Goes through WM_CLOSE, so quitting closes the engines just as the window's close button
        // does.
        case cmd_quit: gui().PostMessageA(window_, WM_CLOSE, 0, 0); return 0;
        case cmd_pause: toggle_pause(); return 0;
        case cmd_step:
            if (!running_) ++pending_steps_;
            show_status();
            return 0;
        case cmd_sampling: toggle_sampling(); return 0;
        }
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = gui().BeginPaint(window_, &ps);
        paint(dc);
        gui().EndPaint(window_, &ps);
        return 0;
    }
    case WM_MOVE:
        write_status();
        break;
    case WM_CLOSE:
        // Done before the window goes, so failures on unloading are recorded by the time run
        // prints the lines.
        close_engines();
        gui().DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        gui().PostQuitMessage(0);
        return 0;
    }
    return gui().DefWindowProcA(window_, m, wp, lp);
}

int PanelWindow::run()
{
    // A count of 0 starts paused, a positive one runs that many updates per gauge, and a negative
    // one sets no limit.
    budget_ = o_.frames;
    running_ = o_.frames != 0;
    int code = 0;
    if (!start_engines(code)) return code;
    // Checked after the engines have started, so a gauge that is refused is reported even without
    // a display. From here on, an early return has to close the children.
    if (const std::string missing = missing_display(); !missing.empty()) {
        close_engines();
        std::fprintf(stderr, "panelhost: %s: no display for the window (%s)\n", escape_text(p_.path).c_str(), missing.c_str());
        return 1;
    }
    if (!bind_window_calls(p_.path)) {
        close_engines();
        return 1;
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
    gui().InitCommonControlsEx(&controls);
    // The single gauge's menu but for reload, recording and the calibration overlay.
    static const std::vector<MenuEntry> menu = {
        {"&File", cmd_save, "&Save panel as PNG\tCtrl+S", FCONTROL, 'S'},
        {"&File", 0, nullptr, 0, 0},
        {"&File", cmd_quit, "&Quit\tCtrl+Q", FCONTROL, 'Q'},
        {"&Run", cmd_pause, "&Pause / run on\tF6", 0, VK_F6},
        {"&Run", cmd_step, "One &update\tF7", 0, VK_F7},
        {"&View", cmd_sampling, "&Smooth / nearest sampling\tF8", 0, VK_F8},
        {"&Help", cmd_help, "&Keys\tF1", 0, VK_F1},
    };
    HMENU bar = build_menu(menu, accelerators_);
    title_ = "panelhost view - " + file_name(p_.path) + " (" + std::to_string(p_.gauges.size()) + " gauges)";
    if (!open_view_window("PanelhostPanelView", procedure, title_, bar, this, p_.path)) {
        close_engines();
        return 1;
    }
    create_controls();
    // Puts the ground in the bitmap before the window is shown, even if no gauge has sent a frame
    // yet.
    compose();
    for (const auto& e : engines_) e->client.notify(window_);
    gui().PostMessageA(window_, view_engine_lines, 0, 0);  // lines that came before the window existed
    gui().ShowWindow(window_, SW_SHOW);
    gui().UpdateWindow(window_);
    next_due_ = now_seconds();
    show_status();

    for (;;) {
        const bool more = pump_messages(window_, accelerators_, [this](const MSG& msg) {
            return msg.message == WM_KEYDOWN && (slider_key(msg.hwnd, msg.wParam) || (msg.wParam == VK_RETURN && edit_enter(msg.hwnd)));
        });
        if (!more) break;
        if (dirty_) compose();
        tick();
        const bool any_live = std::any_of(engines_.begin(), engines_.end(), [this](const auto& e) { return live(*e); });
        // With nothing due, only a message wakes the loop, including the one for an engine's
        // lines.
        DWORD wait = INFINITE;
        if (running_ && any_live) {
            const double left = next_due_ - now_seconds();
            // The fraction is cut off, so 16.4 ms waits 16. The loop may wake slightly early, and
            // tick then returns without stepping.
            wait = left <= 0 ? 0 : static_cast<DWORD>(left * 1000.0);
        } else if (!running_ && pending_steps_ > 0 && all_idle()) {
            wait = 0;
        }
        // MWMO_INPUTAVAILABLE also returns for input already seen but still in the queue; without
        // it the wait could sleep past such a message.
        gui().MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    // Stays 0 if no gauge stopped; exit codes 1 and 3 give 3.
    int worst = 0;
    for (const auto& e : engines_)
        if (e->stopped) {
            if (!e->failure.empty()) std::fprintf(stderr, "%s\n", e->failure.c_str());
            worst = std::max(worst, e->exit_code);
        }
    return worst;
}

}  // namespace panelhost::view

namespace panelhost {

// The window copies the options but refers to the panel, which therefore has to outlive run.
int view_panel_main(const ViewOptions& options, const PanelView& panel)
{
    view::PanelWindow window(options, panel);
    return window.run();
}

}  // namespace panelhost
