// A module's jobs.xml: the scheduled jobs it declares, each with the function
// a run calls, its schedule, what happens to a missed slot, whether it starts
// enabled and how long one run may take.
//
// Thread-safety: ParseJobsXML is pure; a Jobs record is read-only once made.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/schedule/schedule.h"
#include "vesk/errorx/error.h"
#include "vesk/xmlread/reader.h"

namespace pkg::models {

struct Job {
  std::string Name;
  std::string Label;
  std::string Fn;  // defaults to Name
  pkg::schedule::Schedule Schedule;
  std::string ScheduleText;  // Schedule's canonical form
  std::string Missed;        // "", "run" or "skip"
  bool Enabled = true;
  std::chrono::nanoseconds Timeout{0};  // 0: the scheduler's default
};

struct Jobs {
  std::string XMLName;
  std::vector<Job> Jobs;
};

// The longest run a job may ask for: the lease a run holds.
inline constexpr std::chrono::nanoseconds kJobLease = std::chrono::minutes(15);

vesk::Result<Jobs> ParseJobsXML(std::string_view data);
vesk::Result<Jobs> ParseJobsXML(const vesk::xmlread::Document& doc);

// {"jobs":[{"name":..,"fn":..,"schedule":..,"enabled":..}]}; timeout in
// nanoseconds.
std::string MarshalJSON(const Jobs& jobs);

}  // namespace pkg::models
