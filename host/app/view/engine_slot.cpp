// engine_slot.cpp - one gauge of the view window and its engine child (engine_slot.h).
#include "app/view/engine_slot.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "app/engine/engine_protocol.h"
#include "base/text.h"

namespace panelhost::view {

// Both commands go out without waiting for an answer; await_ready() takes the replies.
bool EngineSlot::start()
{
    const std::string problem = client.start(gauge.module, gauge.arguments, gauge.environment);
    if (problem.empty()) {
        // Loaded and checked, then started: answered by its ready line, then its started line.
        client.send(open_command());
        client.send(start_command());
        return true;
    }
    stop(1, "panelhost: " + escape_text(gauge.module) + ": " + problem);
    return false;
}

// Returns once both the ready and the started line were taken, or the slot stopped. Lines queued
// after those are left for the window.
bool EngineSlot::await_ready()
{
    while (!stopped && !(ready && started)) {
        std::string line;
        while (!stopped && !(ready && started) && client.next_line(line)) take(line);
        if (stopped || (ready && started)) break;
        // ended() holds only when the queue is empty, so the child's last lines are taken before
        // its end is judged.
        if (client.ended()) {
            ended();
            break;
        }
        // A new line wakes this at once; the 100 ms limit makes the loop look again even without a
        // signal.
        WaitForSingleObject(client.line_event(), 100);
    }
    return !stopped;
}

// Updates the slot from one line and says what the window must show again. Ready, needle and
// started lines return none, since await_ready() reads their effect from the fields.
EngineSlot::Change EngineSlot::take(const std::string& line)
{
    if (stopped) return Change::none;
    // The parser is given the number of needles announced so far, the same count the frame case
    // uses to index l.needles.
    const EngineLine l = read_engine_line(line, needles.size());
    switch (l.kind) {
    case EngineLine::Kind::bad:
        stop(1, "panelhost: " + escape_text(gauge.module) + ": the module's child process sent " + l.problem);
        return Change::stopped;
    case EngineLine::Kind::ready:
        ready = true;
        name = escape_text(l.name);  // shown, and a file name's part
        width = l.width;
        height = l.height;
        return Change::none;
    case EngineLine::Kind::needle: {
        Needle n{l.index, l.name};
        n.min = l.min;
        n.max = l.max;
        needles.push_back(n);
        return Change::none;
    }
    case EngineLine::Kind::role:
        // A later role line for the same token replaces the earlier one.
        roles[l.token] = {l.moves_needle, l.text};
        return Change::role;
    case EngineLine::Kind::tokens:
        tokens = l.tokens;
        return Change::tokens;
    case EngineLine::Kind::frame:
        outstanding = false;
        // Updates count from 0, so a frame of update 4 means 5 updates shown.
        updates_shown = l.update + 1;
        last_update = l.update;
        engine_seconds = static_cast<double>(l.microseconds) / 1e6;
        for (std::size_t i = 0; i < needles.size(); ++i) {
            needles[i].value = l.needles[i].value;
            needles[i].angle = l.needles[i].angle;
        }
        // The pixels are taken from the mapping, not from the line; a frame that cannot be taken
        // stops the slot.
        if (std::string problem; !frames.take(l, frame, problem)) {
            stop(1, "panelhost: " + escape_text(gauge.module) + ": " + problem);
            return Change::stopped;
        }
        if (straight_wanted) {
            straight.width = frame.width;
            straight.height = frame.height;
            straight.pixels = render_to_straight(frame);
        }
        return Change::frame;
    case EngineLine::Kind::started:
        started = true;
        return Change::none;
    case EngineLine::Kind::trace:
    case EngineLine::Kind::finished:
    case EngineLine::Kind::report:
    case EngineLine::Kind::bye:
    case EngineLine::Kind::warning:  // a checking job's only
    case EngineLine::Kind::out:
    case EngineLine::Kind::verdict:
        return Change::none;
    }
    return Change::none;
}

// For a child that ended unasked, so finish() is called without quit. The child's own message is
// preferred to the general line.
void EngineSlot::ended()
{
    const EngineEnd end = client.finish();
    std::string line = end.message;
    if (line.empty())
        line = "panelhost: " + escape_text(gauge.module) + ": the module's child process ended" +
               (end.exit_code ? " with exit code " + std::to_string(end.exit_code) : std::string());
    // Ending unasked counts as a failure even with exit code 0, which becomes 1 here; a code of 5
    // stays 5.
    stop(end.exit_code ? end.exit_code : 1, line);
}

// Only records the state and does not end the child. Clearing outstanding keeps the slot from
// appearing to await a frame that take() would now ignore.
void EngineSlot::stop(int code, const std::string& line)
{
    stopped = true;
    outstanding = false;
    exit_code = code;
    failure = line;
}

// The binary search relies on tokens being in ascending order.
bool EngineSlot::reads(std::int32_t token) const { return std::binary_search(tokens.begin(), tokens.end(), token); }

void EngineSlot::step()
{
    outstanding = true;
    ++steps_sent;
    client.send(step_command());
}

// steps_sent is also the number of the next update: after three steps (updates 0 to 2) a value is
// recorded for update 3. Call it before the step() it is meant for.
void EngineSlot::set(std::int32_t token, double value)
{
    client.send(set_command(token, value));
    moves.push_back(Move{steps_sent, token, value});
}

// Awaits a frame like step(), but steps_sent stays, as no update is asked for.
void EngineSlot::redraw(const std::string& command)
{
    client.send(command);
    outstanding = true;  // the engine answers a sampling or overlay command with a frame line
}

// A child that quits with code 0 leaves stopped false; live() still turns false because finish()
// cleared the client's alive flag.
void EngineSlot::close()
{
    if (stopped || !client.alive()) return;
    const EngineEnd end = client.finish(true);
    if (end.exit_code != 0) stop(end.exit_code, end.message);
}

// With steps_sent at 5 it names update 4 and lists the moves recorded for 4. Values set since then
// carry update 5 and are left out, as no step has used them yet.
std::string EngineSlot::fault_context() const
{
    if (steps_sent == 0) return "before the first update";
    const int update = steps_sent - 1;
    std::string given;
    for (const Move& m : moves)
        if (m.update == update) given += (given.empty() ? "" : ", ") + std::to_string(m.token) + "=" + format_double(m.value);
    return "at update " + std::to_string(update) + (given.empty() ? ", no value changed just before it" : ", just after " + given);
}

}  // namespace panelhost::view
