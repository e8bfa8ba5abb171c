// view_shell.h - the view window's Win32 plumbing (internal to app/view): its menu and keys from
// one table, the window calls bound, the window's class and creation, the message pump, a
// 32-bit top-down DIB's header, an edit box's value and the keys' help.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/view/gui_calls.h"
#include "app/view/view_command.h"

namespace panelhost::view {

// One command of the menu bar and, when `key` is not 0, its accelerator.
struct MenuEntry {
    const char* menu;  // "&File", "&Run" ...: entries of one menu stand together
    int command;       // 0: a separator
    const char* text;
    BYTE modifiers;    // FCONTROL or 0 (FVIRTKEY is added)
    WORD key;
};

// The menu bar and the accelerator table of `entries`.
HMENU build_menu(const std::vector<MenuEntry>& entries, HACCEL& accelerators);

// Binds the window calls (gui_calls.h) before a window opens: false, with the reason printed as
// "panelhost: FILE: cannot open a window (cannot load COMCTL32.dll: ...)", when they cannot be.
bool bind_window_calls(const std::string& file);

// Registers `class_name` and opens the window (its lpCreateParams `self`): null, with the reason
// printed as "panelhost: FILE: cannot open a window ...", when it cannot.
HWND open_view_window(const char* class_name, WNDPROC procedure, const std::string& title, HMENU menu, void* self,
                      const std::string& file);

// The messages waiting, each to `keys` first (true: it took the message), then the accelerators
// and the dialog keys (Tab); false once WM_QUIT came.
template <class Keys>
bool pump_messages(HWND window, HACCEL accelerators, Keys keys)
{
    MSG msg;
    while (gui().PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return false;
        if (gui().TranslateAcceleratorA(window, accelerators, &msg)) continue;
        if (keys(msg)) continue;
        if (msg.message == WM_CHAR && msg.wParam == '\r') continue;
        if (gui().IsDialogMessageA(window, &msg)) continue;
        gui().TranslateMessage(&msg);
        gui().DispatchMessageA(&msg);
    }
    return true;
}

// The header of a width x height top-down 32-bit DIB (BGRX).
BITMAPINFO bgrx_info(int width, int height);

// The number in an edit box; false, with the complaint for the status bar, when it is none.
bool edit_value(HWND edit, double& value, std::string& complaint);

// When a frame's text may go to the status bar. Under Wine, a new text of the bar at every frame
// took half of the view's CPU and held it below 30 Hz, and a count that changes at the panel rate
// cannot be read: while the gauges run, a frame's text is shown once a period has passed since
// the last. Any other change (a key, a pause, a stop, a fault) is shown at once.
class StatusBarPace {
public:
    static constexpr double period_seconds = 0.25;
    // A frame's text, while running, may wait for the next frame.
    bool frame_may_wait(bool running, double now) const { return running && now - shown_at_ < period_seconds; }
    void shown(double now) { shown_at_ = now; }

private:
    double shown_at_ = -period_seconds;
};

// A token's starting value: the last --var of it, else 0.
double initial_value(const ViewOptions& o, std::int32_t token);

// How high a static control's text stands, in `font`, wrapped at `width` pixels as the control
// wraps it; the height of one line when `one_line`.
int wrapped_text_height(HWND control, HFONT font, int width, bool one_line = false);

// The usage text's keys, wrapped and indented for a terminal, as the message box shows them: the
// lines of a paragraph joined again (a line ending a sentence ends one), for the box to wrap at
// its own width, and each key of a list ("..., F7 one update, Ctrl+S save ...") on a line of its own.
std::string keys_for_box(const std::string& usage);

// The keys, as `view --help` lists them, and `more` after them, in a message box.
void show_keys(HWND window, const std::string& more = "");

}  // namespace panelhost::view
