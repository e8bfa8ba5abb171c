// view_window.h - the window of `panelhost view` (internal to app/view): one window for a panel
// of any size, `view MODULE` being a panel of one gauge. Each gauge runs in an engine slot (its
// engine child, its frame mapping and what it said: engine_slot.h); one slider bank drives them
// and one status line says how they stand; F5 gives every gauge a fresh engine. A window of one
// gauge owns the parts that only make sense for a single lifecycle: the read-out of its needles,
// the trend strip, the recording of the slider moves, the calibration overlay and the bench
// timing.
//
//   view_window.cpp    the engines: their lines and frames, the pace of the steps, the picture
//                      (the gauge's frame, or the panel's ground with every gauge's frame laid
//                      on it), painting, the window procedure and the message loop
//   view_controls.cpp  the slider bank, the read-out, the message and where they all go
//   view_actions.cpp   the commands of the menu and the keys, the recording, and the status
//                      shown in the status bar and written to --status
//   view_trend.cpp     the trend strip under a single gauge
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/view/engine_slot.h"
#include "app/view/panel_view.h"
#include "app/view/view_command.h"
#include "app/engine/engine_protocol.h"
#include "app/view/view_shell.h"
#include "app/view/view_slider.h"
#include "render/contact_sheet.h"
#include "render/render.h"
#include "render/trend_strip.h"

namespace panelhost::view {

enum ViewCommandId : int {
    cmd_save = 101,
    cmd_record,
    cmd_reload,
    cmd_quit,
    cmd_pause,
    cmd_step,
    cmd_sampling,
    cmd_calibration,
    cmd_help,
};

constexpr int margin = 10;
constexpr int trend_lane_height = 30;

// The trend strip (view_trend.cpp), a single gauge's: after each update, a sample of every
// needle's value and of every slider's value as it was when that update was asked for.
class TrendPart {
public:
    // The lanes: each needle, then each slider, in the order shown beside the gauge.
    void reset(const std::vector<Needle>& needles, const std::vector<std::unique_ptr<Slider>>& sliders, double seconds, double rate);
    // A step was asked: the sliders' values that its sample will show.
    void asked(const std::vector<std::unique_ptr<Slider>>& sliders);
    // After the frame of `update` arrived: one sample (a redraw of the same update adds none).
    bool add(int update, const std::vector<Needle>& needles, const std::vector<std::unique_ptr<Slider>>& sliders);
    int lanes() const { return strip_ ? static_cast<int>(strip_->series().size()) : 0; }
    int capacity() const { return strip_ ? strip_->capacity() : 0; }
    void draw(int width, int height);
    void paint(HDC dc, const RECT& r) const;

private:
    std::unique_ptr<TrendStrip> strip_;
    RgbaImage image_;
    LabelFont font_ = LabelFont::load();
    std::vector<double> sliders_at_step_;
    int last_update_ = -1;
};

// The slider moves of a single gauge as a `values --script` CSV (view_actions.cpp).
class Recording {
public:
    bool on() const { return on_; }
    const std::string& path() const { return path_; }
    // Starts (a new file, never one recorded to or found) or stops; `base` the default name.
    void toggle(const std::string& wanted, const std::string& base);
    // The whole record again; "" or the complaint.
    std::string write(const std::string& module, const std::vector<VariableSetting>& initial, const std::vector<Move>& moves) const;

private:
    std::string next_path(const std::string& wanted, const std::string& base) const;
    bool on_ = false;
    std::string path_;
    std::vector<std::string> recorded_;  // files this window recorded to: never written over
};

// --bench N: the time from asking a step to its frame presented, over N frames.
class BenchTiming {
public:
    void asked(double now) { sent_ = now; }
    void presented(double now, double engine_seconds);
    std::size_t frames() const { return frame_.size(); }
    void print(const RgbaImage& frame, int scale, RenderSampling sampling, double rate) const;

private:
    double sent_ = 0;
    std::vector<double> frame_, engine_;
};

class ViewWindow {
public:
    // `panel.ground` empty: the view of one module (panel.gauges has one, its frame is the
    // picture and the single gauge's parts are on).
    ViewWindow(const ViewOptions& o, PanelView panel);

    int run();

private:
    static LRESULT CALLBACK procedure(HWND w, UINT m, WPARAM wp, LPARAM lp);
    LRESULT handle(UINT m, WPARAM wp, LPARAM lp);

    // The engines (view_window.cpp)
    void take_lines();
    void changed(EngineSlot& e, EngineSlot::Change change);
    void on_frame(EngineSlot& e);
    void on_stopped(EngineSlot& e);
    bool all_idle() const;
    bool any_live() const;
    void step(EngineSlot& e);
    void tick();
    void close_engines();
    void merge_tokens();

    // The picture (view_window.cpp)
    int picture_width() const;
    int picture_height() const;
    void compose();
    void paint(HDC dc);
    RECT gauge_rect(const EngineSlot& e) const;

    // The controls (view_controls.cpp)
    void create_controls();
    void rebuild_sliders();
    std::string label_of(std::int32_t token) const;
    void relabel();
    void layout();
    void set_value(Slider& s, double value, bool from_edit);
    bool slider_key(HWND focus, WPARAM key);
    bool edit_enter(HWND focus);
    void show_readout(int update);
    void show_messages();
    RECT trend_rect() const;
    void redraw_trend();

    // The commands and the status (view_actions.cpp)
    void reload();
    void save();
    void toggle_record();
    void write_record();
    void toggle_pause();
    void toggle_sampling();
    void toggle_calibration();
    void show_help();
    void update_title();
    int updates() const;
    void show_status(const std::string& note = "");
    void show_frame_status();
    void write_status();

    ViewOptions o_;
    const PanelView p_;
    const bool single_;  // the view of one module
    std::vector<std::unique_ptr<EngineSlot>> slots_;
    HWND window_ = nullptr, message_ = nullptr, readout_ = nullptr, statusbar_ = nullptr;
    HFONT font_ = nullptr, readout_font_ = nullptr;
    HACCEL accelerators_ = nullptr;
    std::vector<std::unique_ptr<Slider>> sliders_;
    std::vector<std::int32_t> tokens_;  // every token a gauge reads, ascending
    bool focus_placed_ = false;         // focus went to the first slider that moves a needle
    std::string note_;                  // the status bar's last note (a message, a file saved ...)
    std::string title_;
    StatusBarPace status_pace_;
    int commands_handled_ = 0;          // menu and key commands so far (the status file says, for tests)

    // Driving
    bool running_ = true;
    int budget_ = -1;          // --frames: each gauge pauses once this many updates were asked of it
    int pending_steps_ = 0;    // single steps asked for while paused
    double next_due_ = 0;
    RenderSampling sampling_;
    bool calibration_ = false;  // calibrate's overlay over the frame (F9, a single gauge's)

    // The picture as shown: a single gauge's frame, or the panel as composed (opaque)
    RgbaImage panel_;
    bool dirty_ = false;       // a frame came since the picture was composed
    HBITMAP dib_ = nullptr;
    std::uint8_t* dib_bits_ = nullptr;
    int dib_width_ = 0, dib_height_ = 0;

    // A single gauge's parts
    std::unique_ptr<TrendPart> trend_;
    int trend_top_ = 0;  // the strip's top in the client area (layout)
    Recording recording_;
    BenchTiming bench_;
};

}  // namespace panelhost::view
