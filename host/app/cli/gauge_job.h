// gauge_job.h - what the panelhost the user started asks of a child: a typed job (the options of
// one command on its module or modules), written into a file the child reads instead of a
// command line. A module's run, each module of a check, each gauge of a panel: every one is a
// job.
//
//   Options job = gauge_job(o, module, "render");   // the run's settings for that one module
//   job.draw.settings.width = 240;                  // what the panel settles, set as data
//   CapturedRun run = run_gauge_job(job);           // the child's exit code, stdout and stderr
//
//   // in main, in every child: the job, where a user's command line would be parsed
//   if (std::optional<Options> job = read_given_job()) ...
//
// The child is supervised (child/supervise.h): it loads the module and runs the command's
// handler; the job's file is named by the environment variable below, set for that child alone,
// and removed when it has ended. Its command line is only the command and the module, so that a
// list of processes tells which gauge each child runs. A child asked by a job never parses a
// command line, so none of its messages can name an option: the parent's own checks of the
// user's command line were made before the job was written. A job that cannot be read is an internal error of the child.
#pragma once

#include <optional>
#include <string>

#include "app/cli/options.h"

namespace panelhost {

inline constexpr const char* gauge_job_variable = "PANELHOST_GAUGE_JOB";

// The options of `o` for `command` on `module` alone: its run (variables, script, updates,
// arguments, limits) and its drawing; what only the parent does (--json, progress, output
// files, the panel's own sizes, bench's comparison) is left at its default for the caller to set.
Options gauge_job(const Options& o, const std::string& module, const std::string& command);

// The job written into a file of its own under the temporary folder, removed with the object;
// path() is "" if it could not be written. For a child started elsewhere (a view's engine), with
// gauge_job_variable set to path() in its environment.
class GaugeJobFile {
public:
    explicit GaugeJobFile(const Options& job);
    ~GaugeJobFile();
    GaugeJobFile(const GaugeJobFile&) = delete;
    GaugeJobFile& operator=(const GaugeJobFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// What a child asked by a job did: its exit code, what it wrote on stdout and what on stderr
// (with the supervisor's line for a child that ended abnormally, child/supervise.h, or one of
// run_gauge_job's own, exit 3 as the supervisor's, when the job's files cannot be made: no
// child then).
struct CapturedRun {
    int code = 1;
    std::string out, err;
};

// Runs the job in a supervised child panelhost and waits for it to end; with `stdout_through`
// its standard output is this process's own (run.out stays empty). Nothing is printed here.
CapturedRun run_gauge_job(const Options& job, bool stdout_through = false);

// In a child asked by a job: its options. Throws std::runtime_error when the file cannot be
// read or holds no job.
std::optional<Options> read_given_job();

// The job as text and back (what run_gauge_job writes and read_given_job reads).
std::string job_text(const Options& job);
Options job_from_text(const std::string& text);

}  // namespace panelhost
