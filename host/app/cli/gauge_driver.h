// gauge_driver.h - a gauge driven in its child by the panelhost the user started, message by
// message (app/engine/engine_protocol.h): the parent sends the variables and the steps, and takes
// each frame out of the child's mapping. The child is started once, asked by a job (its module,
// drawing, limits; app/cli/gauge_job.h), supervised as every child is (child/supervise.h).
//
//   GaugeDriver gauge(gauge_job(o, module, "render"));
//   if (!gauge.open() || !gauge.start()) return gauge.end();   // the child's line and exit code
//   gauge.set(206, 8192);
//   if (!gauge.step()) ...;  use(gauge.frame());                 // premultiplied, as drawn
//   if (!gauge.finish(true)) ...;
//   CapturedRun run = gauge.end();                               // quit; its exit code and lines
//
// A call returns false once the child has ended (a module's fault or refusal ends it with its one
// line and check's exit code, as the module's own run ends) or has broken the protocol (a line
// that is no message, a frame larger than its mapping): end() then gives the child's line and
// code, or the driver's own line, exit 1. A child that broke the protocol is sent nothing more;
// it ends when its messages do, and its own failure, if it had one, is told instead (a child
// asked ahead that faulted takes its frames' sections with it). Nothing is printed here.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/gauge_job.h"
#include "app/cli/options.h"
#include "app/engine/engine_protocol.h"
#include "app/engine/frame_mapping.h"
#include "render/render.h"

namespace panelhost {

class GaugeDriver {
public:
    explicit GaugeDriver(Options job);
    ~GaugeDriver();
    GaugeDriver(const GaugeDriver&) = delete;
    GaugeDriver& operator=(const GaugeDriver&) = delete;

    // Starts the child and has it load and check the module.
    bool open();
    // A variable's value: before start, into the store before module_init; after, from the next update.
    void set(std::int32_t token, double value);
    bool start();
    // One update; frame() and readings() are its frame and its needles' values.
    bool step();
    // The same in two halves, so that a parent can ask updates ahead (at most
    // engine_frame_sections, app/engine/engine_protocol.h) while it works on a frame: each frame
    // is copied out of the child's mapping when it is taken, in the order asked.
    void send_step();
    // `copy`: the frame is wanted (else only its line is read, frame() left as it was).
    bool take_frame(bool copy = true);
    // How many updates may be asked ahead of the frame taken: the engine's sections for a job
    // that draws, more for one whose frame lines carry the needles' values alone.
    int ahead() const;
    // Writes the messages sent since the last write (asked ahead, they wait for it).
    void flush();
    // kill, module_deinit and the leftovers check; `drawn`: a run that drew no frame is refused.
    bool finish(bool drawn);
    // check's lifecycle once open: start, one update, finish, report (the lifecycle's report and
    // the verdict come with it) and quit, written together, so that the child runs them without
    // waiting on this process in between, as check's own run does (a thread the module leaves
    // running finds the module as that run leaves it). The child has ended once this returns.
    bool check_lifecycle();
    // Quits the child (when it still runs) and waits for its end: its exit code and its error
    // output, to pass on (warnings too); on a breach of the protocol, exit 1 and the driver's line.
    CapturedRun end();

    const std::string& module() const { return job_.module(); }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<std::string>& needle_names() const { return needle_names_; }
    // Each needle's bitmap id and source variable's token, in needle order; the gauge's name.
    const std::vector<std::uint32_t>& needle_resources() const { return needle_resources_; }
    const std::vector<std::int32_t>& needle_sources() const { return needle_sources_; }
    const std::string& gauge_name() const { return gauge_name_; }
    // Given each trace line as it comes (a tracing job's child).
    std::function<void(const std::string&)> on_trace;
    // A checking job's child (check's): given each text for the standard output as it comes; its
    // warnings and its verdict (printed once it has ended in order; "" for none).
    std::function<void(const std::string&)> on_out;
    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::string& verdict() const { return verdict_; }
    // The last frame line's frame (empty for a frame line without one) and needle values.
    const RgbaImage& frame() const { return frame_; }
    const std::vector<NeedleReading>& readings() const { return readings_; }

private:
    bool launch();
    // Messages are written together: those sent since the last write go with the next request.
    void send(const std::string& line);
    // Reads the child's lines up to one of kind `last`; false once it has ended or broken the protocol.
    bool answer(EngineLine::Kind last, bool copy = true);
    bool next_line(std::string& line);
    void breach(const std::string& problem);

    Options job_;
    std::unique_ptr<GaugeJobFile> job_file_;
    HANDLE commands_ = nullptr, replies_ = nullptr;
    std::thread supervisor_;
    std::atomic<bool> awaited_{false};
    int code_ = 0;
    std::string errors_;
    bool running_ = false;  // the child was started and has not been waited for
    bool gone_ = false;     // its replies ended, or it broke the protocol
    std::string problem_;   // the driver's own line, on a breach
    std::string buffer_;    // replies read, not yet taken
    std::string outgoing_;  // messages sent, not yet written
    FrameMapping mapping_;
    int width_ = 0, height_ = 0;
    std::vector<std::string> needle_names_;
    std::vector<std::uint32_t> needle_resources_;
    std::vector<std::int32_t> needle_sources_;
    std::string gauge_name_;
    RgbaImage frame_;
    std::vector<NeedleReading> readings_;
    std::vector<std::string> warnings_;
    std::string verdict_;
};

// check's job run through its child's engine: open, start, one update, finish, report, quit.
// What the child found comes back as the child printed it before: its exit code, its standard
// output (with `stdout_through`, this process's own, printed as it comes; `out` stays empty),
// and its error output (its warnings first).
CapturedRun check_through_engine(const Options& job, bool stdout_through = false);

}  // namespace panelhost
