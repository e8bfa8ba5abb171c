// view_window.cpp - the window of `panelhost view` (view_window.h): plain Win32 and the common
// controls. It runs no module code; each gauge's engine (app/engine/gauge_engine.h, a child panelhost)
// does, step by step, on the window's command (app/engine/engine_protocol.h). Every gauge is stepped at the
// panel rate on its own (a gauge that is slow, hangs or faults holds up no other). Here: the
// engines' lines and frames, the pace of the steps, the picture, painting, the window procedure
// and the message loop.
#include "app/view/view_window.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/view/gui_calls.h"
#include "app/view/view_shell.h"
#include "app/view/view_slider.h"
#include "base/clock.h"
#include "base/text.h"
#include "render/panel_compose.h"

namespace panelhost::view {

ViewWindow::ViewWindow(const ViewOptions& o, PanelView panel)
    : o_(o), p_(std::move(panel)), single_(p_.ground.pixels.empty()), sampling_(o.draw.sampling)
{
}

bool ViewWindow::all_idle() const
{
    return std::none_of(slots_.begin(), slots_.end(), [](const auto& e) { return e->live() && e->outstanding; });
}

bool ViewWindow::any_live() const
{
    return std::any_of(slots_.begin(), slots_.end(), [](const auto& e) { return e->live(); });
}

void ViewWindow::take_lines()
{
    for (const auto& e : slots_) {
        std::string line;
        while (!e->stopped && e->client.next_line(line)) changed(*e, e->take(line));
        if (!e->stopped && e->client.alive() && e->client.ended()) {
            e->ended();
            on_stopped(*e);
        }
    }
}

void ViewWindow::changed(EngineSlot& e, EngineSlot::Change change)
{
    switch (change) {
    case EngineSlot::Change::none: return;
    case EngineSlot::Change::role: relabel(); return;
    case EngineSlot::Change::tokens: merge_tokens(); return;
    case EngineSlot::Change::frame: on_frame(e); return;
    case EngineSlot::Change::stopped: on_stopped(e); return;
    }
}

// One slider per token any gauge reads, ascending.
void ViewWindow::merge_tokens()
{
    std::vector<std::int32_t> all;
    for (const auto& other : slots_) all.insert(all.end(), other->tokens.begin(), other->tokens.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    if (all == tokens_) return;
    tokens_ = all;
    if (window_) rebuild_sliders();
}

void ViewWindow::on_frame(EngineSlot& e)
{
    if (trend_ && trend_->add(e.last_update, e.needles, sliders_)) redraw_trend();
    if (readout_) show_readout(e.last_update);
    // The picture at once when no other gauge's frame is awaited, else once they came (the loop).
    dirty_ = true;
    if (all_idle()) {
        compose();
        gui().UpdateWindow(window_);
    }
    if (o_.bench > 0) bench_.presented(now_seconds(), e.engine_seconds);
    show_frame_status();
}

// The gauge stops alone: its line is shown (over its area on a panel), the others run on.
void ViewWindow::on_stopped(EngineSlot& e)
{
    const RECT r = gauge_rect(e);
    gui().InvalidateRect(window_, &r, FALSE);
    show_messages();
    show_status();
}

void ViewWindow::step(EngineSlot& e)
{
    if (trend_) trend_->asked(sliders_);
    if (o_.bench > 0) bench_.asked(now_seconds());
    e.step();
}

// Each running gauge gets its update when it is due and it has answered the last; one that is
// still busy misses that update, so that it holds up no other. --bench steps as fast as the
// frames come.
void ViewWindow::tick()
{
    if (budget_ >= 0 && all_idle() &&
        std::none_of(slots_.begin(), slots_.end(), [this](const auto& e) { return e->live() && e->steps_sent < budget_; })) {
        budget_ = -1;
        running_ = false;
        show_status();
    }
    if (o_.bench > 0) {
        if (bench_.frames() < static_cast<std::size_t>(o_.bench) && all_idle())
            for (const auto& e : slots_)
                if (e->live()) step(*e);
        return;
    }
    if (running_) {
        const double now = now_seconds();
        if (now < next_due_) return;
        const double period = 1.0 / o_.rate;
        next_due_ = std::max(next_due_ + period, now - period);
        for (const auto& e : slots_)
            if (e->live() && !e->outstanding && (budget_ < 0 || e->steps_sent < budget_)) step(*e);
    } else if (pending_steps_ > 0 && all_idle()) {
        --pending_steps_;
        for (const auto& e : slots_)
            if (e->live()) step(*e);
    }
}

// Closing: every running gauge killed and unloaded in order; one that fails there stops too.
void ViewWindow::close_engines()
{
    for (const auto& e : slots_) e->close();
}

// ---- The picture -----------------------------------------------------------------------------
int ViewWindow::picture_width() const { return single_ ? std::max(slots_.front()->width, 64) : p_.ground.width; }
int ViewWindow::picture_height() const { return single_ ? std::max(slots_.front()->height, 64) : p_.ground.height; }

// Into the DIB section as the screen wants it (BGRX): a single gauge's frame as drawn (on a
// transparent panel a checkerboard shows through it), or every gauge's frame on the panel's
// ground as render PANEL.json lays them.
void ViewWindow::compose()
{
    dirty_ = false;
    const RgbaImage* picture = &slots_.front()->frame;
    if (!single_) {
        panel_ = p_.ground;
        for (const auto& e : slots_)
            if (!e->straight.pixels.empty()) render_compose_over(panel_, e->straight, e->gauge.x, e->gauge.y);
        picture = &panel_;
    }
    if (picture->width != dib_width_ || picture->height != dib_height_) {
        if (dib_) gui().DeleteObject(dib_);
        dib_ = nullptr;
        dib_bits_ = nullptr;
        dib_width_ = picture->width;
        dib_height_ = picture->height;
        if (dib_width_ > 0 && dib_height_ > 0) {
            const BITMAPINFO bi = bgrx_info(dib_width_, dib_height_);
            void* bits = nullptr;
            dib_ = gui().CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
            dib_bits_ = static_cast<std::uint8_t*>(bits);
        }
        EngineSlot& e = *slots_.front();
        if (single_ && picture->width > 0 && (picture->width != e.width || picture->height != e.height)) {
            e.width = picture->width, e.height = picture->height;
            layout();
        }
    }
    if (!dib_bits_) return;
    const bool checkerboard = single_ && o_.draw.ground.transparent;
    for (int y = 0; y < picture->height; ++y)
        for (int x = 0; x < picture->width; ++x) {
            const std::uint8_t* p = picture->pixel(x, y);
            std::uint8_t* q = dib_bits_ + (static_cast<std::size_t>(y) * picture->width + x) * 4;
            if (!checkerboard) {
                q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 0;
            } else {
                const int beneath = ((x / 8 + y / 8) & 1) ? 0x99 : 0xCC;
                const int rest = 255 - p[3];
                for (int c = 0; c < 3; ++c) q[2 - c] = static_cast<std::uint8_t>(p[c] + (beneath * rest + 127) / 255);
                q[3] = 0;
            }
        }
    gui().GdiFlush();
    RECT r{margin, margin, margin + picture->width, margin + picture->height};
    gui().InvalidateRect(window_, &r, FALSE);
}

RECT ViewWindow::gauge_rect(const EngineSlot& e) const
{
    const int x = margin + e.gauge.x, y = margin + e.gauge.y;
    const int w = single_ ? picture_width() : e.gauge.width, h = single_ ? picture_height() : e.gauge.height;
    return RECT{x, y, x + w, y + h};
}

// The picture (a dark box until there is one); on a panel, over each stopped gauge's area its
// one line (a single gauge keeps its last frame, its line is under it).
void ViewWindow::paint(HDC dc)
{
    if (dib_ && dib_width_ > 0) {
        HDC memory = gui().CreateCompatibleDC(dc);
        HGDIOBJ old = gui().SelectObject(memory, dib_);
        gui().BitBlt(dc, margin, margin, dib_width_, dib_height_, memory, 0, 0, SRCCOPY);
        gui().SelectObject(memory, old);
        gui().DeleteDC(memory);
    } else {
        RECT r{margin, margin, margin + picture_width(), margin + picture_height()};
        gui().FillRect(dc, &r, static_cast<HBRUSH>(gui().GetStockObject(DKGRAY_BRUSH)));
    }
    if (trend_) trend_->paint(dc, trend_rect());
    if (single_) return;
    HBRUSH stopped = gui().CreateSolidBrush(RGB(0x40, 0x10, 0x10));
    HGDIOBJ old_font = gui().SelectObject(dc, font_);
    gui().SetBkMode(dc, TRANSPARENT);
    gui().SetTextColor(dc, RGB(0xFF, 0xE0, 0xA0));
    for (const auto& e : slots_) {
        if (!e->stopped) continue;
        RECT r = gauge_rect(*e);
        gui().FillRect(dc, &r, stopped);
        gui().InflateRect(&r, -6, -6);
        gui().DrawTextA(dc, e->failure.c_str(), -1, &r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    }
    gui().SelectObject(dc, old_font);
    gui().DeleteObject(stopped);
}

// ---- The window procedure and the loop ------------------------------------------------------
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
    case view_engine_lines:
        take_lines();
        return 0;
    case WM_HSCROLL:
        for (const auto& s : sliders_)
            if (reinterpret_cast<HWND>(lp) == s->bar && LOWORD(wp) != TB_ENDTRACK) {
                const double value = slider_value_at(*s, static_cast<int>(gui().SendMessageA(s->bar, TBM_GETPOS, 0, 0)));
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
        case cmd_save: save(); return 0;
        case cmd_record: toggle_record(); return 0;
        case cmd_reload: reload(); return 0;
        case cmd_quit: gui().PostMessageA(window_, WM_CLOSE, 0, 0); return 0;
        case cmd_pause: toggle_pause(); return 0;
        case cmd_step:
            if (!running_) ++pending_steps_;
            show_status();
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
        close_engines();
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
static std::string missing_display()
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
    // Every gauge's engine, then their first lines. A gauge that does not load, or fails before
    // its first update, is refused as check refuses it, without a window.
    for (const PanelViewGauge& g : p_.gauges) {
        slots_.push_back(std::make_unique<EngineSlot>());
        slots_.back()->gauge = g;
        slots_.back()->straight_wanted = !single_;
        if (!slots_.back()->start()) {
            std::fprintf(stderr, "%s\n", slots_.back()->failure.c_str());
            return 1;
        }
    }
    for (const auto& e : slots_)
        if (!e->await_ready()) {
            if (!e->failure.empty()) std::fprintf(stderr, "%s\n", e->failure.c_str());
            return e->exit_code ? e->exit_code : 1;
        }
    merge_tokens();
    // Under Wine without an X server the first window would wait for one for good.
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
    // The menu and its keys, one entry each; recording and the overlay are a single gauge's.
    std::vector<MenuEntry> menu = {
        {"&File", cmd_save, single_ ? "&Save frame as PNG\tCtrl+S" : "&Save panel as PNG\tCtrl+S", FCONTROL, 'S'},
        {"&File", cmd_record, "&Record slider moves (start/stop)\tCtrl+R", FCONTROL, 'R'},
        {"&File", cmd_reload, single_ ? "Re&load module\tF5" : "Re&load the gauges' modules\tF5", 0, VK_F5},
        {"&File", 0, nullptr, 0, 0},
        {"&File", cmd_quit, "&Quit\tCtrl+Q", FCONTROL, 'Q'},
        {"&Run", cmd_pause, "&Pause / run on\tF6", 0, VK_F6},
        {"&Run", cmd_step, "One &update\tF7", 0, VK_F7},
        {"&View", cmd_sampling, "&Smooth / nearest sampling\tF8", 0, VK_F8},
        {"&View", cmd_calibration, "&Calibration overlay (scale points and marks)\tF9", 0, VK_F9},
        {"&Help", cmd_help, "&Keys\tF1", 0, VK_F1},
    };
    if (!single_)
        menu.erase(std::remove_if(menu.begin(), menu.end(),
                                  [](const MenuEntry& m) { return m.command == cmd_record || m.command == cmd_calibration; }),
                   menu.end());
    HMENU bar = build_menu(menu, accelerators_);
    update_title();
    if (!open_view_window("PanelhostView", procedure, title_, bar, this, p_.path)) {
        close_engines();
        return 1;
    }
    if (single_) trend_ = std::make_unique<TrendPart>();
    create_controls();
    compose();
    if (single_ && !o_.record.empty()) toggle_record();
    for (const auto& e : slots_) e->client.notify(window_);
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
        if (o_.bench > 0 && bench_.frames() >= static_cast<std::size_t>(o_.bench) && all_idle()) {
            gui().PostMessageA(window_, WM_CLOSE, 0, 0);
            o_.bench = -o_.bench;  // report once
        }
        DWORD wait = INFINITE;
        if (o_.bench > 0 && all_idle()) {
            wait = 0;
        } else if (running_ && o_.bench == 0 && any_live()) {
            const double left = next_due_ - now_seconds();
            wait = left <= 0 ? 0 : static_cast<DWORD>(left * 1000.0);
        } else if (!running_ && pending_steps_ > 0 && all_idle()) {
            wait = 0;
        }
        gui().MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    if (o_.bench < 0) bench_.print(slots_.front()->frame, o_.draw.scale, sampling_, o_.rate);
    int worst = 0;
    for (const auto& e : slots_)
        if (e->stopped) {
            if (!e->failure.empty()) std::fprintf(stderr, "%s\n", e->failure.c_str());
            worst = std::max(worst, e->exit_code);
        }
    return worst;
}

// ---- --bench ---------------------------------------------------------------------------------
void BenchTiming::presented(double now, double engine_seconds)
{
    if (sent_ <= 0) return;
    frame_.push_back(now - sent_);
    engine_.push_back(engine_seconds);
}

void BenchTiming::print(const RgbaImage& frame, int scale, RenderSampling sampling, double rate) const
{
    if (frame_.empty()) return;
    // The first frames pay for the window's and the engine's start; the rest is the loop.
    const std::size_t skip = std::min<std::size_t>(frame_.size() / 10, 10);
    double total = 0, engine = 0, worst = 0;
    for (std::size_t i = skip; i < frame_.size(); ++i) {
        total += frame_[i];
        engine += engine_[i];
        worst = std::max(worst, frame_[i]);
    }
    const double n = static_cast<double>(frame_.size() - skip);
    std::printf("  view loop (update, generate, draw and present, %d x %d at %dx, %s): %.2f ms per frame "
                "(worst %.2f ms; the engine's update, generate and draw %.2f ms) over the last %.0f of %zu frames: "
                "%.0f frames per second, %.0f x the %g Hz panel rate\n",
                frame.width, frame.height, scale, sampling == RenderSampling::smooth ? "smooth" : "nearest", total / n * 1e3,
                worst * 1e3, engine / n * 1e3, n, frame_.size(), n / total, n / total / rate, rate);
}

}  // namespace panelhost::view

namespace panelhost {

// The view of one module: a panel of that one gauge, its frame the picture.
int view_window_main(const ViewOptions& options, const EngineRequest& engine)
{
    PanelView one;
    one.path = options.module;
    one.gauges.push_back(PanelViewGauge{options.module, "", 0, 0, 0, 0, engine.arguments, engine.environment});
    view::ViewWindow window(options, std::move(one));
    return window.run();
}

int view_panel_main(const ViewOptions& options, const PanelView& panel)
{
    view::ViewWindow window(options, panel);
    return window.run();
}

}  // namespace panelhost
