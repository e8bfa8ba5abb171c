// panel_window.h - the window of `panelhost view PANEL.json` (internal to app/view; see
// panel_view.h): its gauges' engines, the panel they make and the sliders that drive them.
// panel_window.cpp drives the engines, composes and paints the panel and runs the message loop;
// panel_controls.cpp holds the sliders, the layout, the keys' commands and the status shown and
// written.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/view/engine_client.h"
#include "app/view/frame_mapping.h"
#include "app/view/panel_view.h"
#include "app/view/view_shell.h"
#include "app/view/view_window.h"

namespace panelhost::view {

// One gauge of the panel and the engine child that runs it.
struct PanelEngine {
    const PanelViewGauge* gauge = nullptr;
    EngineClient client;
    FrameMapping frames;
    std::size_t needles = 0;                // needle lines so far (a frame line carries as many readings)
    std::vector<std::int32_t> tokens;       // what its module reads
    bool tokens_seen = false;
    std::map<std::int32_t, std::pair<bool, std::string>> roles;  // token: moves a needle, what it does
    bool ready = false;
    bool outstanding = false;  // a step or redraw awaits its frame
    int steps_sent = 0;        // updates asked of it
    int updates_shown = 0;     // updates whose frame it sent
    RgbaImage frame;           // its last frame as drawn (premultiplied)
    RgbaImage straight;        // the same, straight, as the panel lays it
    bool stopped = false;
    int exit_code = 0;
    std::string failure;       // its one line, once stopped
};

class PanelWindow {
public:
    PanelWindow(const ViewOptions& o, const PanelView& p) : o_(o), p_(p), sampling_(o.draw.sampling) {}

    int run();

private:
    static LRESULT CALLBACK procedure(HWND w, UINT m, WPARAM wp, LPARAM lp);
    LRESULT handle(UINT m, WPARAM wp, LPARAM lp);

    // The engines (panel_window.cpp)
    bool start_engines(int& code);
    void take_lines();
    void take_line(PanelEngine& e, const std::string& line);
    void on_frame(PanelEngine& e, const EngineLine& f);
    void stop(PanelEngine& e, int code, const std::string& line);
    void on_ended(PanelEngine& e);
    bool live(const PanelEngine& e) const;
    bool all_idle() const;
    void step(PanelEngine& e);
    void tick();
    void compose();
    void paint(HDC dc);
    RECT gauge_rect(const PanelEngine& e) const;
    void close_engines();

    // The controls (panel_controls.cpp)
    void create_controls();
    void rebuild_sliders();
    std::string label_of(std::int32_t token) const;
    void relabel();
    void layout();
    double initial_value(std::int32_t token) const { return view::initial_value(o_, token); }
    void set_value(Slider& s, double value, bool from_edit);
    bool slider_key(HWND focus, WPARAM key);
    bool edit_enter(HWND focus);
    void toggle_pause();
    void toggle_sampling();
    void save_panel();
    void show_help();
    void show_messages();
    int updates() const;
    void show_status(const std::string& note = "");
    void show_frame_status();
    void write_status();

    ViewOptions o_;
    const PanelView& p_;
    std::vector<std::unique_ptr<PanelEngine>> engines_;
    HWND window_ = nullptr, message_ = nullptr, statusbar_ = nullptr;
    HFONT font_ = nullptr;
    HACCEL accelerators_ = nullptr;
    std::vector<std::unique_ptr<Slider>> sliders_;
    std::vector<std::int32_t> tokens_;  // every token a gauge reads, ascending
    bool focus_placed_ = false;
    std::string note_, title_;
    StatusBarPace status_pace_;
    int commands_handled_ = 0;
    int message_lines_ = 0;

    bool running_ = true;
    int budget_ = -1;          // --frames: each gauge pauses once this many updates were asked of it
    int pending_steps_ = 0;    // single steps asked for while paused
    double next_due_ = 0;
    RenderSampling sampling_;

    RgbaImage panel_;          // the panel as composed (opaque)
    bool dirty_ = false;       // a frame came since the panel was composed
    HBITMAP dib_ = nullptr;
    std::uint8_t* dib_bits_ = nullptr;
};

}  // namespace panelhost::view
