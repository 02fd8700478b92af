#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <utility>

#include "deps/sources.h"
#include "support/closure_reference.h"
#include "support/memory_files.h"
#include "support/utf16.h"
#include "util/text.h"

namespace kestrum {
namespace {

// The current directory, two source folders and one that is missing.
const StringList kRoots{".", "src", "absent", "lib"};

class Closure : public support::MemoryFiles {};

// A random tree of modules: chains, diamonds, cycles, self-imports, imports
// of the root, missing modules, modules in directories, package files (some
// with a module file beside them), directories named like modules, UTF-16
// files, modules in source folders, some of them in two places, and imports
// under conditions.
StringList writeRandomProject(std::mt19937& random, int mostModules = 12) {
  const int modules = 1 + static_cast<int>(random() % static_cast<unsigned>(mostModules));
  auto moduleName = [](int i) {
    return i % 4 == 3   ? "pkg.m" + std::to_string(i)
           : i % 5 == 4 ? "q" + std::to_string(i)
                        : "m" + std::to_string(i);
  };
  const auto folder = [&random] {
    const unsigned pick = random() % 4;
    return pick == 0 ? std::string("src/") : pick == 1 ? std::string("lib/") : std::string();
  };
  auto fileName = [&folder](const std::string& module) {
    return folder() +
           (module[0] == 'q' ? module + "/package.d" : replaceAll(module, ".", "/") + ".d");
  };
  for (int i = 0; i < modules; ++i) {
    std::string text;
    const int imports = static_cast<int>(random() % (mostModules > 12 ? 12 : 4));
    for (int k = 0; k < imports; ++k) {
      const int target = static_cast<int>(random() % (modules + 3)) - 1;
      const std::string imported = target < 0          ? "main"
                                   : target >= modules ? "none" + std::to_string(target)
                                                       : moduleName(target);
      const char* const conditions[] = {"",      "", "", "version (Posix) ", "version (Windows) ",
                                        "debug "};
      text += conditions[random() % 6];
      text += random() % 2 ? "import " + imported + ";\r\n" : "import " + imported + " , x;\r\n";
    }
    if (random() % 7 == 0) {
      support::MemoryFiles::system().makeDirectory(fileName(moduleName(i)));
      continue;
    }
    support::MemoryFiles::put(fileName(moduleName(i)),
                              random() % 5 == 0 ? support::utf16le(text, random() % 2) : text);
    if (moduleName(i)[0] == 'q' && random() % 3 == 0) {
      support::MemoryFiles::put(folder() + moduleName(i) + ".d", "import main;");
    }
    // A second file of the module, where it does not replace the first.
    const std::string other = fileName(moduleName(i));
    if (random() % 4 == 0 && !support::MemoryFiles::exists(other)) {
      support::MemoryFiles::put(other, "import main;");
    }
  }
  std::string main;
  for (int k = 0; k < 1 + static_cast<int>(random() % (mostModules > 12 ? 40 : 3)); ++k) {
    main += "import " + moduleName(static_cast<int>(random() % modules)) + ";";
  }
  support::MemoryFiles::put("main.d", main);
  StringList given{"main.d"};
  if (random() % 3 == 0) given.push_back(fileName(moduleName(0)));
  if (random() % 5 == 0) given.push_back("absent.d");
  if (random() % 4 == 0) given.push_back(".\\MAIN.D");
  return given;
}

TEST_F(Closure, OneScanPerFileEqualsRepeatedPasses) {
  std::mt19937 random(20261224);
  for (int round = 0; round < 3000; ++round) {
    system().reset();
    const StringList given = writeRandomProject(random);
    ASSERT_EQ(listedNames(collectSources(given, false, kRoots)),
              reference::closure(given, false, kRoots))
        << "project " << round << ": " << ::testing::PrintToString(system().files());
  }
}

// The list and, for each entry, the entries its imports give.
TEST_F(Closure, ConditionsAndExclusionsAsTheRepeatedPassesApplyThem) {
  std::mt19937 random(20261226);
  DiscoveryRules rules;
  rules.conditions = conditionsOf({}, false, {"Windows", "LittleEndian"}, {});
  for (int round = 0; round < 1000; ++round) {
    system().reset();
    const StringList given = writeRandomProject(random);
    rules.excludedModules = round % 2 ? StringList{"pkg"} : StringList{"m1", "q4"};
    const SourceList list = collectSources(given, false, kRoots, rules);
    const StringList names = listedNames(list);
    ASSERT_EQ(names, reference::closure(given, false, kRoots, rules))
        << "project " << round << ": " << ::testing::PrintToString(system().files());
    const auto imports = reference::importsOf(names, false, kRoots, rules);
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(list.files[i].imports, imports[i])
          << "project " << round << ", " << names[i] << ": "
          << ::testing::PrintToString(system().files());
    }
  }
}

// Reading ahead on other threads changes nothing: the same list and
// digests as one thread gives, from the same files read.
TEST_F(Closure, ReadingAheadOnOtherThreadsGivesWhatOneThreadGives) {
  std::mt19937 random(20261226);
  DiscoveryRules rules;
  rules.conditions = conditionsOf({}, false, {"Windows", "LittleEndian"}, {});
  for (int round = 0; round < 300; ++round) {
    system().reset();
    const StringList given = writeRandomProject(random, round % 3 == 0 ? 12 : 300);
    rules.excludedModules = round % 2 ? StringList{"pkg"} : StringList{};
    rules.withDigests = true;
    const auto discover = [&](int workers) {
      system().forgetCalls();
      rules.scanWorkers = workers;
      SourceList list = collectSources(given, false, kRoots, rules);
      StringList reads = system().callsOf(support::MemoryPlatform::Call::kRead);
      std::sort(reads.begin(), reads.end());
      return std::pair(std::move(list), reads);
    };
    const auto [alone, reads] = discover(0);
    const auto [beside, readsBeside] = discover(4);
    ASSERT_EQ(listedNames(beside), listedNames(alone)) << "project " << round;
    StringList onlyOne, onlyBeside;
    std::set_difference(reads.begin(), reads.end(), readsBeside.begin(), readsBeside.end(),
                        std::back_inserter(onlyOne));
    std::set_difference(readsBeside.begin(), readsBeside.end(), reads.begin(), reads.end(),
                        std::back_inserter(onlyBeside));
    ASSERT_EQ(onlyBeside, onlyOne) << "project " << round;
    for (std::size_t i = 0; i < alone.files.size(); ++i) {
      const ListedFile& one = alone.files[i];
      const ListedFile& other = beside.files[i];
      ASSERT_EQ(other.digest.hash, one.digest.hash) << "project " << round << ", entry " << i;
      ASSERT_EQ(other.digest.stringImports.has_value(), one.digest.stringImports.has_value());
      ASSERT_EQ(other.bytes, one.bytes);
      ASSERT_EQ(other.imports, one.imports);
      ASSERT_EQ(other.given, one.given);
    }
    ASSERT_EQ(beside.excluded.size(), alone.excluded.size());
    for (std::size_t i = 0; i < alone.excluded.size(); ++i) {
      ASSERT_EQ(beside.excluded[i].name, alone.excluded[i].name);
      ASSERT_EQ(beside.excluded[i].hash, alone.excluded[i].hash);
    }
  }
}

}  // namespace
}  // namespace kestrum
