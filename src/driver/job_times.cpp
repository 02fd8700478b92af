#include "driver/job_times.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace kestrum {
namespace {

// The digits at the front of `text`, taken off it; none when it starts
// with no digit or they overflow.
std::optional<std::uint64_t> takeNumber(std::string_view& text) {
  std::uint64_t value = 0;
  std::size_t length = 0;
  for (; length < text.size() && text[length] >= '0' && text[length] <= '9'; ++length) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[length] - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (length == 0) return std::nullopt;
  text.remove_prefix(length);
  return value;
}

bool takeBlank(std::string_view& text) {
  if (!text.starts_with(' ')) return false;
  text.remove_prefix(1);
  return true;
}

std::optional<JobTime> parseLine(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::optional<std::uint64_t> group = takeNumber(line);
  if (!group || *group == 0 || !takeBlank(line)) return std::nullopt;
  const std::optional<std::uint64_t> cost = takeNumber(line);
  if (!cost || !takeBlank(line) || line.empty()) return std::nullopt;
  return JobTime{static_cast<std::size_t>(*group), *cost, std::string(line)};
}

// Each named source's earlier line; 0 stands for a cost never measured.
std::map<std::string_view, const JobTime*> timesByName(const JobTimes& times) {
  std::map<std::string_view, const JobTime*> byName;
  for (const JobTime& time : times) byName.emplace(time.name, &time);
  return byName;
}

}  // namespace

JobTimes parseJobTimes(std::string_view text) {
  JobTimes times;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    if (std::optional<JobTime> time = parseLine(text.substr(0, end))) {
      times.push_back(std::move(*time));
    }
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return times;
}

std::string jobTimesText(const JobTimes& times) {
  std::string text;
  for (const JobTime& time : times) {
    text += std::to_string(time.group) + " " + std::to_string(time.cost) + " " + time.name + "\n";
  }
  return text;
}

std::vector<std::uint64_t> estimatedCosts(const StringList& sources,
                                          const std::vector<std::uint64_t>& bytes,
                                          const JobTimes& times) {
  const auto byName = timesByName(times);
  std::vector<const JobTime*> measured(sources.size(), nullptr);
  double knownCost = 0, knownBytes = 0, knownCount = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const auto found = byName.find(sources[i]);
    if (found == byName.end() || found->second->cost == 0) continue;
    measured[i] = found->second;
    knownCost += static_cast<double>(found->second->cost);
    knownBytes += static_cast<double>(bytes.at(i));
    ++knownCount;
  }
  if (knownCount == 0) return bytes;
  std::vector<std::uint64_t> costs;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (measured[i]) {
      costs.push_back(measured[i]->cost);
      continue;
    }
    const double guess = knownBytes > 0 ? static_cast<double>(bytes.at(i)) * knownCost / knownBytes
                                        : knownCost / knownCount;
    costs.push_back(std::max<std::uint64_t>(1, static_cast<std::uint64_t>(guess)));
  }
  return costs;
}

std::optional<Groups> rememberedGroups(const StringList& sources, std::size_t given,
                                       const std::vector<std::uint64_t>& costs,
                                       const JobTimes& times, std::size_t count) {
  const auto byName = timesByName(times);
  if (byName.size() != times.size() || count == 0) return std::nullopt;
  Groups groups(count);
  std::vector<std::uint64_t> totals(count, 0);
  std::vector<std::size_t> added;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const auto found = byName.find(sources[i]);
    if (found == byName.end()) {
      if (i < given) return std::nullopt;
      added.push_back(i);
      continue;
    }
    const std::size_t group = found->second->group;
    if (group > count) return std::nullopt;
    groups[group - 1].push_back(i);
    totals[group - 1] += costs.at(i);
  }
  if (added.size() == sources.size()) return std::nullopt;
  std::vector<std::size_t> givenAlone(given);
  std::iota(givenAlone.begin(), givenAlone.end(), std::size_t{0});
  const std::size_t firstOpen = given > 0 && count > 1 && groups.front() == givenAlone ? 1 : 0;
  std::stable_sort(added.begin(), added.end(),
                   [&](std::size_t a, std::size_t b) { return costs.at(a) > costs.at(b); });
  for (const std::size_t position : added) {
    const auto lightest =
        std::min_element(totals.begin() + static_cast<std::ptrdiff_t>(firstOpen), totals.end()) -
        totals.begin();
    groups[static_cast<std::size_t>(lightest)].push_back(position);
    totals[static_cast<std::size_t>(lightest)] += costs.at(position);
  }
  for (std::vector<std::size_t>& group : groups) {
    if (group.empty()) return std::nullopt;
    std::sort(group.begin(), group.end());
  }
  // The first group's object names the program after the first source.
  if (groups.front().front() != 0) return std::nullopt;
  return groups;
}

JobTimes measuredTimes(const StringList& sources, const Groups& groups,
                       const std::vector<std::uint64_t>& costs,
                       const std::vector<std::optional<std::uint64_t>>& elapsed,
                       const JobTimes& earlier) {
  const auto byName = timesByName(earlier);
  std::vector<JobTime> times(sources.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::uint64_t spent = g < elapsed.size() ? elapsed[g].value_or(0) : 0;
    double total = 0;
    for (const std::size_t position : groups[g]) total += static_cast<double>(costs.at(position));
    for (const std::size_t position : groups[g]) {
      JobTime& time = times.at(position);
      time.group = g + 1;
      time.name = sources.at(position);
      if (spent > 0) {
        const double share = total > 0 ? static_cast<double>(costs[position]) / total
                                       : 1.0 / static_cast<double>(groups[g].size());
        time.cost = std::max<std::uint64_t>(
            1, static_cast<std::uint64_t>(static_cast<double>(spent) * share));
      } else if (const auto found = byName.find(time.name); found != byName.end()) {
        time.cost = found->second->cost;
      }
    }
  }
  return times;
}

}  // namespace kestrum
