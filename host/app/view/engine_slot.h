// engine_slot.h - one gauge of the view window and the engine child that runs it (internal to
// app/view): the child (engine_client.h), its frame mapping (frame_mapping.h) and what the window
// knows of it, kept from the child's lines (app/engine/engine_protocol.h). The window reads, the slot keeps:
//
//   EngineSlot slot;
//   slot.gauge = {module, "gauge 1 (A.gau)", x, y, width, height, arguments};
//   if (!slot.start() || !slot.await_ready()) ... slot.failure, slot.exit_code   // before a window
//   slot.client.notify(window);
//   while (slot.client.next_line(line)) switch (slot.take(line)) { ... }   // what changed
//   slot.step();  slot.set(206, 14336.0);  ...  slot.close();
//
// A child runs module code, so what it sends is checked like input: a line that breaks the
// protocol, or a frame that does not fit its mapping, stops the slot with one panelhost line
// (exit code 1), as does a child that ends by itself (its own line and code when it gave them).
// A stopped slot takes no more lines and is sent nothing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/view/engine_client.h"
#include "app/engine/frame_mapping.h"
#include "app/view/panel_view.h"
#include "render/render.h"

namespace panelhost::view {

struct Needle {
    int element = 0;
    std::string name;
    std::string value = "-", angle = "-";  // as shown
    double min = 0, max = 0;                // its scale's values, for the trend strip
};

// A value given to a gauge, just before the update it was given for.
struct Move {
    int update = 0;
    std::int32_t token = 0;
    double value = 0;
};

struct EngineSlot {
    // What a line changed, for the window to show.
    enum class Change { none, role, tokens, frame, stopped };

    PanelViewGauge gauge;
    bool straight_wanted = false;           // keep `straight` too (a panel lays it on its ground)
    EngineClient client;
    FrameMapping frames;
    std::string name;                       // from its ready line ("VOK_QB7.rpm.3")
    int width = 0, height = 0;              // its frame's size, from its ready line
    std::vector<Needle> needles;
    std::vector<std::int32_t> tokens;       // what its module reads, ascending
    std::map<std::int32_t, std::pair<bool, std::string>> roles;  // token: moves a needle, what it does
    bool ready = false;                     // loaded and checked (its ready line)
    bool started = false;                   // its lifecycle started (its started line)
    bool outstanding = false;  // a step or redraw awaits its frame
    int steps_sent = 0;        // updates asked of it
    int updates_shown = 0;     // updates whose frame it sent
    int last_update = -1;      // the update of its last frame line (-1: before the first)
    double engine_seconds = 0; // what its last frame took in the engine
    std::vector<Move> moves;   // values sent to this lifecycle (its fault's context, the recording)
    RgbaImage frame;           // its last frame as drawn (premultiplied)
    RgbaImage straight;        // the same, straight (when wanted)
    bool stopped = false;
    int exit_code = 0;
    std::string failure;       // its one line, once stopped

    // Starts the child: false, stopped with the line, when it cannot be.
    bool start();
    // Takes the first lines (ready, needles, tokens), waiting for them: false once stopped.
    bool await_ready();
    // One line from the child.
    Change take(const std::string& line);
    // The child's replies ended (client.ended()): stopped with its line and code.
    void ended();
    void stop(int code, const std::string& line);

    bool live() const { return ready && !stopped && client.alive(); }
    bool reads(std::int32_t token) const;
    // Asks for an update; sends a value (kept in `moves`) or a request answered by a frame line.
    void step();
    void set(std::int32_t token, double value);
    void redraw(const std::string& command);
    // Killed and unloaded in order; a child that fails there stops the slot with its line.
    void close();
    // Where the module stopped: the update it was given last and the values set just before it.
    std::string fault_context() const;
};

}  // namespace panelhost::view
