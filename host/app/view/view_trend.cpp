// view_trend.cpp - the view's trend strip under the gauge: after each update, a sample of every
// needle's value and of every slider's value as it was when that update was asked for, drawn by
// render/trend_strip.h and painted as it is drawn.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/view/gui_calls.h"
#include "app/view/view_shell.h"
#include "app/view/view_window.h"
#include "base/text.h"

namespace panelhost::view {

// The lanes: each needle, then each slider, in the order shown beside the gauge.
void ViewWindow::trend_reset()
{
    std::vector<TrendSeries> series;
    for (const Needle& n : needles_) series.push_back({n.name + " value", n.min, n.max});
    for (const auto& s : sliders_) series.push_back({"token " + std::to_string(s->token), s->range.min, s->range.max});
    const int samples = std::max(2, static_cast<int>(std::lround(o_.trend_seconds * o_.rate)));
    trend_ = std::make_unique<TrendStrip>(series, samples, std::max(1, static_cast<int>(std::lround(o_.rate))), o_.rate);
    trend_last_update_ = -1;
    trend_draw();
}

// After the frame of `update` arrived: one sample (a redraw of the same update adds none).
void ViewWindow::trend_add(int update)
{
    if (!trend_ || update == trend_last_update_ || update < 0) return;
    trend_last_update_ = update;
    std::vector<double> values;
    for (const Needle& n : needles_) {
        double v = std::nan("");
        values.push_back(parse_double(n.value, v) ? v : std::nan(""));
    }
    for (std::size_t k = 0; k < sliders_.size(); ++k)
        values.push_back(k < trend_sliders_at_step_.size() ? trend_sliders_at_step_[k] : sliders_[k]->value);
    trend_->add(values);
    trend_draw();
}

RECT ViewWindow::trend_rect() const
{
    RECT client{};
    gui().GetClientRect(window_, &client);
    const int top = trend_top_;
    const int lanes = trend_ ? static_cast<int>(trend_->series().size()) : 0;
    return RECT{margin, top, std::max<LONG>(client.right - margin, margin + 1),
                top + lanes * trend_lane_height + (lanes ? TrendStrip::axis_height : 0)};
}

void ViewWindow::trend_draw()
{
    if (!trend_ || !window_) return;
    const RECT r = trend_rect();
    trend_->draw(trend_image_, trend_font_, r.right - r.left, r.bottom - r.top);
    gui().InvalidateRect(window_, &r, FALSE);
}

void ViewWindow::trend_paint(HDC dc)
{
    if (trend_image_.pixels.empty()) return;
    const RECT r = trend_rect();
    const BITMAPINFO bi = bgrx_info(trend_image_.width, trend_image_.height);
    std::vector<std::uint8_t> bgrx(trend_image_.pixels.size());
    for (std::size_t i = 0; i < bgrx.size(); i += 4) {
        bgrx[i] = trend_image_.pixels[i + 2];
        bgrx[i + 1] = trend_image_.pixels[i + 1];
        bgrx[i + 2] = trend_image_.pixels[i];
        bgrx[i + 3] = 0;
    }
    gui().SetDIBitsToDevice(dc, r.left, r.top, trend_image_.width, trend_image_.height, 0, 0, 0, trend_image_.height, bgrx.data(), &bi,
                      DIB_RGB_COLORS);
}

}  // namespace panelhost::view
