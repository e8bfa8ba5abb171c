// view_window.h - the window of `panelhost view` (internal to app/view): its controls, the
// state it shows and the engine it drives. view_window.cpp drives the engine, paints and runs
// the message loop; view_controls.cpp holds the sliders, edit boxes, read-out and layout;
// view_trend.cpp the trend strip under the gauge; view_actions.cpp the commands of the menu and
// the keys and the status shown and written.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/view/engine_client.h"
#include "app/view/frame_mapping.h"
#include "app/view/view_protocol.h"
#include "app/view/view_command.h"
#include "app/view/view_shell.h"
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

struct Slider {
    std::int32_t token = 0;
    ViewRange range;
    double value = 0;
    HWND label = nullptr, bar = nullptr, edit = nullptr, note = nullptr;
    std::string role;            // what the token does (the engine's role line), or ""
    bool moves_needle = false;
};

struct Needle {
    int element = 0;
    std::string name;
    std::string value = "-", angle = "-";  // as shown
    double min = 0, max = 0;                // its scale's values, for the trend strip
};

struct Move {
    int update = 0;
    std::int32_t token = 0;
    double value = 0;
};

constexpr int margin = 10;
constexpr int row_height = 50;   // a slider's row: its label and role, then slider, edit box and range
constexpr int panel_width = 600;
constexpr int trend_lane_height = 30;

class ViewWindow {
public:
    explicit ViewWindow(const ViewOptions& o) : o_(o), sampling_(o.draw.sampling) {}

    int run();

private:
    static LRESULT CALLBACK procedure(HWND w, UINT m, WPARAM wp, LPARAM lp);
    LRESULT handle(UINT m, WPARAM wp, LPARAM lp);

    bool start_engine(std::string& problem);
    bool await_ready(EngineEnd& failed);
    void take_line(const std::string& line);
    void on_frame(const EngineLine& frame);
    void refuse_engine(const std::string& problem);
    void on_engine_ended();
    void tick();
    void request_step();

    void create_controls();
    void rebuild_sliders(const std::vector<std::int32_t>& tokens);
    void layout();
    void set_value(Slider& s, double value, bool from_edit);
    bool slider_key(HWND focus, WPARAM key);
    bool edit_enter(HWND focus);
    double initial_value(std::int32_t token) const { return view::initial_value(o_, token); }

    void reload();
    void save_frame();
    void toggle_record();
    std::string next_record_path() const;
    void write_record();
    void toggle_pause();
    void toggle_sampling();
    void toggle_calibration();
    void show_status(const std::string& note = "");
    void show_frame_status();
    void write_status();
    void paint(HDC dc);
    void show_help();
    void update_title();
    void on_role(std::int32_t token, bool moves_needle, const std::string& text);
    std::string fault_context() const;

    // The trend strip (view_trend.cpp): a sample per update, drawn under the gauge.
    void trend_reset();
    void trend_add(int update);
    void trend_draw();
    void trend_paint(HDC dc);
    RECT trend_rect() const;

    ViewOptions o_;
    HWND window_ = nullptr, message_ = nullptr, readout_ = nullptr, statusbar_ = nullptr;
    HFONT font_ = nullptr, fixed_font_ = nullptr, readout_font_ = nullptr;
    HACCEL accelerators_ = nullptr;
    std::unique_ptr<EngineClient> engine_;
    bool ready_ = false;
    std::string gauge_name_;
    int frame_width_ = 0, frame_height_ = 0;
    std::vector<Needle> needles_;
    std::vector<std::unique_ptr<Slider>> sliders_;
    std::vector<std::int32_t> tokens_;
    bool focus_placed_ = false;  // focus went to the first slider that moves a needle
    std::string note_;           // the status bar's last note (a message, a file saved ...)
    StatusBarPace status_pace_;
    std::string title_;
    int commands_handled_ = 0;   // menu and key commands so far (the status file says, for tests)

    // Driving
    bool running_ = true;
    int budget_ = -1;          // --frames: pause once this many updates were asked for
    int steps_sent_ = 0;       // updates asked of this engine
    int updates_shown_ = 0;    // updates whose frame is shown
    int pending_steps_ = 0;    // single steps asked for while paused
    bool outstanding_ = false; // a step or redraw awaits its frame
    double next_due_ = 0;
    RenderSampling sampling_;
    bool calibration_ = false;  // calibrate's overlay over the frame (F9)

    // The frame as drawn (premultiplied RGBA) and as shown (a DIB section)
    RgbaImage frame_;
    FrameMapping frames_;
    HBITMAP dib_ = nullptr;
    std::uint8_t* dib_bits_ = nullptr;
    int dib_width_ = 0, dib_height_ = 0;

    // Failure
    bool stopped_ = false;
    int exit_code_ = 0;
    std::string failure_;

    // Recording
    std::vector<Move> moves_;
    bool recording_ = false;
    std::string record_path_;
    std::vector<std::string> recorded_;  // files this window recorded to: never written over

    // Trend strip
    std::unique_ptr<TrendStrip> trend_;
    RgbaImage trend_image_;
    LabelFont trend_font_ = LabelFont::load();
    std::vector<double> trend_sliders_at_step_;  // slider values when the awaited step was asked
    int trend_last_update_ = -1;
    int trend_top_ = 0;  // the strip's top in the client area (layout)

    // Bench
    double bench_sent_ = 0;
    std::vector<double> bench_frame_, bench_engine_;
};

}  // namespace panelhost::view
