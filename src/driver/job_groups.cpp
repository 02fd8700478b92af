#include "driver/job_groups.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <numeric>

namespace kestrum {
namespace {

bool isSource(const LineEntry& entry) {
  return entry.kind == EntryKind::kSource || entry.kind == EntryKind::kFoundModule;
}

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// How a switch is matched: spelt exactly, starting with the text, or the
// text alone or followed by "=" and a value.
enum class Match { kExact, kPrefix, kValued };

struct KnownSwitch {
  std::string_view text;
  Match match;
  SwitchPlace place;
};

// The switches of dmd and ldmd2 whose place is known. What shapes the code
// goes to the compile calls; what also shapes the program or the libraries
// it is linked with (the target, the runtime, debug information, position
// independence) goes to both; what only the link reads goes to the link.
// "-od" goes to the link alone: dmd puts an "-of" object into the "-od"
// folder, which would move the groups' objects. "-main" goes to the first
// group alone, the one with the sources named, where a main function of
// the program mostly is: the compiler then adds none beside it, and one
// main is linked. Everything else (-c, -lib, -o-, -i, -run, the switches
// that write one file for the whole call, such as -Xf, -Df, -Hf, -deps=)
// is undecided.
constexpr std::array kKnownSwitches = {
    KnownSwitch{"-I", Match::kPrefix, SwitchPlace::kCompile},
    KnownSwitch{"-J", Match::kPrefix, SwitchPlace::kCompile},
    KnownSwitch{"-version=", Match::kPrefix, SwitchPlace::kCompile},
    KnownSwitch{"-debug", Match::kValued, SwitchPlace::kCompile},
    KnownSwitch{"-d", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-de", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-dw", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-w", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-wi", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-wo", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-O", Match::kPrefix, SwitchPlace::kCompile},
    KnownSwitch{"-release", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-inline", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-noboundscheck", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-boundscheck=", Match::kPrefix, SwitchPlace::kCompile},
    KnownSwitch{"-unittest", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-allinst", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-checkaction=", Match::kPrefix, SwitchPlace::kCompile},
    KnownSwitch{"-dip", Match::kPrefix, SwitchPlace::kCompile},
    KnownSwitch{"-preview=", Match::kPrefix, SwitchPlace::kCompile},
    KnownSwitch{"-revert=", Match::kPrefix, SwitchPlace::kCompile},
    KnownSwitch{"-transition=", Match::kPrefix, SwitchPlace::kCompile},
    KnownSwitch{"-vgc", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-vtls", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-vcolumns", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-verrors=", Match::kPrefix, SwitchPlace::kCompile},
    KnownSwitch{"-verror-style=", Match::kPrefix, SwitchPlace::kCompile},
    KnownSwitch{"-color", Match::kValued, SwitchPlace::kCompile},
    KnownSwitch{"-lowmem", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-cov", Match::kValued, SwitchPlace::kCompile},
    KnownSwitch{"-op", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-D", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-Dd", Match::kPrefix, SwitchPlace::kCompile},
    KnownSwitch{"-H", Match::kExact, SwitchPlace::kCompile},
    KnownSwitch{"-Hd", Match::kPrefix, SwitchPlace::kCompile},
    KnownSwitch{"-main", Match::kExact, SwitchPlace::kFirstCompile},
    KnownSwitch{"-m32", Match::kExact, SwitchPlace::kBoth},
    KnownSwitch{"-m64", Match::kExact, SwitchPlace::kBoth},
    KnownSwitch{"-m32mscoff", Match::kExact, SwitchPlace::kBoth},
    KnownSwitch{"-m32omf", Match::kExact, SwitchPlace::kBoth},
    KnownSwitch{"-mtriple=", Match::kPrefix, SwitchPlace::kBoth},
    KnownSwitch{"-mcpu=", Match::kPrefix, SwitchPlace::kBoth},
    KnownSwitch{"-march=", Match::kPrefix, SwitchPlace::kBoth},
    KnownSwitch{"-mattr=", Match::kPrefix, SwitchPlace::kBoth},
    KnownSwitch{"-g", Match::kExact, SwitchPlace::kBoth},
    KnownSwitch{"-gc", Match::kExact, SwitchPlace::kBoth},
    KnownSwitch{"-gs", Match::kExact, SwitchPlace::kBoth},
    KnownSwitch{"-gf", Match::kExact, SwitchPlace::kBoth},
    KnownSwitch{"-gx", Match::kExact, SwitchPlace::kBoth},
    KnownSwitch{"-betterC", Match::kExact, SwitchPlace::kBoth},
    KnownSwitch{"-fPIC", Match::kExact, SwitchPlace::kBoth},
    KnownSwitch{"-shared", Match::kExact, SwitchPlace::kBoth},
    KnownSwitch{"-mscrtlib=", Match::kPrefix, SwitchPlace::kBoth},
    KnownSwitch{"-defaultlib=", Match::kPrefix, SwitchPlace::kBoth},
    KnownSwitch{"-debuglib=", Match::kPrefix, SwitchPlace::kBoth},
    KnownSwitch{"-conf=", Match::kPrefix, SwitchPlace::kBoth},
    KnownSwitch{"-v", Match::kExact, SwitchPlace::kBoth},
    KnownSwitch{"-vv", Match::kExact, SwitchPlace::kBoth},
    KnownSwitch{"-of", Match::kPrefix, SwitchPlace::kLink},
    KnownSwitch{"-od", Match::kPrefix, SwitchPlace::kLink},
    KnownSwitch{"-L", Match::kPrefix, SwitchPlace::kLink},
    KnownSwitch{"-Xcc=", Match::kPrefix, SwitchPlace::kLink},
    KnownSwitch{"-linker=", Match::kPrefix, SwitchPlace::kLink},
    KnownSwitch{"-gcc=", Match::kPrefix, SwitchPlace::kLink},
    KnownSwitch{"-platformlib=", Match::kPrefix, SwitchPlace::kLink},
    KnownSwitch{"-link-internally", Match::kExact, SwitchPlace::kLink},
    KnownSwitch{"-static", Match::kExact, SwitchPlace::kLink},
    KnownSwitch{"-map", Match::kExact, SwitchPlace::kLink},
};

bool matches(const KnownSwitch& known, std::string_view text) {
  switch (known.match) {
    case Match::kExact:
      return text == known.text;
    case Match::kPrefix:
      return text.starts_with(known.text);
    case Match::kValued:
      return text == known.text ||
             (text.starts_with(known.text) && text.substr(known.text.size()).starts_with('='));
  }
  return false;
}

// The one-call reason of an other file: one that is compiled, or that
// names the program, belongs to no single call.
std::string otherFileReason(const std::string& file) {
  if (file.starts_with('@')) return file + " hands the compiler arguments kestrum does not read";
  const std::string extension = lowerCased(extensionOf(file));
  if (extension == "c" || extension == "i") return file + " is compiled as C";
  if (extension == "exe") return file + " names the program";
  return {};
}

std::string sourceReason(const std::string& source) {
  if (lowerCased(extensionOf(source)) == "di") return source + " is an interface file";
  return {};
}

// The file name without its folder and extension.
std::string stemOf(std::string_view path) {
  const std::string name = baseNameOf(path);
  const std::size_t extension = extensionOf(name).size();
  return extension == 0 ? name : name.substr(0, name.size() - extension - 1);
}

// The first group's object takes the first source's name; a name that cmd
// would change cannot.
std::string firstObjectReason(const std::string& source) {
  const std::string base = stemOf(source);
  if (base.empty() || base.find_first_of("%\"") != std::string::npos) {
    return "the first source's name " + source + " cannot name an object";
  }
  return {};
}

LineEntry switchEntry(std::string text) { return {std::move(text), EntryKind::kSwitch}; }

}  // namespace

JobsValue jobsValue(const std::optional<std::string>& value, std::size_t processors) {
  const std::string whole = value.value_or("");
  const std::string_view text = withoutOuterBlanks(whole);
  if (text.empty()) return {};
  if (text == "auto") return {std::max<std::size_t>(processors, 1), {}};
  if (!allDigits(text)) {
    return {1, "jobs=" + std::string(text) + " is neither a number nor auto"};
  }
  // More groups than modules are never made, so a large number counts as
  // "as many as there are modules".
  constexpr std::size_t kMost = 1 << 20;
  std::size_t jobs = 0;
  for (const char digit : text) {
    jobs = std::min(kMost, jobs * 10 + static_cast<std::size_t>(digit - '0'));
  }
  if (jobs == 0) return {1, "jobs=" + std::string(text) + " asks for no job"};
  return {jobs, {}};
}

SwitchPlace switchPlace(std::string_view switchText) {
  for (const KnownSwitch& known : kKnownSwitches) {
    if (matches(known, switchText)) return known.place;
  }
  return SwitchPlace::kUndecided;
}

std::string reasonForOneCall(const LineEntries& entries) {
  std::size_t sources = 0;
  for (const LineEntry& entry : entries) {
    std::string reason;
    if (entry.kind == EntryKind::kSwitch) {
      if (switchPlace(entry.text) == SwitchPlace::kUndecided) {
        reason = "the switch " + entry.text + " belongs to no single call of a build in groups";
      }
    } else if (entry.kind == EntryKind::kOtherFile) {
      reason = otherFileReason(entry.text);
    } else {
      reason = sources == 0 ? firstObjectReason(entry.text) : std::string();
      if (reason.empty()) reason = sourceReason(entry.text);
      ++sources;
    }
    if (!reason.empty()) return reason;
  }
  if (sources < 2) return "there are fewer than two modules";
  return {};
}

namespace {

// A size in steps of a quarter of a doubling (about a fifth): an edit of a
// few bytes seldom changes it, so that it seldom moves modules to other
// groups, whose lines and objects would then change too.
std::uint64_t steppedSize(std::uint64_t size) {
  if (size < 2) return size;
  const double step = std::floor(std::log2(static_cast<double>(size)) * 4);
  return static_cast<std::uint64_t>(std::exp2(step / 4));
}

}  // namespace

std::vector<std::vector<std::size_t>> balancedGroups(const std::vector<std::uint64_t>& exactSizes,
                                                     std::size_t jobs) {
  std::vector<std::uint64_t> sizes;
  for (const std::uint64_t size : exactSizes) sizes.push_back(steppedSize(size));
  const std::size_t count = std::min(std::max<std::size_t>(jobs, 1), sizes.size());
  std::vector<std::size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  std::vector<std::vector<std::size_t>> groups(count);
  std::vector<std::uint64_t> totals(count, 0);
  for (const std::size_t position : order) {
    const std::size_t lightest =
        static_cast<std::size_t>(std::min_element(totals.begin(), totals.end()) - totals.begin());
    groups[lightest].push_back(position);
    totals[lightest] += sizes[position];
  }
  for (std::vector<std::size_t>& group : groups) std::sort(group.begin(), group.end());
  std::sort(groups.begin(), groups.end());
  return groups;
}

std::vector<std::vector<std::size_t>> buildGroups(const std::vector<std::uint64_t>& sizes,
                                                  std::size_t given, std::size_t jobs) {
  if (jobs < 3 || given == 0 || given >= sizes.size()) return balancedGroups(sizes, jobs);
  std::vector<std::vector<std::size_t>> groups(1);
  for (std::size_t i = 0; i < given; ++i) groups.front().push_back(i);
  const std::vector<std::uint64_t> rest(sizes.begin() + static_cast<std::ptrdiff_t>(given),
                                        sizes.end());
  for (std::vector<std::size_t> group : balancedGroups(rest, jobs - 1)) {
    for (std::size_t& position : group) position += given;
    groups.push_back(std::move(group));
  }
  return groups;
}

std::string firstGroupFolder() { return inFolder(kJobsFolder, "1"); }

std::string jobsFile(std::string_view name, std::string_view extension) {
  return inFolder(kJobsFolder, std::string(name) + "." + std::string(extension));
}

GroupedCalls groupedCalls(const LineEntries& entries,
                          const std::vector<std::vector<std::size_t>>& groups,
                          std::string_view objectExtension) {
  std::vector<const LineEntry*> sources;
  LineEntries firstSwitches, compileSwitches, linkSwitches, otherFiles;
  for (const LineEntry& entry : entries) {
    if (isSource(entry)) {
      sources.push_back(&entry);
    } else if (entry.kind == EntryKind::kOtherFile) {
      otherFiles.push_back(entry);
    } else {
      const SwitchPlace place = switchPlace(entry.text);
      if (place != SwitchPlace::kLink) firstSwitches.push_back(entry);
      if (place != SwitchPlace::kLink && place != SwitchPlace::kFirstCompile) {
        compileSwitches.push_back(entry);
      }
      if (place == SwitchPlace::kLink || place == SwitchPlace::kBoth) linkSwitches.push_back(entry);
    }
  }
  GroupedCalls calls;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::string number = std::to_string(g + 1);
    // The first group's object sits in a folder of its own, so that no
    // source's name can meet the numbered objects of the others.
    const std::string object =
        g == 0 ? inFolder(firstGroupFolder(), stemOf(sources.at(groups[g].front())->text) + "." +
                                                  std::string(objectExtension))
               : jobsFile(number, objectExtension);
    LineEntries call;
    for (const std::size_t position : groups[g]) call.push_back(*sources.at(position));
    const LineEntries& switches = g == 0 ? firstSwitches : compileSwitches;
    call.insert(call.end(), switches.begin(), switches.end());
    call.push_back(switchEntry("-c"));
    call.push_back(switchEntry("-of" + object));
    calls.compiles.push_back(std::move(call));
    calls.objects.push_back(object);
    calls.link.push_back({object, EntryKind::kOtherFile});
  }
  calls.link.insert(calls.link.end(), otherFiles.begin(), otherFiles.end());
  calls.link.insert(calls.link.end(), linkSwitches.begin(), linkSwitches.end());
  return calls;
}

}  // namespace kestrum
