// view_controls.cpp - the window's controls (view_window.h): one slider row per token that any
// gauge reads, labelled with what it does (in each gauge that reads it, on a panel) and driving
// every gauge that reads it; a single gauge's read-out of its needles; the stopped gauges' lines;
// where they all go (layout); the keys on a slider and Enter in an edit box.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/view/gui_calls.h"
#include "app/view/view_shell.h"
#include "app/view/view_slider.h"
#include "app/view/view_window.h"
#include "base/text.h"

namespace panelhost::view {

namespace {

// Where the slider rows go: beside a single gauge, each a line of label then its slider, edit
// box and range; under a panel, two lines of label (a token read by several gauges says what it
// does in each), at least as wide as beside a gauge.
constexpr int rows_width = 600;
constexpr int beside_label_height = 18;
constexpr int beside_row_height = 50;
constexpr int under_label_height = 30;
constexpr int under_row_height = 66;
constexpr int least_message_height = 20;

}  // namespace

void ViewWindow::create_controls()
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    font_ = static_cast<HFONT>(gui().GetStockObject(DEFAULT_GUI_FONT));
    message_ = gui().CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 10, 10, window_, nullptr,
                                     instance, nullptr);
    statusbar_ = gui().CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window_, nullptr, instance, nullptr);
    gui().SendMessageA(message_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    gui().SendMessageA(statusbar_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (single_) {
        // The read-out in a larger face than the controls': it is what one watches.
        readout_font_ = gui().CreateFontA(-17, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
        const HFONT fixed = readout_font_ ? readout_font_ : static_cast<HFONT>(gui().GetStockObject(ANSI_FIXED_FONT));
        readout_ = gui().CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 10, 10, window_, nullptr,
                                         instance, nullptr);
        gui().SendMessageA(readout_, WM_SETFONT, reinterpret_cast<WPARAM>(fixed), FALSE);
    }
    rebuild_sliders();
}

// A single gauge: "token 206: drives elem1, elem2 (lookup_var)". A panel: "token 206: g1, g4
// VOK_QB7.rpm.3: drives elem1, elem2 (lookup_var); g2 ...": the gauges that read the token,
// those of one module where it does the same thing together, and what it does.
std::string ViewWindow::label_of(std::int32_t token) const
{
    struct Group {
        std::string module, role, gauges;
    };
    std::vector<Group> groups;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const EngineSlot& e = *slots_[i];
        if (!e.reads(token)) continue;
        const auto found = e.roles.find(token);
        const std::string role = found != e.roles.end() ? found->second.second : "";
        if (single_) return "token " + std::to_string(token) + (role.empty() ? "" : ": " + role);
        std::string name = file_name(e.gauge.module);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gau") == 0) name.resize(name.size() - 4);
        std::string gauge = "g";  // appended, not concatenated: GCC 12 warns falsely (-Wrestrict) on "g" + string
        gauge += std::to_string(i + 1);
        auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.module == name && g.role == role; });
        if (same != groups.end()) same->gauges += ", " + gauge;
        else groups.push_back({name, role, gauge});
    }
    std::string text;
    for (const Group& g : groups) text += (text.empty() ? "" : "; ") + g.gauges + " " + g.module + (g.role.empty() ? "" : ": " + g.role);
    return "token " + std::to_string(token) + (text.empty() ? "" : ": " + text);
}

// A slider per token; a token that stays keeps its value.
void ViewWindow::rebuild_sliders()
{
    std::vector<std::unique_ptr<Slider>> old = std::move(sliders_);
    sliders_.clear();
    for (std::int32_t t : tokens_) {
        auto s = std::make_unique<Slider>();
        s->token = t;
        s->range = view_range(o_, t);
        s->value = initial_value(o_, t);
        for (const auto& before : old)
            if (before->token == t) s->value = before->value;
        create_slider_row(*s, window_, font_, label_of(t));
        sliders_.push_back(std::move(s));
    }
    for (const auto& s : old) destroy_slider_row(*s);
    focus_placed_ = false;  // the focused slider may be gone
    if (trend_) trend_->reset(slots_.front()->needles, sliders_, o_.trend_seconds, o_.rate);
    relabel();
    layout();
}

// The labels and roles again (a role line came); the focus goes to the first slider that moves
// a needle once one is known, until then to the first.
void ViewWindow::relabel()
{
    for (const auto& s : sliders_) {
        s->moves_needle = false;
        for (const auto& e : slots_) {
            const auto role = e->roles.find(s->token);
            if (role != e->roles.end()) s->moves_needle = s->moves_needle || role->second.first;
        }
        const std::string label = label_of(s->token);
        const std::size_t colon = label.find(": ");
        s->role = colon == std::string::npos ? "" : label.substr(colon + 2);
        gui().SetWindowTextA(s->label, label.c_str());
    }
    if (!focus_placed_ && window_) {
        for (const auto& s : sliders_)
            if (s->moves_needle) {
                gui().SetFocus(s->bar);
                focus_placed_ = true;
                break;
            }
        if (!focus_placed_ && !sliders_.empty()) gui().SetFocus(sliders_.front()->bar);
    }
    write_status();
}

// The picture at the top left; the slider rows beside a single gauge (then its read-out) or
// under a panel; under both the trend strip (a single gauge's), the stopped gauges' lines and
// the status bar.
void ViewWindow::layout()
{
    if (!window_) return;
    const int picture_w = picture_width(), picture_h = picture_height();
    const int x = single_ ? margin + picture_w + margin : margin;
    const int rows_w = single_ ? rows_width : std::max(picture_w, rows_width);
    int y = single_ ? margin : margin + picture_h + margin;
    for (const auto& s : sliders_) {
        place_slider_row(*s, x, y, rows_w, single_ ? beside_label_height : under_label_height);
        y += single_ ? beside_row_height : under_row_height;
    }
    if (readout_) {
        const int readout_h = 20 * static_cast<int>(slots_.front()->needles.size() + 2) + 8;
        gui().MoveWindow(readout_, x, y + 8, rows_w, readout_h, TRUE);
        y += 8 + readout_h;
    }
    int body = single_ ? std::max(margin + picture_h, y) + margin : y;
    if (trend_) {
        trend_top_ = body;
        body += trend_->lanes() * trend_lane_height + (trend_->lanes() ? TrendStrip::axis_height + margin : 0);
    }
    const int client_w = x + rows_w + margin;
    // The lines as high as they wrap to.
    int message_h = least_message_height;
    char text[4096] = {};
    gui().GetWindowTextA(message_, text, sizeof text);
    if (text[0]) {
        RECT need{0, 0, client_w - 2 * margin, 0};
        HDC dc = gui().GetDC(message_);
        HGDIOBJ old = gui().SelectObject(dc, font_);
        gui().DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
        gui().SelectObject(dc, old);
        gui().ReleaseDC(message_, dc);
        message_h = std::max(least_message_height, static_cast<int>(need.bottom) + 4);
    }
    gui().MoveWindow(message_, margin, body, client_w - 2 * margin, message_h, TRUE);
    RECT bar{};
    gui().SendMessageA(statusbar_, WM_SIZE, 0, 0);
    gui().GetWindowRect(statusbar_, &bar);
    RECT want{0, 0, client_w, body + message_h + margin + (bar.bottom - bar.top)};
    gui().AdjustWindowRectEx(&want, gui().GetWindowLongA(window_, GWL_STYLE), TRUE, gui().GetWindowLongA(window_, GWL_EXSTYLE));
    gui().SetWindowPos(window_, nullptr, 0, 0, want.right - want.left, want.bottom - want.top, SWP_NOMOVE | SWP_NOZORDER);
    gui().SendMessageA(statusbar_, WM_SIZE, 0, 0);
    redraw_trend();
    gui().InvalidateRect(window_, nullptr, TRUE);
}

// The value goes to every running gauge that reads the token, from its next update on.
void ViewWindow::set_value(Slider& s, double value, bool from_edit)
{
    s.value = value;
    if (!from_edit) gui().SetWindowTextA(s.edit, format_double(value).c_str());
    gui().SendMessageA(s.bar, TBM_SETPOS, TRUE, slider_position(s, value));
    note_.clear();  // a good value: an earlier complaint no longer holds
    for (const auto& e : slots_)
        if (e->live() && e->reads(s.token)) e->set(s.token, value);
    if (recording_.on()) write_record();
    show_status();
}

// Arrow keys, Page Up/Down, Home and End on a slider; the value follows the position.
bool ViewWindow::slider_key(HWND focus, WPARAM key)
{
    for (const auto& s : sliders_) {
        if (s->bar != focus) continue;
        int to = 0;
        if (!slider_key_position(key, static_cast<int>(gui().SendMessageA(s->bar, TBM_GETPOS, 0, 0)), to)) return false;
        set_value(*s, slider_value_at(*s, to), false);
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

// A single gauge's needles, each frame: value and angle.
void ViewWindow::show_readout(int update)
{
    std::string text = "update " + std::to_string(update) + "\r\n";
    for (const Needle& n : slots_.front()->needles) {
        double angle = 0;
        const bool finite = parse_double(n.angle, angle) && std::isfinite(angle);
        text += n.name + "   value " + n.value + "   angle " + (finite ? format_fixed(angle, 2) : n.angle) + "\xB0\r\n";
    }
    text += "(angles in degrees clockwise from 12 o'clock)";
    gui().SetWindowTextA(readout_, text.c_str());
}

// Under the sliders: each stopped gauge's line and where it stopped (a panel's gauges named).
void ViewWindow::show_messages()
{
    std::string text;
    for (const auto& e : slots_)
        if (e->stopped)
            text += (text.empty() ? "" : "\r\n") + (single_ ? "" : e->gauge.name + " stopped: ") + e->failure + "\r\n" +
                    (single_ ? "" : "  ") + e->fault_context();
    gui().SetWindowTextA(message_, text.c_str());
    layout();
}

RECT ViewWindow::trend_rect() const
{
    RECT client{};
    gui().GetClientRect(window_, &client);
    const int lanes = trend_ ? trend_->lanes() : 0;
    return RECT{margin, trend_top_, std::max<LONG>(client.right - margin, margin + 1),
                trend_top_ + lanes * trend_lane_height + (lanes ? TrendStrip::axis_height : 0)};
}

void ViewWindow::redraw_trend()
{
    if (!trend_ || !window_) return;
    const RECT r = trend_rect();
    trend_->draw(r.right - r.left, r.bottom - r.top);
    gui().InvalidateRect(window_, &r, FALSE);
}

}  // namespace panelhost::view
