// view_slider.h - one slider row of the view window (its label, trackbar, edit box and range
// note): made, placed, and the thumb's position and value (internal to app/view).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "app/view/view_command.h"

namespace panelhost::view {

// A token's row: its value and what the token does, and the row's controls.
struct Slider {
    std::int32_t token = 0;
    ViewRange range;
    double value = 0;
    HWND label = nullptr, bar = nullptr, edit = nullptr, note = nullptr;
    std::string role;            // what the token does (after "token T: " in its label), or ""
    bool moves_needle = false;
};

// The row's four controls in `parent`, the label `label`, the edit box holding the value.
void create_slider_row(Slider& s, HWND parent, HFONT font, const std::string& label);
// The row's controls at (x, y), `width` wide: the label `label_height` high, then the trackbar,
// the edit box and the range note; the row is label_height + 32 high.
void place_slider_row(const Slider& s, int x, int y, int width, int label_height);
void destroy_slider_row(const Slider& s);

// The thumb's position for a value: past the range (inf and -inf too) at the nearer end; a value
// that is no number at the left end.
LPARAM slider_position(const Slider& s, double value);
// The value at a thumb position (the maximum exactly at the right end).
double slider_value_at(const Slider& s, int position);
// Where a key moves the thumb from `at` (arrows one step, Page Up/Down a tenth, Home/End the
// ends); false for a key that is no slider key.
bool slider_key_position(WPARAM key, int at, int& to);

}  // namespace panelhost::view
