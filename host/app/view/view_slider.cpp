// view_slider.cpp - a slider row of a view window (view_slider.h).
#include "app/view/view_slider.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/view/gui_calls.h"
#include "base/text.h"

namespace panelhost::view {

// Reads s.value and s.range, so both must be set before the call. The controls are made 10 x 10 at
// the origin and get their real places from place_slider_row.
void create_slider_row(Slider& s, HWND parent, HFONT font, const std::string& label)
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    // SS_NOPREFIX shows an ampersand in the label as it is, where a static control would otherwise
    // underline the next character.
    s.label = gui().CreateWindowExA(0, "STATIC", label.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 10, 10, parent,
                              nullptr, instance, nullptr);
    s.bar = gui().CreateWindowExA(0, TRACKBAR_CLASSA, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_HORZ | TBS_NOTICKS, 0, 0, 10, 10,
                            parent, nullptr, instance, nullptr);
    s.edit = gui().CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", format_double(s.value).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                             0, 0, 10, 10, parent, nullptr, instance, nullptr);
    const std::string note =
        format_double(s.range.min) + " .. " + format_double(s.range.max) + (s.range.given ? " (--range)" : " (default)");
    s.note = gui().CreateWindowExA(0, "STATIC", note.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0, 10, 10, parent, nullptr, instance, nullptr);
    // The range has to be set before the position, because a trackbar limits a new position to its
    // current range, 0 to 100 by default.
    gui().SendMessageA(s.bar, TBM_SETRANGEMIN, FALSE, 0);
    gui().SendMessageA(s.bar, TBM_SETRANGEMAX, FALSE, view_slider_positions);
    gui().SendMessageA(s.bar, TBM_SETLINESIZE, 0, 1);
    gui().SendMessageA(s.bar, TBM_SETPAGESIZE, 0, view_slider_positions / 10);
    gui().SendMessageA(s.bar, TBM_SETPOS, TRUE, slider_position(s, s.value));
    // The trackbar is left out, as it shows no text.
    for (HWND h : {s.label, s.edit, s.note}) gui().SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

void place_slider_row(const Slider& s, int x, int y, int width, int label_h)
{
    gui().MoveWindow(s.label, x, y, width, label_h, TRUE);
    gui().MoveWindow(s.bar, x, y + label_h + 1, 300, 28, TRUE);
    gui().MoveWindow(s.edit, x + 304, y + label_h + 4, 100, 22, TRUE);
    // The note gets what is left of the width, so `width` must exceed 410: a row 600 wide leaves
    // it 190.
    gui().MoveWindow(s.note, x + 410, y + label_h + 7, width - 410, 18, TRUE);
}

// The handles in `s` keep their old values and must not be used afterwards.
void destroy_slider_row(const Slider& s)
{
    for (HWND h : {s.label, s.bar, s.edit, s.note}) gui().DestroyWindow(h);
}

LPARAM slider_position(const Slider& s, double value)
{
    // Only NaN differs from itself. It would fail both end tests below and reach lround, which has
    // no meaningful result for it.
    if (value != value) return 0;
    // Needs range.max above range.min. With a range of 0 to 200, the value 50 lands a quarter of
    // the way along.
    const double at = (value - s.range.min) / (s.range.max - s.range.min) * view_slider_positions;
    // The ends are tested while still a double, so infinities and huge values never reach lround,
    // whose result would not fit.
    if (at >= view_slider_positions) return view_slider_positions;
    if (at <= 0) return 0;
    return static_cast<LPARAM>(std::lround(at));
}

double slider_value_at(const Slider& s, int position)
{
    // The right end is its own case because rounding in the formula could miss the maximum by a
    // last digit. Elsewhere the product is taken in double before dividing, so no integer division
    // drops the fraction.
    return position == view_slider_positions ? s.range.max
                                             : s.range.min + (s.range.max - s.range.min) * position / view_slider_positions;
}

bool slider_key_position(WPARAM key, int at, int& to)
{
    switch (key) {
    case VK_RIGHT: case VK_UP: to = at + 1; break;
    case VK_LEFT: case VK_DOWN: to = at - 1; break;
    case VK_PRIOR: to = at + view_slider_positions / 10; break;
    case VK_NEXT: to = at - view_slider_positions / 10; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = view_slider_positions; break;
    // Leaves `to` untouched, so the caller may use it only after true.
    default: return false;
    }
    // Right at the right end leaves the thumb where it is, yet still returns true: the key counts
    // as a slider key even when nothing moves.
    to = std::clamp(to, 0, view_slider_positions);
    return true;
}

}  // namespace panelhost::view
