// panel_controls.cpp - the panel window's controls (panel_window.h): one slider row per token
// that any gauge reads, labelled with what it does in each gauge that reads it, driving every
// such gauge; the layout; the commands of the keys; the status shown and written to --status.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/view/gui_calls.h"
#include "app/view/panel_window.h"
#include "app/view/view_protocol.h"
#include "app/view/view_shell.h"
#include "app/view/view_slider.h"
#include "base/clock.h"
#include "base/text.h"
#include "base/wide.h"

namespace panelhost::view {

namespace {

constexpr int label_height = 30;  // two lines: a token read by several gauges says what it does in each
constexpr int least_width = 600;  // of the sliders' rows, whatever the panel's width

}  // namespace

void PanelWindow::create_controls()
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    font_ = static_cast<HFONT>(gui().GetStockObject(DEFAULT_GUI_FONT));
    message_ = gui().CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 10, 10, window_, nullptr,
                               instance, nullptr);
    statusbar_ = gui().CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window_, nullptr, instance, nullptr);
    gui().SendMessageA(message_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    gui().SendMessageA(statusbar_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    rebuild_sliders();
}

// "token 206: g1, g4 VOK_QB7.rpm.3: drives elem1, elem2 (lookup_var); g2 ...": the gauges that
// read the token, those of one module where it does the same thing together, and what it does.
std::string PanelWindow::label_of(std::int32_t token) const
{
    struct Group {
        std::string module, role, gauges;
    };
    std::vector<Group> groups;
    for (std::size_t i = 0; i < engines_.size(); ++i) {
        const PanelEngine& e = *engines_[i];
        if (!std::binary_search(e.tokens.begin(), e.tokens.end(), token)) continue;
        std::string name = file_name(e.gauge->module);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gau") == 0) name.resize(name.size() - 4);
        const auto found = e.roles.find(token);
        const std::string role = found != e.roles.end() ? found->second.second : "";
        std::string gauge = "g";  // appended, not concatenated: GCC 12 warns falsely (-Wrestrict) on "g" + string
        gauge += std::to_string(i + 1);
        auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.module == name && g.role == role; });
        if (same != groups.end()) same->gauges += ", " + gauge;
        else groups.push_back({name, role, gauge});
    }
    std::string text;
    for (const Group& g : groups) text += (text.empty() ? "" : "; ") + g.gauges + " " + g.module + (g.role.empty() ? "" : ": " + g.role);
    return "token " + std::to_string(token) + ": " + text;
}

void PanelWindow::rebuild_sliders()
{
    std::vector<std::unique_ptr<Slider>> old = std::move(sliders_);
    sliders_.clear();
    for (std::int32_t t : tokens_) {
        auto s = std::make_unique<Slider>();
        s->token = t;
        s->range = view_range(o_, t);
        s->value = initial_value(t);
        for (const auto& before : old)
            if (before->token == t) s->value = before->value;
        create_slider_row(*s, window_, font_, label_of(t));
        sliders_.push_back(std::move(s));
    }
    for (const auto& s : old) destroy_slider_row(*s);
    focus_placed_ = false;  // the focused slider may be gone
    relabel();
    layout();
}

// The labels and roles again (a role line came); the focus goes to the first slider that moves
// a needle, once one is known.
void PanelWindow::relabel()
{
    for (const auto& s : sliders_) {
        std::string roles;
        s->moves_needle = false;
        for (const auto& e : engines_) {
            const auto role = e->roles.find(s->token);
            if (role == e->roles.end()) continue;
            s->moves_needle = s->moves_needle || role->second.first;
        }
        const std::string label = label_of(s->token);
        s->role = label.substr(label.find(": ") + 2);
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

// The panel at its own size; under it the sliders, the gauges' messages and the status bar.
void PanelWindow::layout()
{
    if (!window_) return;
    const int client_w = std::max(p_.ground.width, least_width) + 2 * margin;
    int y = margin + p_.ground.height + margin;
    for (const auto& s : sliders_) {
        place_slider_row(*s, margin, y, client_w - 2 * margin, label_height);
        y += label_height + 32 + 4;
    }
    // The messages as high as their lines wrap to.
    int message_h = 20;
    if (message_lines_ > 0) {
        char text[4096] = {};
        gui().GetWindowTextA(message_, text, sizeof text);
        RECT need{0, 0, client_w - 2 * margin, 0};
        HDC dc = gui().GetDC(message_);
        HGDIOBJ old = gui().SelectObject(dc, font_);
        gui().DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
        gui().SelectObject(dc, old);
        gui().ReleaseDC(message_, dc);
        message_h = std::max(20, static_cast<int>(need.bottom) + 4);
    }
    gui().MoveWindow(message_, margin, y, client_w - 2 * margin, message_h, TRUE);
    RECT bar{};
    gui().SendMessageA(statusbar_, WM_SIZE, 0, 0);
    gui().GetWindowRect(statusbar_, &bar);
    RECT want{0, 0, client_w, y + message_h + margin + (bar.bottom - bar.top)};
    gui().AdjustWindowRectEx(&want, gui().GetWindowLongA(window_, GWL_STYLE), TRUE, gui().GetWindowLongA(window_, GWL_EXSTYLE));
    gui().SetWindowPos(window_, nullptr, 0, 0, want.right - want.left, want.bottom - want.top, SWP_NOMOVE | SWP_NOZORDER);
    gui().SendMessageA(statusbar_, WM_SIZE, 0, 0);
    gui().InvalidateRect(window_, nullptr, TRUE);
}

// The value goes to every running gauge that reads the token, from its next update on.
void PanelWindow::set_value(Slider& s, double value, bool from_edit)
{
    s.value = value;
    if (!from_edit) gui().SetWindowTextA(s.edit, format_double(value).c_str());
    gui().SendMessageA(s.bar, TBM_SETPOS, TRUE, slider_position(s, value));
    note_.clear();
    for (const auto& e : engines_)
        if (live(*e) && std::binary_search(e->tokens.begin(), e->tokens.end(), s.token)) e->client.send(set_command(s.token, value));
    show_status();
}

bool PanelWindow::slider_key(HWND focus, WPARAM key)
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

bool PanelWindow::edit_enter(HWND focus)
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

void PanelWindow::toggle_pause()
{
    running_ = !running_;
    budget_ = -1;
    next_due_ = now_seconds();
    show_status();
}

// Every running gauge draws its last frame again in the other sampling, and on so.
void PanelWindow::toggle_sampling()
{
    sampling_ = sampling_ == RenderSampling::smooth ? RenderSampling::nearest : RenderSampling::smooth;
    for (const auto& e : engines_)
        if (live(*e)) {
            e->client.send(sampling_command(sampling_));
            e->outstanding = true;  // answered with a frame line
        }
    show_status();
}

// The panel as composed, as `render PANEL.json` writes it: PANEL-UPDATE.png.
void PanelWindow::save_panel()
{
    if (updates() == 0) {
        show_status("no frame to save yet");
        return;
    }
    std::string name = file_name(p_.path);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) name.resize(name.size() - 5);
    const std::string path = name + "-" + std::to_string(updates() - 1) + ".png";
    const std::string error = render_write_png(path, panel_, false);
    show_status(error.empty() ? "saved " + path : error);
}

void PanelWindow::show_help()
{
    show_keys(window_, "\nOn a panel: F6, F7, F8, Ctrl+S (the whole panel) and Ctrl+Q; F5, F9 and Ctrl+R are the single gauge's.");
}

// Under the sliders: each stopped gauge's line.
void PanelWindow::show_messages()
{
    std::string text;
    message_lines_ = 0;
    for (std::size_t i = 0; i < engines_.size(); ++i)
        if (engines_[i]->stopped) {
            text += (text.empty() ? "" : "\r\n") + engines_[i]->gauge->name + " stopped: " + engines_[i]->failure;
            ++message_lines_;
        }
    gui().SetWindowTextA(message_, text.c_str());
    layout();
}

// The fewest updates any running gauge has shown (of all gauges once none runs).
int PanelWindow::updates() const
{
    int fewest = -1;
    for (const auto& e : engines_)
        if (!e->stopped && (fewest < 0 || e->updates_shown < fewest)) fewest = e->updates_shown;
    if (fewest < 0)
        for (const auto& e : engines_) fewest = std::max(fewest, e->updates_shown);
    return std::max(fewest, 0);
}

void PanelWindow::show_status(const std::string& note)
{
    if (!note.empty()) note_ = note;
    std::size_t stopped = 0;
    for (const auto& e : engines_) stopped += e->stopped;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g Hz", o_.rate);
    std::string text = std::to_string(updates()) + (updates() == 1 ? " update   " : " updates   ") +
                       (running_ ? std::string("running at ") + rate : std::string("paused (F7 steps)")) + "   " +
                       (sampling_ == RenderSampling::smooth ? "smooth" : "nearest") + "   " + std::to_string(engines_.size()) +
                       " gauges" + (stopped ? ", " + std::to_string(stopped) + " stopped" : "");
    if (!note_.empty()) text += "   |  " + note_;
    if (statusbar_) gui().SendMessageA(statusbar_, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
    status_pace_.shown(now_seconds());
    write_status();
}

// After a gauge's frame: the status file at once, the bar as its pace allows (view_shell.h).
void PanelWindow::show_frame_status()
{
    if (status_pace_.frame_may_wait(running_, now_seconds())) write_status();
    else show_status();
}

void PanelWindow::write_status()
{
    if (o_.status.empty() || !window_) return;
    const bool any_live = std::any_of(engines_.begin(), engines_.end(), [this](const auto& e) { return live(*e); });
    const bool stepping = !all_idle() || pending_steps_ > 0;
    std::string text = std::string("state ") + (!any_live ? "stopped" : running_ ? "running" : stepping ? "stepping" : "paused") + "\n";
    text += "updates " + std::to_string(updates()) + "\n";
    POINT at{margin, margin};
    gui().ClientToScreen(window_, &at);
    text += "panel " + std::to_string(at.x) + " " + std::to_string(at.y) + " " + std::to_string(p_.ground.width) + " " +
            std::to_string(p_.ground.height) + "\n";
    text += std::string("sampling ") + (sampling_ == RenderSampling::smooth ? "smooth" : "nearest") + "\n";
    for (std::size_t i = 0; i < engines_.size(); ++i) {
        const PanelEngine& e = *engines_[i];
        text += "gauge " + std::to_string(i + 1) + " " + std::to_string(at.x + e.gauge->x) + " " + std::to_string(at.y + e.gauge->y) +
                " " + std::to_string(e.gauge->width) + " " + std::to_string(e.gauge->height) + " updates " +
                std::to_string(e.updates_shown) + " " + (e.stopped ? "stopped " + std::to_string(e.exit_code) : "running") + "\n";
        if (e.stopped) text += "message " + std::to_string(i + 1) + " " + e.failure + "\n";
    }
    for (const auto& s : sliders_) text += "variable " + std::to_string(s->token) + " " + format_double(s->value) + "\n";
    for (const auto& s : sliders_) text += "role " + std::to_string(s->token) + " " + s->role + "\n";
    const HWND focus = gui().GetFocus();
    for (const auto& s : sliders_)
        if (s->bar == focus || s->edit == focus)
            text += "focus " + std::to_string(s->token) + (s->bar == focus ? " slider" : " edit") + "\n";
    std::vector<char> bar_text(LOWORD(gui().SendMessageA(statusbar_, SB_GETTEXTLENGTHA, 0, 0)) + 1, '\0');
    gui().SendMessageA(statusbar_, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(bar_text.data()));
    text += std::string("statusbar ") + bar_text.data() + "\n";
    text += "title " + title_ + "\n";
    text += "commands " + std::to_string(commands_handled_) + "\n";
    text += "note " + note_ + "\n";
    const std::string temporary = o_.status + ".new";
    FILE* f = open_file(temporary, "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    MoveFileExW(to_wide(temporary).c_str(), to_wide(o_.status).c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace panelhost::view
