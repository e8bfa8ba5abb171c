// gauge_job.h - what a command on a panel asks of one gauge's child: a typed job (the options of
// one command on one module), written into a file the child reads instead of a command line.
//
//   Options job = gauge_job(o, module, "render");   // the run's settings for that one module
//   job.draw.settings.width = 240;                  // what the panel settles, set as data
//   CapturedRun run = run_gauge_job(job);           // the child's exit code, stdout and stderr
//
//   // in main, in every child: the job, where a user's command line would be parsed
//   if (std::optional<Options> job = read_given_job()) ...
//
// The child is a panelhost like any other (it supervises its own child, which reads the same
// job); the job's file is named by the environment variable below while the child runs, and
// removed when it has ended. Its command line is only the command and the module, so that a
// list of processes tells which gauge each child runs. A child asked by a job never parses a command line, so none of its
// messages can name an option: the parent's own checks of the user's command line were made
// before the job was written. A job that cannot be read is an internal error of the child.
#pragma once

#include <optional>
#include <string>

#include "app/cli/each_module.h"
#include "app/cli/options.h"

namespace panelhost {

inline constexpr const char* gauge_job_variable = "PANELHOST_GAUGE_JOB";

// The options of `o` for `command` on `module` alone: its run (variables, script, updates,
// arguments, limits) and its drawing; what only the parent does (--json, progress, output
// files, the panel's own sizes) is left at its default for the caller to set.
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

// Runs a child panelhost on the job; as run_panelhost_captured (code -1: it could not start),
// or with `stdout_through` its standard output this process's own (run.out stays empty).
CapturedRun run_gauge_job(const Options& job, bool stdout_through = false);

// In a child asked by a job: its options. Throws std::runtime_error when the file cannot be
// read or holds no job.
std::optional<Options> read_given_job();

// The job as text and back (what run_gauge_job writes and read_given_job reads).
std::string job_text(const Options& job);
Options job_from_text(const std::string& text);

}  // namespace panelhost
