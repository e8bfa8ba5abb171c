// view_controls.cpp - the window's controls: a slider, an edit box and a range note per token
// with its label, the read-out, and where they all go (layout); the keys on a slider and Enter
// in an edit box.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/view/gui_calls.h"
#include "app/view/view_protocol.h"
#include "app/view/view_shell.h"
#include "app/view/view_slider.h"
#include "app/view/view_window.h"
#include "base/text.h"

namespace panelhost::view {

void ViewWindow::create_controls()
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    font_ = static_cast<HFONT>(gui().GetStockObject(DEFAULT_GUI_FONT));
    // The read-out in a larger face than the controls': it is what one watches.
    readout_font_ = gui().CreateFontA(-17, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
    fixed_font_ = readout_font_ ? readout_font_ : static_cast<HFONT>(gui().GetStockObject(ANSI_FIXED_FONT));
    message_ = gui().CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 10, 10, window_, nullptr,
                               instance, nullptr);
    readout_ = gui().CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 10, 10, window_, nullptr,
                               instance, nullptr);
    statusbar_ = gui().CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window_, nullptr, instance, nullptr);
    gui().SendMessageA(message_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    gui().SendMessageA(readout_, WM_SETFONT, reinterpret_cast<WPARAM>(fixed_font_), FALSE);
    gui().SendMessageA(statusbar_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    rebuild_sliders(tokens_);
}

void ViewWindow::rebuild_sliders(const std::vector<std::int32_t>& tokens)
{
    std::vector<std::unique_ptr<Slider>> old = std::move(sliders_);
    sliders_.clear();
    for (std::int32_t t : tokens) {
        auto s = std::make_unique<Slider>();
        s->token = t;
        s->range = view_range(o_, t);
        s->value = initial_value(t);
        for (const auto& before : old)
            if (before->token == t) s->value = before->value, s->role = before->role, s->moves_needle = before->moves_needle;
        create_slider_row(*s, window_, font_, "token " + std::to_string(t) + (s->role.empty() ? "" : ": " + s->role));
        sliders_.push_back(std::move(s));
    }
    for (const auto& s : old) destroy_slider_row(*s);
    trend_reset();
    layout();
    // Focus on the first slider that moves a needle, once the roles are known; until then the first.
    Slider* focus = sliders_.empty() ? nullptr : sliders_.front().get();
    for (const auto& s : sliders_)
        if (s->moves_needle) {
            focus = s.get();
            break;
        }
    if (focus) gui().SetFocus(focus->bar);
}

void ViewWindow::layout()
{
    if (!window_) return;
    const int gauge_w = std::max(frame_width_, 64), gauge_h = std::max(frame_height_, 64);
    const int px = margin + gauge_w + margin;
    // Beside the gauge: each slider's row (its token and what it does, then slider, edit box and
    // range), then the read-out. Under both: the trend strip, the message, the status bar.
    int y = margin;
    for (const auto& s : sliders_) {
        place_slider_row(*s, px, y, panel_width, row_height - 32);
        y += row_height;
    }
    const int readout_h = 20 * static_cast<int>(needles_.size() + 2) + 8;
    gui().MoveWindow(readout_, px, y + 8, panel_width, readout_h, TRUE);
    y += 8 + readout_h;
    const int lanes = trend_ ? static_cast<int>(trend_->series().size()) : 0;
    trend_top_ = std::max(margin + gauge_h, y) + margin;
    const int body = trend_top_ + lanes * trend_lane_height + (lanes ? TrendStrip::axis_height + margin : 0);
    const int client_w = px + panel_width + margin;
    // The message as high as its lines wrap to (a fault's line, wrapped, and its context), two at least.
    const int message_h = std::max(36, wrapped_text_height(message_, font_, client_w - 2 * margin) + 4);
    gui().MoveWindow(message_, margin, body, client_w - 2 * margin, message_h, TRUE);
    RECT bar{};
    gui().SendMessageA(statusbar_, WM_SIZE, 0, 0);
    gui().GetWindowRect(statusbar_, &bar);
    const int client_h = body + message_h + (bar.bottom - bar.top);
    RECT want{0, 0, client_w, client_h};
    gui().AdjustWindowRectEx(&want, gui().GetWindowLongA(window_, GWL_STYLE), TRUE, gui().GetWindowLongA(window_, GWL_EXSTYLE));
    gui().SetWindowPos(window_, nullptr, 0, 0, want.right - want.left, want.bottom - want.top, SWP_NOMOVE | SWP_NOZORDER);
    gui().SendMessageA(statusbar_, WM_SIZE, 0, 0);
    trend_draw();
    gui().InvalidateRect(window_, nullptr, TRUE);
}

void ViewWindow::set_value(Slider& s, double value, bool from_edit)
{
    s.value = value;
    if (!from_edit) gui().SetWindowTextA(s.edit, format_double(value).c_str());
    gui().SendMessageA(s.bar, TBM_SETPOS, TRUE, slider_position(s, value));
    note_.clear();  // a good value: an earlier complaint no longer holds
    if (!engine_ || !engine_->alive() || stopped_) return;
    engine_->send(set_command(s.token, value));
    moves_.push_back(Move{steps_sent_, s.token, value});
    if (recording_) write_record();
    show_status();
}

// Arrow keys, Page Up/Down, Home and End on a slider; the value follows the position.
bool ViewWindow::slider_key(HWND focus, WPARAM key)
{
    for (const auto& s : sliders_) {
        if (s->bar != focus) continue;
        int to = 0;
        if (!slider_key_position(key, static_cast<int>(gui().SendMessageA(s->bar, TBM_GETPOS, 0, 0)), to)) return false;
        const double value = slider_value_at(*s, to);
        set_value(*s, value, false);
        return true;
    }
    return false;
}

bool ViewWindow::edit_enter(HWND focus)
{
    for (const auto& s : sliders_) {
        if (s->edit != focus) continue;
        double v = 0;
        if (std::string complaint; !edit_value(s->edit, v, complaint)) {
            show_status(complaint);
            return true;
        }
        set_value(*s, v, true);
        return true;
    }
    return false;
}

}  // namespace panelhost::view
