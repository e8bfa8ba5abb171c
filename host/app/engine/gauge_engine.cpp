// gauge_engine.cpp - the child panelhost that runs a gauge's module for its parent, one message
// at a time (gauge_engine.h, engine_protocol.h).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/draw/draw_commands.h"
#include "app/engine/engine_calibration.h"
#include "app/engine/engine_protocol.h"
#include "app/engine/gauge_engine.h"
#include "app/report/consistency.h"
#include "app/report/report.h"
#include "app/report/report_json.h"
#include "base/clock.h"
#include "base/text.h"
#include "guard/guard.h"
#include "guard/run_failure.h"
#include "child/supervise.h"
#include "module/bitmaps.h"
#include "render/resample.h"
#include "run/frame_drawer.h"
#include "run/session.h"
#include "run/token_roles.h"

namespace panelhost {
namespace {

HANDLE command_pipe = INVALID_HANDLE_VALUE;
HANDLE reply_pipe = INVALID_HANDLE_VALUE;

bool engine_handles(HANDLE& commands, HANDLE& replies)
{
    const char* value = std::getenv(engine_pipes_variable);
    if (!value || !*value) return false;
    char* end = nullptr;
    const unsigned long long a = std::strtoull(value, &end, 10);
    if (!end || *end != ',') return false;
    const unsigned long long b = std::strtoull(end + 1, nullptr, 10);
    commands = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(a));
    replies = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(b));
    return true;
}

// Replies not yet written: written before the engine waits for its parent, before it ends, and
// whenever they grow (a trace's lines).
std::string outgoing;

void flush_replies()
{
    if (outgoing.empty()) return;
    DWORD written = 0;
    WriteFile(reply_pipe, outgoing.data(), static_cast<DWORD>(outgoing.size()), &written, nullptr);
    outgoing.clear();
}

void send(const std::string& line)
{
    outgoing += line;
    outgoing += '\n';
    if (outgoing.size() >= 16384) flush_replies();
}

// The next command line; false when the parent has gone (its end of the pipe closed).
bool receive(std::string& line)
{
    static std::string buffer;
    for (;;) {
        if (take_line(buffer, line)) return true;
        flush_replies();
        char chunk[4096];
        DWORD got = 0;
        if (!ReadFile(command_pipe, chunk, sizeof chunk, &got, nullptr) || got == 0) return false;
        buffer.append(chunk, got);
    }
}

// The run's end on a failure: what it sent before goes first.
[[noreturn]] void fail(const std::string& file, const Outcome& o)
{
    flush_replies();
    fail_run(file, o);
}

// The named file mappings that carry frames to the parent, engine_frame_sections of them taken
// in turn (engine_protocol.h); a slot gets a new one whenever a frame needs more room than its last.
class FrameSections {
public:
    ~FrameSections()
    {
        for (Slot& s : slots_) release(s);
    }
    // Copies the frame into the next slot and returns its section's name, or "-" for an empty frame.
    std::string put(const RgbaImage& frame)
    {
        if (frame.pixels.empty()) return "-";
        Slot& s = slots_[next_];
        next_ = (next_ + 1) % engine_frame_sections;
        if (frame.pixels.size() > s.size) {
            release(s);
            char name[96];
            std::snprintf(name, sizeof name, "Local\\panelhost-frame-%lu-%d", GetCurrentProcessId(), ++serial_);
            s.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                           static_cast<DWORD>(frame.pixels.size()), name);
            s.view = s.mapping ? MapViewOfFile(s.mapping, FILE_MAP_WRITE, 0, 0, 0) : nullptr;
            if (!s.view) {
                release(s);
                return "-";
            }
            s.size = frame.pixels.size();
            s.name = name;
        }
        std::memcpy(s.view, frame.pixels.data(), frame.pixels.size());
        return s.name;
    }

private:
    struct Slot {
        HANDLE mapping = nullptr;
        void* view = nullptr;
        std::size_t size = 0;
        std::string name;
    };
    static void release(Slot& s)
    {
        if (s.view) UnmapViewOfFile(s.view);
        if (s.mapping) CloseHandle(s.mapping);
        s = Slot{};
    }
    Slot slots_[engine_frame_sections];
    int next_ = 0;
    int serial_ = 0;
};

// A message that arrives out of order is the parent's mistake, never the module's.
[[noreturn]] void out_of_order(const std::string& line)
{
    throw std::runtime_error("the gauge's engine was sent '" + escape_text(line.substr(0, 40)) + "' out of order");
}

}  // namespace

bool engine_requested()
{
    HANDLE a, b;
    return engine_handles(a, b) && supervised_child();
}

int gauge_engine_main(const EngineJob& job)
{
    engine_handles(command_pipe, reply_pipe);
    // A check's verdict is the module's own: a module that wrote lines of its own to the
    // parent would make it the parent's, so a checking engine's module is not told the pipes.
    if (job.checks) SetEnvironmentVariableA(engine_pipes_variable, nullptr);
    const std::string& module = job.module;
    auto session = std::make_unique<Session>();
    DrawSettings settings = job.draw;
    std::unique_ptr<FrameDrawer> drawer;
    FrameSections section;
    RunPlan plan;
    plan.install_argument = job.install_argument;
    plan.phase = job.phase;
    bool opened = false, started = false, finished = false;
    long long frames_drawn = 0;  // by the drawers of this lifecycle

    // The frame's size: the background bitmap's, times the scale (or at --width).
    int width = 0, height = 0, dial_width = 0, dial_height = 0;
    std::vector<int> needles;
    std::set<std::int32_t> tokens;
    std::vector<TokenRole> roles;
    // The elements of the last draw call, for a redraw in the other sampling; their bitmaps
    // live until kill.
    std::vector<PlacedElement> last_placed;
    LiveCalibration calibration;
    bool calibration_on = false;
    // A checking job's findings: the warnings, and the JSON document as far as it goes.
    std::vector<std::string> warnings;
    Json check_json;

    auto send_tokens = [&](bool always) {
        const std::vector<std::int32_t> read = tokens_read(*session);
        const std::set<std::int32_t> now(read.begin(), read.end());
        if (now == tokens && !always) return;
        tokens = now;
        send(tokens_line(std::vector<std::int32_t>(tokens.begin(), tokens.end())));
    };
    // What each token does, once the callbacks have shown it (and again if it changes).
    auto send_roles = [&] {
        const std::vector<TokenRole> now =
            token_roles(session->model(), session->host(), std::vector<std::int32_t>(tokens.begin(), tokens.end()));
        bool same = now.size() == roles.size();
        for (std::size_t k = 0; same && k < now.size(); ++k) same = now[k].token == roles[k].token && now[k].text == roles[k].text;
        if (same) return;
        roles = now;
        for (const TokenRole& r : roles) send(role_line(r.token, r.moves_needle, r.text));
    };
    // The last frame again, from the elements its draw call placed, with the settings as they
    // are now; at --width brought to that width as the drawer brings every frame.
    auto redraw = [&](RgbaImage& frame) {
        if (last_placed.empty()) return;
        FrameRenderer().draw(last_placed, frame_options(last_placed, settings), frame);
        if (settings.width > 0 && dial_width > 0 && frame.width != settings.width) {
            RgbaImage sized;
            render_resample_area(frame, settings.width, render_height_for_width(settings.width, dial_width, dial_height), sized);
            frame = std::move(sized);
        }
    };
    // The calibration overlay, while the parent asks for it (engine_calibration.h). It is drawn
    // at the whole scale the frame is rendered at: at --width over that frame (drawn again from
    // the elements of the last draw call), then brought to the width as the frame is.
    auto overlaid = [&](const RgbaImage& drawn) {
        if (settings.width <= 0) return calibration.over(drawn);
        if (last_placed.empty() || dial_width <= 0) return drawn;
        RgbaImage whole, sized;
        FrameRenderer().draw(last_placed, frame_options(last_placed, settings), whole);
        render_resample_area(calibration.over(whole), settings.width,
                             render_height_for_width(settings.width, dial_width, dial_height), sized);
        return sized;
    };
    auto send_frame = [&](int update, const RgbaImage& drawn, double seconds) {
        RgbaImage with_overlay;
        if (calibration_on && !drawn.pixels.empty()) with_overlay = overlaid(drawn);
        const RgbaImage& frame = with_overlay.pixels.empty() ? drawn : with_overlay;
        std::vector<NeedleReading> readings;
        for (int i : needles)
            readings.push_back({format_double(session->host().needle(i).value), format_double(session->host().needle(i).angle)});
        send(frame_line(update, frame.width, frame.height, section.put(frame), static_cast<long long>(seconds * 1e6 + 0.5),
                        readings));
    };
    // kill, module_deinit and the leftovers check; `drawn`: a run that drew no frame is refused.
    auto finish = [&](bool drawn) {
        if (drawer) frames_drawn += drawer->frames_drawn();
        if (Outcome r = session->finish_run(); !r.succeeded()) fail(module, r);
        finished = true;
        drawer.reset();
        last_placed.clear();
        if (drawn && frames_drawn == 0) fail(module, Outcome::refusal("the gauge drew no frame"));
    };
    auto open = [&] {
        if (opened) {  // a fresh load: the module's state goes with it
            if (started && !finished) finish(false);
            drawer.reset();
            if (Outcome r = session->close(); !r.succeeded()) fail(module, r);
            session = std::make_unique<Session>();
        }
        if (Outcome r = session->open(module); !r.succeeded()) fail(module, r);
        if (job.traces) session->host().trace = [](const std::string& text) { send(trace_line(text)); };
        if (job.bounded)
            if (Outcome r = check_frame_work(*session, settings); !r.succeeded()) fail(module, r);
        opened = true;
        started = finished = false;
        frames_drawn = 0;
        plan.initial = job.initial;
        tokens.clear();
        roles.clear();
        GaugeModel& model = session->model();
        width = height = dial_width = dial_height = 0;
        try {
            const LoadedBitmap background = load_bitmap(session->module(), model.elements.front().header->resource_id);
            dial_width = background.bitmap.width;
            dial_height = background.bitmap.height;
            width = background.bitmap.width * settings.scale;
            height = background.bitmap.height * settings.scale;
            if (settings.width > 0) {  // --width: the frame that wide, the dial's aspect
                width = settings.width;
                height = render_height_for_width(settings.width, background.bitmap.width, background.bitmap.height);
            }
        } catch (const ModuleError&) {
        }
        needles = model.needles();
        for (int i : needles) {
            // The range of the needle's values: its scale table's, for the window's trend strip.
            const NeedleElement& n = *model.elements[i].needle_element();
            double low = 0, high = 0;
            for (std::uint32_t k = 0; k < n.scale_table_size; ++k) {
                const double v = n.scale_table[k].value;
                if (k == 0 || v < low) low = v;
                if (k == 0 || v > high) high = v;
            }
            send(needle_line(i, model.elements[i].name, low, high, model.elements[i].header->resource_id, n.source_var.token));
        }
        if (job.checks) {
            // What check finds before the run: the warnings first, then the module's report.
            std::string text;
            try {
                warnings = consistency_warnings(*session, job.mark_tolerance);
                if (job.strict && !warnings.empty()) fail(module, Outcome::refusal(warnings.front()));
                if (job.json) check_json = check_module_json(*session, file_name(module));
                else text = module_report(*session, file_name(module));
            } catch (const ModuleError& e) {
                fail(module, Outcome::refusal(e.what()));
            }
            for (const std::string& w : warnings) send(warning_line(w));
            if (!job.json && !job.quiet && !text.empty()) send(out_line(text));
        }
        send(ready_line(width, height, model.gauge_name));
    };
    // A checking job's report of the lifecycle run, and its verdict for once the module is unloaded.
    auto send_check_report = [&] {
        const std::vector<std::int32_t> read = tokens_read(*session);
        if (job.json) {
            add_lifecycle_json(check_json, *session, read, warnings);
            send(verdict_line(std::string(check_json_head) + json_text(check_json) + check_json_tail));
            return;
        }
        if (job.quiet) return;
        std::string list;
        for (std::int32_t t : read) list += (list.empty() ? "" : ", ") + std::to_string(t);
        send(out_line(lifecycle_report(*session) + "tokens read: " + (read.empty() ? "none" : list) + "\n"));
        send(verdict_line(escape_text(session->model().gauge_name) + ": OK\n"));
    };

    // One update, generate and draw; the seconds they took.
    auto timed_update = [&] {
        const double start = now_seconds();
        if (Outcome r = session->step(plan.phase); !r.succeeded()) fail(module, r);
        return now_seconds() - start;
    };

    std::string line;
    while (receive(line)) {
        const EngineCommand command = read_engine_command(line);
        const bool running = started && !finished;
        if (command.kind == EngineCommand::Kind::open) {
            open();
        } else if (command.kind == EngineCommand::Kind::set) {
            if (!opened) out_of_order(line);
            if (running) session->set_variable(command.token, command.value);
            else plan.initial.push_back({command.token, command.value});
        } else if (command.kind == EngineCommand::Kind::start) {
            if (!opened || started) out_of_order(line);
            if (job.draws) drawer = std::make_unique<FrameDrawer>(session->host(), settings);
            if (Outcome r = session->start(plan); !r.succeeded()) fail(module, r);
            started = true;
            send_tokens(true);
            send_roles();
            send(started_line());
        } else if (command.kind == EngineCommand::Kind::step) {
            if (!running) out_of_order(line);
            const int u = session->updates();
            const double took = timed_update();
            if (drawer && !drawer->problem().empty()) fail(module, Outcome::refusal(drawer->problem()));
            send_tokens(false);
            send_roles();
            if (!drawer) {
                send_frame(u, RgbaImage{}, took);  // no frames drawn: the needles' values alone
                continue;
            }
            if (drawer->frames_drawn() > 0) last_placed = drawer->placed();
            send_frame(u, drawer->frame(), took);
        } else if (command.kind == EngineCommand::Kind::frame) {
            if (!running || !drawer) out_of_order(line);
            RgbaImage frame;
            if (drawer->frames_drawn() > 0) frame = drawer->frame();
            else redraw(frame);  // drawn before the sampling changed
            send_frame(session->updates() - 1, frame, 0);
        } else if (command.kind == EngineCommand::Kind::sampling) {
            if (!running || !drawer) out_of_order(line);
            settings.sampling = command.sampling;
            // The last frame again with the new sampling, from the elements its draw call placed;
            // later frames through a drawer with the new settings. Every request is answered: with
            // no frame drawn yet, the answer is a frame line without a frame.
            frames_drawn += drawer->frames_drawn();
            drawer.reset();
            drawer = std::make_unique<FrameDrawer>(session->host(), settings);
            RgbaImage frame;
            redraw(frame);
            send_frame(session->updates() - 1, frame, 0);
        } else if (command.kind == EngineCommand::Kind::calibration) {
            if (!running || !drawer) out_of_order(line);
            calibration_on = command.on;
            if (calibration_on && !calibration.prepared()) {
                const GuardHostWork work;  // the dial's marks measured, once
                calibration.prepare(*session, settings.width > 0 ? draw_scale(settings, dial_width) : settings.scale);
            }
            // Answered as a sampling command is: the last frame again, or a frame line without one.
            RgbaImage frame;
            redraw(frame);
            send_frame(session->updates() - 1, frame, 0);
        } else if (command.kind == EngineCommand::Kind::finish) {
            if (!running) out_of_order(line);
            finish(command.on);
            send(finished_line());
        } else if (command.kind == EngineCommand::Kind::report) {
            if (!opened) out_of_order(line);
            if (job.checks) send_check_report();
            send(report_line(session->updates(), frames_drawn + (drawer ? drawer->frames_drawn() : 0)));
            // Written before the module is unloaded: the report stands if the unload ends the run.
            flush_replies();
        } else if (command.kind == EngineCommand::Kind::quit) {
            break;
        } else {
            out_of_order(line);
        }
    }
    // Quit (or the parent went away): the lifecycle ends in order.
    if (started && !finished) finish(false);
    drawer.reset();
    if (opened)
        if (Outcome r = session->close(); !r.succeeded()) fail(module, r);
    send(bye_line());
    flush_replies();
    return 0;
}

}  // namespace panelhost
