// view_window.cpp - the window of `panelhost view`: plain Win32 and the common controls. It runs
// no module code; its engine (view_engine.cpp, a child panelhost) does, step by step, on the
// window's command (view_protocol.h). Here: the engine's lines and frames, the pace of the
// steps, painting, the window procedure and the message loop.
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
#include "app/view/view_slider.h"
#include "app/view/view_window.h"
#include "base/clock.h"
#include "base/text.h"

namespace panelhost::view {

bool ViewWindow::start_engine(std::string& problem)
{
    engine_ = std::make_unique<EngineClient>();
    problem = engine_->start(o_.module);
    ready_ = false;
    steps_sent_ = 0;
    updates_shown_ = 0;
    pending_steps_ = 0;
    outstanding_ = false;
    return problem.empty();
}

// Takes the engine's first lines (ready, needles, tokens); false if it ended before.
bool ViewWindow::await_ready(EngineEnd& failed)
{
    needles_.clear();
    for (;;) {
        std::string line;
        while (engine_->next_line(line)) {
            take_line(line);
            if (stopped_) {
                failed = EngineEnd{exit_code_, failure_};
                return false;
            }
            if (ready_ && line.rfind("tokens", 0) == 0) return true;
        }
        if (engine_->ended()) {
            failed = engine_->finish();
            return false;
        }
        WaitForSingleObject(engine_->line_event(), 100);
    }
}

void ViewWindow::take_line(const std::string& line)
{
    if (stopped_) return;
    const EngineLine l = read_engine_line(line, needles_.size());
    switch (l.kind) {
    case EngineLine::Kind::bad:
        refuse_engine("the module's child process sent " + l.problem);
        return;
    case EngineLine::Kind::ready:
        frame_width_ = l.width;
        frame_height_ = l.height;
        gauge_name_ = l.name;
        ready_ = true;
        return;
    case EngineLine::Kind::needle: {
        Needle n{l.index, l.name};
        n.min = l.min;
        n.max = l.max;
        needles_.push_back(n);
        return;
    }
    case EngineLine::Kind::role:
        on_role(l.token, l.moves_needle, l.text);
        return;
    case EngineLine::Kind::tokens:
        if (l.tokens != tokens_) {
            tokens_ = l.tokens;
            if (window_) rebuild_sliders(tokens_);
        }
        return;
    case EngineLine::Kind::frame:
        on_frame(l);
        return;
    case EngineLine::Kind::bye:
        return;
    }
}

// The engine broke the protocol: it runs module code, so it is believed no further.
void ViewWindow::refuse_engine(const std::string& problem)
{
    stopped_ = true;
    exit_code_ = 1;
    failure_ = "panelhost: " + escape_text(o_.module) + ": " + problem;
    if (!window_) return;
    gui().SetWindowTextA(message_, failure_.c_str());
    show_status();
}

void ViewWindow::on_frame(const EngineLine& f)
{
    outstanding_ = false;
    const double engine_seconds = static_cast<double>(f.microseconds) / 1e6;
    for (std::size_t i = 0; i < needles_.size(); ++i) {
        needles_[i].value = f.needles[i].value;
        needles_[i].angle = f.needles[i].angle;
    }
    updates_shown_ = f.update + 1;
    trend_add(f.update);
    if (std::string problem; !frames_.take(f, frame_, problem)) {
        refuse_engine(problem);
        return;
    }
    // Into the DIB section as the screen wants it (BGRX); a transparent panel shows a
    // checkerboard through the gauge.
    if (frame_.width != dib_width_ || frame_.height != dib_height_) {
        if (dib_) gui().DeleteObject(dib_);
        dib_ = nullptr;
        dib_bits_ = nullptr;
        dib_width_ = frame_.width;
        dib_height_ = frame_.height;
        if (dib_width_ > 0 && dib_height_ > 0) {
            const BITMAPINFO bi = bgrx_info(dib_width_, dib_height_);
            void* bits = nullptr;
            dib_ = gui().CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
            dib_bits_ = static_cast<std::uint8_t*>(bits);
        }
        if (frame_.width != frame_width_ || frame_.height != frame_height_) {
            if (frame_.width > 0) frame_width_ = frame_.width, frame_height_ = frame_.height;
            layout();
        }
    }
    if (dib_bits_) {
        const bool transparent = o_.draw.ground.transparent;
        for (int y = 0; y < frame_.height; ++y)
            for (int x = 0; x < frame_.width; ++x) {
                const std::uint8_t* p = frame_.pixel(x, y);
                std::uint8_t* q = dib_bits_ + (static_cast<std::size_t>(y) * frame_.width + x) * 4;
                if (!transparent) {
                    q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 0;
                } else {
                    const int beneath = ((x / 8 + y / 8) & 1) ? 0x99 : 0xCC;
                    const int rest = 255 - p[3];
                    for (int c = 0; c < 3; ++c) q[2 - c] = static_cast<std::uint8_t>(p[c] + (beneath * rest + 127) / 255);
                    q[3] = 0;
                }
            }
        gui().GdiFlush();
    }
    std::string text = "update " + std::to_string(f.update) + "\r\n";
    for (const Needle& n : needles_) {
        double angle = 0;
        const bool finite = parse_double(n.angle, angle) && std::isfinite(angle);
        text += n.name + "   value " + n.value + "   angle " + (finite ? format_fixed(angle, 2) : n.angle) + "\xB0\r\n";
    }
    text += "(angles in degrees clockwise from 12 o'clock)";
    gui().SetWindowTextA(readout_, text.c_str());
    RECT r{margin, margin, margin + std::max(frame_.width, 1), margin + std::max(frame_.height, 1)};
    gui().InvalidateRect(window_, &r, FALSE);
    gui().UpdateWindow(window_);
    if (o_.bench > 0 && bench_sent_ > 0) {
        bench_frame_.push_back(now_seconds() - bench_sent_);
        bench_engine_.push_back(engine_seconds);
    }
    show_frame_status();
}

void ViewWindow::on_engine_ended()
{
    if (stopped_ || !engine_) return;
    const EngineEnd end = engine_->finish();
    stopped_ = true;
    exit_code_ = end.exit_code;
    failure_ = end.message.empty() && end.exit_code != 0
                   ? "panelhost: " + escape_text(o_.module) + ": the module's child process ended with exit code " + std::to_string(end.exit_code)
                   : end.message;
    if (exit_code_ == 0 && failure_.empty()) failure_ = "panelhost: " + escape_text(o_.module) + ": the module's child process ended";
    gui().SetWindowTextA(message_, (failure_ + "\r\n" + fault_context()).c_str());
    show_status();
}

void ViewWindow::request_step()
{
    outstanding_ = true;
    ++steps_sent_;
    trend_sliders_at_step_.clear();
    for (const auto& s : sliders_) trend_sliders_at_step_.push_back(s->value);
    bench_sent_ = now_seconds();
    engine_->send(step_command());
}

void ViewWindow::tick()
{
    if (!engine_ || !engine_->alive() || stopped_ || !ready_ || outstanding_) return;
    if (budget_ >= 0 && steps_sent_ >= budget_) {
        budget_ = -1;
        running_ = false;
        show_status();
    }
    if (o_.bench > 0) {
        if (static_cast<int>(bench_frame_.size()) < o_.bench) request_step();
        return;
    }
    if (running_) {
        const double now = now_seconds();
        if (now < next_due_) return;
        const double period = 1.0 / o_.rate;
        next_due_ = std::max(next_due_ + period, now - period);
        request_step();
    } else if (pending_steps_ > 0) {
        --pending_steps_;
        request_step();
    }
}

void ViewWindow::paint(HDC dc)
{
    const int w = std::max(frame_width_, 64), h = std::max(frame_height_, 64);
    if (dib_ && !frame_.pixels.empty()) {
        HDC memory = gui().CreateCompatibleDC(dc);
        HGDIOBJ old = gui().SelectObject(memory, dib_);
        gui().BitBlt(dc, margin, margin, frame_.width, frame_.height, memory, 0, 0, SRCCOPY);
        gui().SelectObject(memory, old);
        gui().DeleteDC(memory);
    } else {
        RECT r{margin, margin, margin + w, margin + h};
        gui().FillRect(dc, &r, static_cast<HBRUSH>(gui().GetStockObject(DKGRAY_BRUSH)));
    }
    trend_paint(dc);
}

LRESULT CALLBACK ViewWindow::procedure(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_NCCREATE) {
        auto* self = static_cast<ViewWindow*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
        gui().SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->window_ = w;
    }
    auto* self = reinterpret_cast<ViewWindow*>(gui().GetWindowLongPtrA(w, GWLP_USERDATA));
    return self ? self->handle(m, wp, lp) : gui().DefWindowProcA(w, m, wp, lp);
}

LRESULT ViewWindow::handle(UINT m, WPARAM wp, LPARAM lp)
{
    switch (m) {
    case view_engine_lines: {
        std::string line;
        while (engine_ && engine_->next_line(line)) take_line(line);
        if (engine_ && engine_->ended() && engine_->alive()) on_engine_ended();
        return 0;
    }
    case WM_HSCROLL:
        for (const auto& s : sliders_)
            if (reinterpret_cast<HWND>(lp) == s->bar && LOWORD(wp) != TB_ENDTRACK) {
                const int at = static_cast<int>(gui().SendMessageA(s->bar, TBM_GETPOS, 0, 0));
                const double value = slider_value_at(*s, at);
                if (value != s->value) set_value(*s, value, false);
            }
        return 0;
    case WM_COMMAND:
        if (HIWORD(wp) == EN_SETFOCUS) {
            // Typing replaces the value: all of it selected, after the click has placed the caret.
            gui().PostMessageA(reinterpret_cast<HWND>(lp), EM_SETSEL, 0, -1);
            return 0;
        }
        if (LOWORD(wp) >= cmd_save && LOWORD(wp) <= cmd_help) ++commands_handled_;
        switch (LOWORD(wp)) {
        case cmd_help: show_help(); return 0;
        case cmd_save: save_frame(); return 0;
        case cmd_record: toggle_record(); return 0;
        case cmd_reload: reload(); return 0;
        case cmd_quit: gui().PostMessageA(window_, WM_CLOSE, 0, 0); return 0;
        case cmd_pause: toggle_pause(); return 0;
        case cmd_step:
            if (!running_) ++pending_steps_;
            return 0;
        case cmd_sampling: toggle_sampling(); return 0;
        case cmd_calibration: toggle_calibration(); return 0;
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
        if (engine_ && engine_->alive() && !stopped_) {
            const EngineEnd end = engine_->finish(true);
            exit_code_ = end.exit_code;
            failure_ = end.message;
        }
        gui().DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        gui().PostQuitMessage(0);
        return 0;
    }
    return gui().DefWindowProcA(window_, m, wp, lp);
}

// Why there is no display to open the window on, or "": natively Windows always has one; under
// Wine the window needs the X server (or Wayland compositor) the environment names.
std::string missing_display()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return "";
    char value[8];
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (GetEnvironmentVariableA(name, value, sizeof value) > 0) return "";
    return "DISPLAY is not set; under Wine the window needs an X server";
}

int ViewWindow::run()
{
    budget_ = o_.frames;
    running_ = o_.frames != 0;
    std::string problem;
    EngineEnd failed;
    if (!start_engine(problem)) {
        std::fprintf(stderr, "panelhost: %s: %s\n", escape_text(o_.module).c_str(), problem.c_str());
        return 1;
    }
    // A module that does not load, or fails before its first update, is refused as check
    // refuses it, without a window.
    if (!await_ready(failed)) {
        if (!failed.message.empty()) std::fprintf(stderr, "%s\n", failed.message.c_str());
        return failed.exit_code ? failed.exit_code : 1;
    }
    // Under Wine without an X server the first window would wait for one for good.
    if (const std::string missing = missing_display(); !missing.empty()) {
        engine_->finish(true);
        std::fprintf(stderr, "panelhost: %s: no display for the window (%s)\n", escape_text(o_.module).c_str(), missing.c_str());
        return 1;
    }
    if (!bind_window_calls(o_.module)) {
        engine_->finish(true);
        return 1;
    }

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
    gui().InitCommonControlsEx(&controls);
    // The menu and its keys, one entry each.
    static const std::vector<MenuEntry> menu = {
        {"&File", cmd_save, "&Save frame as PNG\tCtrl+S", FCONTROL, 'S'},
        {"&File", cmd_record, "&Record slider moves (start/stop)\tCtrl+R", FCONTROL, 'R'},
        {"&File", cmd_reload, "Re&load module\tF5", 0, VK_F5},
        {"&File", 0, nullptr, 0, 0},
        {"&File", cmd_quit, "&Quit\tCtrl+Q", FCONTROL, 'Q'},
        {"&Run", cmd_pause, "&Pause / run on\tF6", 0, VK_F6},
        {"&Run", cmd_step, "One &update\tF7", 0, VK_F7},
        {"&View", cmd_sampling, "&Smooth / nearest sampling\tF8", 0, VK_F8},
        {"&View", cmd_calibration, "&Calibration overlay (scale points and marks)\tF9", 0, VK_F9},
        {"&Help", cmd_help, "&Keys\tF1", 0, VK_F1},
    };
    HMENU bar = build_menu(menu, accelerators_);
    title_ = "panelhost view - " + gauge_name_ + " (" + file_name(o_.module) + ")";
    if (!open_view_window("PanelhostView", procedure, title_, bar, this, o_.module)) {
        engine_->finish(true);
        return 1;
    }
    create_controls();
    if (!o_.record.empty()) toggle_record();
    engine_->notify(window_);
    // Lines that came before the window existed.
    gui().PostMessageA(window_, view_engine_lines, 0, 0);
    gui().ShowWindow(window_, SW_SHOW);
    gui().UpdateWindow(window_);
    if (!sliders_.empty()) gui().SetFocus(sliders_.front()->bar);
    next_due_ = now_seconds();
    show_status();

    for (;;) {
        const bool more = pump_messages(window_, accelerators_, [this](const MSG& msg) {
            return msg.message == WM_KEYDOWN && (slider_key(msg.hwnd, msg.wParam) || (msg.wParam == VK_RETURN && edit_enter(msg.hwnd)));
        });
        if (!more) break;
        tick();
        if (o_.bench > 0 && static_cast<int>(bench_frame_.size()) >= o_.bench && !outstanding_) {
            gui().PostMessageA(window_, WM_CLOSE, 0, 0);
            o_.bench = -o_.bench;  // report once
        }
        DWORD wait = INFINITE;
        if (running_ && !outstanding_ && ready_ && !stopped_ && o_.bench == 0) {
            const double left = next_due_ - now_seconds();
            wait = left <= 0 ? 0 : static_cast<DWORD>(left * 1000.0);
        } else if (o_.bench > 0 && !outstanding_) {
            wait = 0;
        } else if (!running_ && pending_steps_ > 0 && !outstanding_) {
            wait = 0;
        }
        gui().MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    if (o_.bench < 0 && !bench_frame_.empty()) {
        // The first frames pay for the window's and the engine's start; the rest is the loop.
        const std::size_t skip = std::min<std::size_t>(bench_frame_.size() / 10, 10);
        double total = 0, engine = 0, worst = 0;
        for (std::size_t i = skip; i < bench_frame_.size(); ++i) {
            total += bench_frame_[i];
            engine += bench_engine_[i];
            worst = std::max(worst, bench_frame_[i]);
        }
        const double n = static_cast<double>(bench_frame_.size() - skip);
        std::printf("  view loop (update, generate, draw and present, %d x %d at %dx, %s): %.2f ms per frame "
                    "(worst %.2f ms; the engine's update, generate and draw %.2f ms) over the last %.0f of %zu frames: "
                    "%.0f frames per second, %.0f x the %g Hz panel rate\n",
                    frame_.width, frame_.height, o_.draw.scale, sampling_ == RenderSampling::smooth ? "smooth" : "nearest",
                    total / n * 1e3, worst * 1e3, engine / n * 1e3, n, bench_frame_.size(), n / total, n / total / o_.rate, o_.rate);
    }
    if (!failure_.empty()) std::fprintf(stderr, "%s\n", failure_.c_str());
    return exit_code_;
}

}  // namespace panelhost::view

namespace panelhost {

int view_window_main(const ViewOptions& options)
{
    view::ViewWindow window(options);
    return window.run();
}

}  // namespace panelhost
