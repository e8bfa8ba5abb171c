// view_trend.cpp - the trend strip under a single gauge (view_window.h): after each update, a
// sample of every needle's value and of every slider's value as it was when that update was
// asked for, drawn by render/trend_strip.h and painted as it is drawn. A needle's lane shows the
// token that moves it too (its trace and range, as the strip's companion), the first slider whose
// role names the needle among those it drives.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/view/gui_calls.h"
#include "app/view/view_shell.h"
#include "app/view/view_window.h"
#include "base/text.h"

namespace panelhost::view {

namespace {

// Whether a slider's role ("drives elem1, elem2 (lookup_var)", "drives elem1 (lookup_var), elem3
// (source_var)") names the needle `name` among those it drives.
bool drives(const std::string& role, const std::string& name)
{
    static const std::string prefix = "drives ";
    if (role.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t at = prefix.size();
    while (at < role.size()) {
        std::size_t end = role.find(", ", at);
        if (end == std::string::npos) end = role.size();
        std::string item = role.substr(at, end - at);
        if (const std::size_t how = item.find(" ("); how != std::string::npos) item.resize(how);
        if (item == name) return true;
        at = end + 2;
    }
    return false;
}

}  // namespace

void TrendPart::reset(const std::vector<Needle>& needles, const std::vector<std::unique_ptr<Slider>>& sliders, double seconds,
                      double rate)
{
    std::vector<TrendSeries> series;
    for (const Needle& n : needles) series.push_back({n.name + " value", n.min, n.max});
    for (const auto& s : sliders) series.push_back({"token " + std::to_string(s->token), s->range.min, s->range.max});
    const int samples = std::max(2, static_cast<int>(std::lround(seconds * rate)));
    strip_ = std::make_unique<TrendStrip>(series, samples, std::max(1, static_cast<int>(std::lround(rate))), rate);
    last_update_ = -1;
    sliders_at_step_.clear();
}

void TrendPart::asked(const std::vector<std::unique_ptr<Slider>>& sliders)
{
    sliders_at_step_.clear();
    for (const auto& s : sliders) sliders_at_step_.push_back(s->value);
}

bool TrendPart::add(int update, const std::vector<Needle>& needles, const std::vector<std::unique_ptr<Slider>>& sliders)
{
    if (!strip_ || update == last_update_ || update < 0) return false;
    last_update_ = update;
    std::vector<double> values;
    for (const Needle& n : needles) {
        double v = std::nan("");
        values.push_back(parse_double(n.value, v) ? v : std::nan(""));
    }
    for (std::size_t k = 0; k < sliders.size(); ++k)
        values.push_back(k < sliders_at_step_.size() ? sliders_at_step_[k] : sliders[k]->value);
    strip_->add(values);
    // The roles come from the engine after updates: the companions follow them.
    const int slider_lanes = static_cast<int>(needles.size());
    for (std::size_t n = 0; n < needles.size(); ++n) {
        int with = -1;
        for (std::size_t k = 0; k < sliders.size() && with < 0; ++k)
            if (drives(sliders[k]->role, needles[n].name)) with = slider_lanes + static_cast<int>(k);
        strip_->set_companion(static_cast<int>(n), with);
    }
    return true;
}

void TrendPart::draw(int width, int height)
{
    if (strip_) strip_->draw(image_, font_, width, height);
}

void TrendPart::paint(HDC dc, const RECT& r) const
{
    if (image_.pixels.empty()) return;
    const BITMAPINFO bi = bgrx_info(image_.width, image_.height);
    std::vector<std::uint8_t> bgrx(image_.pixels.size());
    for (std::size_t i = 0; i < bgrx.size(); i += 4) {
        bgrx[i] = image_.pixels[i + 2];
        bgrx[i + 1] = image_.pixels[i + 1];
        bgrx[i + 2] = image_.pixels[i];
        bgrx[i + 3] = 0;
    }
    gui().SetDIBitsToDevice(dc, r.left, r.top, image_.width, image_.height, 0, 0, 0, image_.height, bgrx.data(), &bi, DIB_RGB_COLORS);
}

}  // namespace panelhost::view
