// Activity definitions (activity.xml): the milestones a module may write
// into the activity feed, each an event name, a caption with {{placeholder}}
// names filled from the logged data, an icon and a variant.
//
// Thread-safe: pure functions over values.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"

namespace pkg::models {

struct ActivityEvent {
  std::string Name;
  std::string Module;  // set by the module loader
  std::string Label;
  std::string Icon;
  std::string Variant;

  // module + "." + name.
  std::string Qualified() const { return Module + "." + Name; }
  // The placeholder names the label reads, in order, repeats kept.
  std::vector<std::string> Placeholders() const;
};

struct Activity {
  std::string XMLName = "activity";
  std::vector<std::shared_ptr<ActivityEvent>> Events;
};

vesk::Result<Activity> ParseActivityXML(std::string_view data);
vesk::Error ValidateActivityXML(std::string_view data);

std::string MarshalJSON(const Activity& a);

}  // namespace pkg::models
