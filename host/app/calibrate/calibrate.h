// calibrate.h - calibration's measuring: each needle's scale table against its dial, the token
// that moves it swept over its range, and the overlay and plots of it written into a folder.
//
//   Calibration c(request);
//   if (Outcome o = c.open(); !o.succeeded()) fail(c.failed_file(), o);      // as check opens it
//   for (const std::string& w : c.warnings()) ...                            // check's warnings
//   if (Outcome o = c.measure(); !o.succeeded()) ...                         // runs and sweeps
//   for (std::size_t i = 0; i < c.needles().size(); ++i)
//       if (Outcome o = c.write_files(i); !o.succeeded()) ...                // into request.out_dir
//
// Every step returns an Outcome, and on failure failed_file() is the file it names (the module,
// the folder or the file that could not be written). An outcome with exit code 2 is the
// request's own fault (--range on a token the module never reads): a usage error. open() refuses
// whatever check refuses, with check's line; with `strict`, the first warning is a refusal. The
// module is loaded afresh for every run that measure() makes; it prints nothing.
//
// Per needle, write_files() writes
//   GAUGE_elemN_overlay.png  the dial with the needle ghosted at every scale point (render/calibration_overlay.h)
//   GAUGE_elemN_angle.svg    value -> angle as the host interpolates the table, its points, the
//                            clamping beyond both ends and any wrap
//   GAUGE_elemN_values.svg   token -> needle value through the module's own callback, each sample
//                            held for calibrate_hold_updates updates (past any delay line)
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/report/calibration.h"
#include "module/bitmaps.h"
#include "model/scale.h"
#include "render/calibration_overlay.h"
#include "run/session.h"

namespace panelhost {

constexpr int calibrate_hold_updates = 16;
constexpr int calibrate_samples = 321;  // fine enough for the vernier, which runs 0 to 99 every 10 % of engine speed

struct CalibrateRequest {
    std::string module;
    RunPlan plan;                      // --var, --updates, as for check (its script is not used)
    double mark_tolerance = default_mark_tolerance;
    bool strict = false;               // the first warning is a refusal
    bool allow_unread = false;         // --range may name a token the module never reads
    bool range_given = false;          // the token swept and its range; else the one that moves each needle
    std::int32_t range_token = 0;
    double range_min = 0, range_max = 20480;
    std::string out_dir = ".";
};

// One token swept over its range in one lifecycle: every needle's value after each sample.
struct CalibrationSweep {
    std::int32_t token = 0;
    double min = 0, max = 20480;
    std::vector<std::pair<double, std::vector<double>>> samples;  // token value, each needle's value
    bool steady = true;                                          // no needle still moving at a sample's end
};

// What was measured of one needle.
struct CalibratedNeedle {
    NeedleCalibration calibration;     // its points against the dial's marks
    ElementHeader header;              // its record as the module declared it
    Scale scale;
    const CalibrationSweep* sweep = nullptr;  // of the token that moves it
    std::vector<std::pair<double, double>> overlay_points;  // each point's place in the overlay picture
    std::string files_base;            // "DIR/GAUGE_elemN", which each file's name continues
    std::string overlay_file, angle_file, values_file;       // the files write_files() writes
};

class Calibration {
public:
    explicit Calibration(CalibrateRequest request);
    ~Calibration();
    // The overlays point at the bitmaps held here.
    Calibration(const Calibration&) = delete;
    Calibration& operator=(const Calibration&) = delete;

    // Loads the module as check does, then its warnings and each needle against its dial.
    Outcome open();
    const std::vector<std::string>& warnings() const { return warnings_; }

    // Runs the module once (the lifecycle check), learns the tokens it reads and the records the
    // rest needs, and unloads it; then which token moves each needle (--range's, else the first
    // the module reads that moves it), each of those tokens swept, and the request's folder made.
    Outcome measure();
    const std::string& gauge_name() const { return gauge_name_; }
    const std::vector<CalibratedNeedle>& needles() const { return needles_; }

    // Needle i's overlay picture and plots, into the request's folder (which measure() made).
    Outcome write_files(std::size_t i);

    const std::string& failed_file() const { return failed_file_; }

private:
    CalibrateRequest request_;
    std::unique_ptr<Session> session_;
    std::vector<std::string> warnings_;
    std::vector<NeedleCalibration> calibrations_;
    std::string gauge_name_;
    LoadedBitmap dial_;
    std::vector<LoadedBitmap> needle_bitmaps_;
    std::vector<CalibrationOverlay> overlays_;
    std::map<std::int32_t, CalibrationSweep> sweeps_;
    std::vector<CalibratedNeedle> needles_;
    LabelFont font_;
    std::string failed_file_;
};

}  // namespace panelhost
