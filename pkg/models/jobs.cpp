#include "pkg/models/jobs.h"

#include <unordered_set>

#include "pkg/models/deffile.h"
#include "vesk/jsonx/writer.h"
#include "vesk/strutil/strutil.h"
#include "vesk/text/gofmt.h"
#include "vesk/timex/time.h"

namespace pkg::models {

using vesk::Result;
using vesk::errorx::Errorf;
using vesk::strutil::IsAlphanumeric;
using vesk::xmlread::Element;

namespace {

struct RawJob {
  std::string_view name, label, fn, every, at, day, weekdays, missed, enabled;
};

Result<Job> parseJob(Element el, size_t i) {
  Job job;
  RawJob raw;
  VOK_CHECK(deffile::ForEachAttr(el, [&](std::string_view key, std::string_view value) -> Result<void> {
    if (key == "name") {
      raw.name = value;
    } else if (key == "label") {
      raw.label = value;
    } else if (key == "fn") {
      raw.fn = value;
    } else if (key == "every") {
      raw.every = value;
    } else if (key == "at") {
      raw.at = value;
    } else if (key == "day") {
      raw.day = value;
    } else if (key == "weekdays") {
      raw.weekdays = value;
    } else if (key == "missed") {
      raw.missed = value;
    } else if (key == "enabled") {
      raw.enabled = value;
    } else if (key == "timeout") {
      auto d = vesk::timex::ParseDuration(value);
      if (!d) return std::unexpected(Errorf("job[%d]: timeout %q is not a duration (\"2m\", \"90s\")", i, value));
      if (d->count() <= 0) {
        return std::unexpected(Errorf("job[%d]: timeout must be positive, got %s", i, vesk::timex::FormatDuration(*d)));
      }
      if (*d > kJobLease) {
        return std::unexpected(Errorf(
            "job[%d]: timeout %s is over the %s lease a run holds: a job that takes longer keeps its lease by "
            "checkpointing (Cron.checkpoint), it does not ask for more",
            i, vesk::timex::FormatDuration(*d), vesk::timex::FormatDuration(kJobLease)));
      }
      job.Timeout = *d;
    } else {
      return std::unexpected(Errorf("job[%d]: unknown attribute %q", i, key));
    }
    return {};
  }));
  if (raw.name.empty()) return std::unexpected(Errorf("job[%d]: name is required", i));
  if (!IsAlphanumeric(raw.name)) return std::unexpected(Errorf("job %q: name must be alphanumeric", raw.name));
  job.Name = raw.name;
  job.Label = raw.label;
  job.Fn = raw.fn.empty() ? raw.name : raw.fn;
  if (!IsAlphanumeric(job.Fn)) return std::unexpected(Errorf("job %q: fn must be alphanumeric", raw.name));
  auto s = pkg::schedule::FromParts(raw.every, raw.at, raw.day, raw.weekdays);
  if (!s) return std::unexpected(Errorf("job %q: %v", raw.name, s.error()));
  job.Schedule = *s;
  job.ScheduleText = s->String();
  if (!raw.missed.empty() && raw.missed != "run" && raw.missed != "skip") {
    return std::unexpected(Errorf("job %q: unknown missed policy %q (want run or skip)", raw.name, raw.missed));
  }
  job.Missed = raw.missed;
  // Only these four words: a generic bool reader would take T or TRUE.
  if (raw.enabled == "false" || raw.enabled == "0") {
    job.Enabled = false;
  } else if (!raw.enabled.empty() && raw.enabled != "true" && raw.enabled != "1") {
    return std::unexpected(Errorf("job %q: invalid enabled %q", raw.name, raw.enabled));
  }
  return job;
}

}  // namespace

Result<Jobs> ParseJobsXML(const vesk::xmlread::Document& doc) {
  Element root = VOK_TRY(deffile::Root(doc, "jobs"));
  Jobs out;
  out.XMLName = root.Local();
  std::unordered_set<std::string> seen;
  size_t i = 0;
  for (Element el : root.Children()) {
    if (el.Local() != "job") continue;
    Job job = VOK_TRY(parseJob(el, i++));
    if (!seen.insert(job.Name).second) {
      return std::unexpected(Errorf("jobs: duplicate job %q", job.Name));
    }
    out.Jobs.push_back(std::move(job));
  }
  return out;
}

Result<Jobs> ParseJobsXML(std::string_view data) { return ParseJobsXML(*vesk::xmlread::Read(data)); }

std::string MarshalJSON(const Jobs& jobs) {
  vesk::jsonx::Writer w;
  w.BeginObject().Key("jobs").BeginArray();
  for (const Job& j : jobs.Jobs) {
    w.BeginObject().Key("name").String(j.Name);
    if (!j.Label.empty()) w.Key("label").String(j.Label);
    w.Key("fn").String(j.Fn).Key("schedule").String(j.ScheduleText);
    if (!j.Missed.empty()) w.Key("missed").String(j.Missed);
    w.Key("enabled").Bool(j.Enabled);
    if (j.Timeout.count() != 0) w.Key("timeout").Int(j.Timeout.count());
    w.EndObject();
  }
  w.EndArray().EndObject();
  return w.Finish().value_or(std::string());
}

}  // namespace pkg::models
