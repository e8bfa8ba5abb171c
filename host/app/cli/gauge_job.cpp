// gauge_job.cpp - a gauge's job, written for its child and read there (see gauge_job.h).
#include "app/cli/gauge_job.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/cli/option_table.h"
#include "base/output_file.h"
#include "base/text.h"
#include "base/wide.h"
#include "child/child_process.h"
#include "child/supervise.h"

namespace panelhost {

namespace {

using Json = nlohmann::ordered_json;

// Doubles as their shortest text: nan and the infinities have no JSON number.
Json number(double v) { return format_double(v); }

// The value must be a JSON string, as number() wrote it; a bare JSON number is refused like text
// that does not parse. The runtime_error is no nlohmann exception, so it passes job_from_text's
// catch with its own message.
double number_of(const Json& j)
{
    double v = 0;
    if (!j.is_string() || !parse_double(j.get<std::string>(), v)) throw std::runtime_error("a number of the job is no number");
    return v;
}

// settings_of reads these keys back by name, so the two change together. Sampling travels as one
// bool: whatever is not nearest comes back as smooth.
Json settings_json(const DrawSettings& s)
{
    return {{"transparent", s.ground.transparent},
            {"rgb", {s.ground.rgb.r, s.ground.rgb.g, s.ground.rgb.b}},
            {"nearest", s.sampling == RenderSampling::nearest},
            {"scale", s.scale},
            {"width", s.width}};
}

DrawSettings settings_of(const Json& j)
{
    DrawSettings s;
    s.ground.transparent = j.at("transparent").get<bool>();
    s.ground.rgb = {j.at("rgb").at(0).get<std::uint8_t>(), j.at("rgb").at(1).get<std::uint8_t>(), j.at("rgb").at(2).get<std::uint8_t>()};
    s.sampling = j.at("nearest").get<bool>() ? RenderSampling::nearest : RenderSampling::smooth;
    s.scale = j.at("scale").get<int>();
    s.width = j.at("width").get<int>();
    return s;
}

// Each row is an array read by position: [token, value] for a setting, [update, token, value,
// line] for a script row. plan_of must take them in the same order. after_update is not written,
// since a callback means nothing in another process.
Json plan_json(const RunPlan& p)
{
    Json initial = Json::array(), script = Json::array();
    for (const VariableSetting& v : p.initial) initial.push_back({v.token, number(v.value)});
    for (const ScriptRow& r : p.script) script.push_back({r.update, r.token, number(r.value), r.line});
    return {{"install_argument", p.install_argument}, {"phase", p.phase}, {"updates", p.updates}, {"initial", initial},
            {"script", script}};
}

// at() throws on an absent key or element, and job_from_text turns that into its "incomplete"
// error, so a shortened plan is not filled up with defaults.
RunPlan plan_of(const Json& j)
{
    RunPlan p;
    p.install_argument = j.at("install_argument").get<std::uint32_t>();
    p.phase = j.at("phase").get<std::uint32_t>();
    p.updates = j.at("updates").get<int>();
    for (const Json& v : j.at("initial")) p.initial.push_back({v.at(0).get<std::int32_t>(), number_of(v.at(1))});
    for (const Json& r : j.at("script"))
        p.script.push_back({r.at(0).get<int>(), r.at(1).get<std::int32_t>(), number_of(r.at(2)), r.at(3).get<int>()});
    return p;
}

}  // namespace

GaugeJobFile::GaugeJobFile(const Options& job)
{
    // The text is made before the file: if job_text throws, no temporary file is left behind, as
    // the destructor does not run for an object whose constructor threw.
    const std::string text = job_text(job);
    wchar_t dir[MAX_PATH + 1] = {}, name[MAX_PATH + 1] = {};
    // With 0 as its number GetTempFileNameW picks a unique name and creates the file empty, so
    // from here on the file exists and has to be deleted on failure.
    if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, L"phj", 0, name)) return;
    path_ = to_utf8(name);
    // A result that is not empty means the write failed. The file is then deleted and path_
    // cleared, so that path() never names half a job.
    if (!write_whole_file(path_, text.data(), text.size()).empty()) {
        DeleteFileW(name);
        path_.clear();
    }
}

// The object must outlive the child's reading of the file.
GaugeJobFile::~GaugeJobFile()
{
    if (!path_.empty()) DeleteFileW(to_wide(path_).c_str());
}

// Starts from default options and copies field by field, so a new option reaches the child only
// when it is added here, in job_text and in job_from_text.
Options gauge_job(const Options& o, const std::string& module, const std::string& command)
{
    Options job;
    job.command = command;
    job.row = find_command(command);
    job.modules = {module};
    // The script's rows travel inside the plan; the script's path is not copied, and the child has
    // no need to open that file.
    job.plan = o.plan;
    job.plan.after_update = nullptr;
    job.updates_given = o.updates_given;
    job.draw = o.draw;
    // o.draw was copied whole, so the parent's output has to be taken out again here.
    job.draw.out.clear();
    job.draw.animate = false;
    job.varied_given = o.varied_given;
    job.timeout = o.timeout;
    job.baseline = o.baseline;
    job.calls = o.calls;
    job.strict = o.strict;
    job.allow_unread = true;  // the parent refuses a token that no gauge reads
    job.mark_tolerance = o.mark_tolerance;
    job.range_given = o.range_given;
    job.range_token = o.range_token;
    job.range_min = o.range_min;
    job.range_max = o.range_max;
    job.quiet = o.quiet;
    return job;
}

// What can be derived is not written: row, view, draw.module and draw.plan are set again by
// job_from_text. Doubles go through number(), so that nan and inf survive the trip.
std::string job_text(const Options& o)
{
    const DrawRequest& d = o.draw;
    Json settings = Json::array();
    for (const GivenSetting& g : o.settings) settings.push_back({g.token, g.text});
    Json values = Json::array();
    for (double v : d.values) values.push_back(number(v));
    const Json job = {
        {"format", "panelhost-gauge-job"},
        {"command", o.command},
        {"modules", o.modules},
        {"plan", plan_json(o.plan)},
        {"updates_given", o.updates_given},
        {"draw",
         {{"settings", settings_json(d.settings)}, {"out", d.out}, {"animate", d.animate},
          {"rate", number(d.rate)}, {"token", d.token}, {"values", values}, {"labels", d.labels}}},
        {"varied_given", o.varied_given},
        {"settings", settings},
        {"script", o.script},
        {"timeout", number(o.timeout)},
        {"baseline", o.baseline},
        {"calls", o.calls},
        {"json", o.json},
        {"quiet", o.quiet},
        {"figures_file", o.figures_file},
        {"strict", o.strict},
        {"allow_unread", o.allow_unread},
        {"mark_tolerance", number(o.mark_tolerance)},
        {"range", {{"given", o.range_given}, {"token", o.range_token}, {"min", number(o.range_min)}, {"max", number(o.range_max)}}},
    };
    // dump() throws on a string that is not valid UTF-8, so paths and labels must be UTF-8 by now.
    return job.dump();
}

Options job_from_text(const std::string& text)
{
    // With exceptions off a syntax error gives a discarded value, so broken text and a foreign
    // document end in the same message. is_object() is asked before value(), which throws on
    // anything else.
    const Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.value("format", "") != "panelhost-gauge-job")
        throw std::runtime_error("the gauge job is no job document");
    Options o;
    try {
        o.command = j.at("command").get<std::string>();
        o.modules = j.at("modules").get<std::vector<std::string>>();
        o.plan = plan_of(j.at("plan"));
        o.updates_given = j.at("updates_given").get<bool>();
        const Json& d = j.at("draw");
        o.draw.settings = settings_of(d.at("settings"));
        o.draw.out = d.at("out").get<std::string>();
        o.draw.animate = d.at("animate").get<bool>();
        o.draw.rate = number_of(d.at("rate"));
        o.draw.token = d.at("token").get<std::int32_t>();
        for (const Json& v : d.at("values")) o.draw.values.push_back(number_of(v));
        o.draw.labels = d.at("labels").get<std::vector<std::string>>();
        o.varied_given = j.at("varied_given").get<bool>();
        for (const Json& g : j.at("settings")) o.settings.push_back({g.at(0).get<std::int32_t>(), g.at(1).get<std::string>()});
        o.script = j.at("script").get<std::string>();
        o.timeout = number_of(j.at("timeout"));
        o.baseline = j.at("baseline").get<std::string>();
        o.calls = j.at("calls").get<long long>();
        o.json = j.at("json").get<bool>();
        o.quiet = j.at("quiet").get<bool>();
        o.figures_file = j.at("figures_file").get<std::string>();
        o.strict = j.at("strict").get<bool>();
        o.allow_unread = j.at("allow_unread").get<bool>();
        o.mark_tolerance = number_of(j.at("mark_tolerance"));
        const Json& r = j.at("range");
        o.range_given = r.at("given").get<bool>();
        o.range_token = r.at("token").get<std::int32_t>();
        o.range_min = number_of(r.at("min"));
        o.range_max = number_of(r.at("max"));
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("the gauge job is incomplete: ") + e.what());
    }
    // The row is a pointer into this process's own command table, so it is looked up by name and
    // not carried in the job.
    o.row = find_command(o.command);
    if (!o.row) throw std::runtime_error("the gauge job names no command of panelhost's");
    // The check comes before modules[0] is used below.
    if (o.modules.empty() || std::find(o.modules.begin(), o.modules.end(), "") != o.modules.end())
        throw std::runtime_error("the gauge job names no module, or one without a name");
    o.draw.module = o.modules[0];
    o.draw.plan = o.plan;
    if (o.row->flags & own_window) {  // an engine of a panel's window
        o.view.module = o.module();
        o.view.initial = o.plan.initial;
        o.view.draw = o.draw.settings;
        o.view.timeout = o.timeout;
        o.view.install_argument = o.plan.install_argument;
        o.view.phase = o.plan.phase;
    }
    return o;
}

namespace {

// A temporary file a child's standard output goes to, removed when closed.
struct OutputFile {
    // Stays INVALID_HANDLE_VALUE when any step of the constructor fails; run_gauge_job tests for
    // that.
    HANDLE handle = INVALID_HANDLE_VALUE;
    OutputFile()
    {
        wchar_t dir[MAX_PATH + 1] = {}, name[MAX_PATH + 1] = {};
        // The handle must be inheritable, because the child gets it as its standard output.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (GetTempPathW(MAX_PATH, dir) && GetTempFileNameW(dir, L"phm", 0, name))
            handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    }
    ~OutputFile()
    {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    // A copy would close the same handle twice.
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    std::string text() const
    {
        std::string s;
        // The child's inherited handle shares this one's file position, which stands after the
        // child's last write; without the rewind nothing would be read. Call it once the child has
        // ended.
        SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) s.append(buffer, got);
        return s;
    }
};

}  // namespace

CapturedRun run_gauge_job(const Options& job, bool stdout_through)
{
    // Lives until the function returns, so the file is still there for as long as the child runs.
    const GaugeJobFile file(job);
    std::optional<OutputFile> out;
    // The output file is made only when the job file was written and the output is to be captured;
    // with stdout_through `out` stays empty.
    if (file.path().empty() || (!stdout_through && out.emplace().handle == INVALID_HANDLE_VALUE))
        return CapturedRun{3, "", "panelhost: " + escape_text(job.module()) + ": cannot create a temporary file for the module's child process\n"};
    // The command line only names the job in a list of processes: the child reads the job.
    SupervisedStart start{ChildProcess::command_line({job.command, job.module()}),
                          stdout_through ? GetStdHandle(STD_OUTPUT_HANDLE) : out->handle,
                          {{to_wide(gauge_job_variable), to_wide(file.path())}}};
    CapturedRun run;
    run.code = supervise_child_run(job.module(), job.timeout, start, run.err);
    // Read only after supervise_child_run has returned, when the output is complete.
    if (out) run.out = out->text();
    return run;
}

std::optional<Options> read_given_job()
{
    // Without a buffer the call gives the size with the terminating null, and 0 when the variable
    // is not set: this process was then not asked by a job.
    const DWORD size = GetEnvironmentVariableW(to_wide(gauge_job_variable).c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring path(size, L'\0');
    // The second call gives the length without the null, so resize cuts it off: for a path of 20
    // characters the first call gives 21, the second 20.
    path.resize(GetEnvironmentVariableW(to_wide(gauge_job_variable).c_str(), path.data(), size));
    std::FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) throw std::runtime_error("cannot read the gauge job " + to_utf8(path));
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, got);
    std::fclose(f);
    return job_from_text(text);
}

}  // namespace panelhost
