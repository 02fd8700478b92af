// Measures import discovery against the compiler on a tree of D modules.
//
//   discovery_accuracy TREE DEPS_FILE LABEL [GOAL_PERCENT] [OPTIONS]
//
// OPTIONS: --list-extras; --windows, to read conditions as kestrum.exe
// does (with the Windows target's identifiers), else as the native build
// does; --switch=S (repeatable),
// a switch that the compiler got as well; --all, to follow every condition
// as kestrum did before it read them; --max-extras=N, a goal for the
// extras as well.
//
// TREE holds the modules as a project would (its top packages in TREE);
// DEPS_FILE is what the compiler wrote with -deps when it compiled every
// .d file of TREE from inside TREE. For each file, the module files that
// kestrum's scanner finds for it, resolved by the literal form of the
// closure's rule (tests/support/closure_reference.h, which the property
// test holds the closure to), are held against the files the compiler
// imported for it. Prints the recall, the number of extras (or each of them with
// --list-extras) and every miss with its cause; exits with 1 when the
// recall is below the goal (99.5 % unless given).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "deps/conditions.h"
#include "deps/scanner.h"
#include "deps/sources.h"
#include "deps/target_versions.h"
#include "support/closure_reference.h"
#include "util/platform/platform.h"

namespace {

namespace fs = std::filesystem;

// An import edge between two module files, as paths relative to the tree
// with "/" between components.
using Edge = std::pair<std::string, std::string>;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// '.\std\stdio.d' or './std/stdio.d' to 'std/stdio.d'.
std::string treeRelative(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.rfind("./", 0) == 0) path.erase(0, 2);
  return path;
}

std::vector<std::string> moduleFilesOf(const fs::path& tree) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    if (entry.is_regular_file() && entry.path().extension() == ".d") {
      files.push_back(fs::relative(entry.path(), tree).generic_string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::set<Edge> kestrumEdges(const std::vector<std::string>& files,
                            const kestrum::DiscoveryRules& rules) {
  std::set<Edge> edges;
  const kestrum::StringList roots{"."};
  for (const std::string& file : files) {
    const kestrum::StringList grown =
        kestrum::reference::scanOne({file}, file, false, roots, rules);
    for (std::size_t i = 1; i < grown.size(); ++i) edges.insert({file, treeRelative(grown[i])});
  }
  return edges;
}

struct CompilerEdges {
  std::set<Edge> edges;
  std::set<Edge> implicitObject;  // every module imports object unasked
  std::set<Edge> leavingTree;     // to the compiler's own interface files
  // A module importing itself, as unittest blocks do: the file is listed
  // already, so there is nothing to find.
  std::set<Edge> selfImports;
};

// One line of -deps output:
//   importer (FILE) : protection : imported (FILE)[:symbols]
bool parseDepsLine(std::string_view line, std::string& importerFile, std::string& importedModule,
                   std::string& importedFile) {
  const std::size_t open1 = line.find(" (");
  const std::size_t close1 = line.find(") : ", open1);
  if (open1 == std::string_view::npos || close1 == std::string_view::npos) return false;
  const std::size_t protectionEnd = line.find(" : ", close1 + 4);
  if (protectionEnd == std::string_view::npos) return false;
  const std::size_t moduleStart = protectionEnd + 3;
  const std::size_t open2 = line.find(" (", moduleStart);
  const std::size_t close2 = line.find(')', open2);
  if (open2 == std::string_view::npos || close2 == std::string_view::npos) return false;
  importerFile = line.substr(open1 + 2, close1 - open1 - 2);
  importedModule = line.substr(moduleStart, open2 - moduleStart);
  importedFile = line.substr(open2 + 2, close2 - open2 - 2);
  return true;
}

CompilerEdges compilerEdges(const fs::path& depsFile) {
  CompilerEdges result;
  std::istringstream lines(readFile(depsFile));
  std::string line;
  while (std::getline(lines, line)) {
    std::string from, module, to;
    if (!parseDepsLine(line, from, module, to)) continue;
    if (from.front() == '/') continue;  // an importer outside the tree
    const Edge edge{treeRelative(from), treeRelative(to)};
    if (to.front() == '/') {
      result.leavingTree.insert(edge);
    } else if (module == "object") {
      result.implicitObject.insert(edge);
    } else if (edge.first == edge.second) {
      result.selfImports.insert(edge);
    } else {
      result.edges.insert(edge);
    }
  }
  return result;
}

std::string moduleNameOf(std::string file) {
  file.erase(file.size() - 2);  // ".d"
  const std::string package = "/package";
  if (file.size() > package.size() && file.ends_with(package)) file.erase(file.size() - 8);
  std::replace(file.begin(), file.end(), '/', '.');
  return file;
}

// Why the scanner did not find an edge that the compiler followed, judged
// from the importer's text and the names the scanner read in it.
std::string causeOfMiss(const fs::path& tree, const Edge& miss,
                        const kestrum::DiscoveryRules& rules) {
  const std::string text = readFile(tree / miss.first);
  const std::string module = moduleNameOf(miss.second);
  const kestrum::StringList names = kestrum::findImports(text);
  const auto reads = [&module](const kestrum::StringList& list) {
    return std::find(list.begin(), list.end(), module) != list.end();
  };
  if (rules.conditions && reads(names) && !reads(kestrum::findImports(text, *rules.conditions))) {
    return "name read, but taken for a region that is not compiled";
  }
  if (reads(names)) {
    return "name read, but resolved to no file or another one";
  }
  if (text.find(module) == std::string::npos) {
    return "module name not written in the file (built by a mixin or a template)";
  }
  return "module name written, but not read as an import";
}

double percent(std::size_t part, std::size_t whole) {
  return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s TREE DEPS_FILE LABEL [GOAL_PERCENT] [OPTIONS]\n", argv[0]);
    return 2;
  }
  const fs::path tree = fs::absolute(argv[1]);
  const fs::path depsFile = fs::absolute(argv[2]);
  const std::string label = argv[3];
  double goal = 99.5;
  bool listExtras = false, everything = false;
  kestrum::StringList switches;
  bool windows = false;
  std::optional<std::size_t> maxExtras;
  for (int i = 4; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--list-extras") {
      listExtras = true;
    } else if (option.starts_with("--switch=")) {
      switches.emplace_back(option.substr(9));
    } else if (option == "--all") {
      everything = true;
    } else if (option.starts_with("--max-extras=")) {
      maxExtras = static_cast<std::size_t>(std::atol(argv[i] + 13));
    } else if (option == "--windows") {
      windows = true;
    } else {
      goal = std::atof(argv[i]);
    }
  }
  kestrum::DiscoveryRules rules;
  if (!everything) {
    const kestrum::platform::OwnSystem system =
        windows ? kestrum::platform::OwnSystem{kestrum::platform::OperatingSystem::kWindows, false}
                : kestrum::platform::ownSystem();
    kestrum::TargetVersions target = kestrum::targetVersionsOf(system);
    rules.conditions =
        kestrum::conditionsOf(switches, false, std::move(target.sure), std::move(target.possible));
  }

  fs::current_path(tree);
  const std::vector<std::string> files = moduleFilesOf(".");
  const std::set<Edge> found = kestrumEdges(files, rules);
  const CompilerEdges compiler = compilerEdges(depsFile);

  std::vector<Edge> misses, extras;
  std::set_difference(compiler.edges.begin(), compiler.edges.end(), found.begin(), found.end(),
                      std::back_inserter(misses));
  std::set_difference(found.begin(), found.end(), compiler.edges.begin(), compiler.edges.end(),
                      std::back_inserter(extras));
  const std::size_t hits = compiler.edges.size() - misses.size();
  const double recall = percent(hits, compiler.edges.size());

  if (compiler.edges.empty()) {
    std::printf("%s: the compiler reported no import within the tree\n", label.c_str());
    return 1;
  }
  std::printf(
      "%s: %zu module files; of the %zu imports between them that the compiler "
      "follows, kestrum finds %zu: recall %.2f %%; %zu extras\n",
      label.c_str(), files.size(), compiler.edges.size(), hits, recall, extras.size());
  std::printf(
      "  not counted: %zu implicit imports of object, %zu imports of the compiler's own "
      "interface files outside the tree, %zu imports of a module by itself\n",
      compiler.implicitObject.size(), compiler.leavingTree.size(), compiler.selfImports.size());

  std::map<std::string, std::vector<Edge>> byCause;
  for (const Edge& miss : misses) byCause[causeOfMiss(tree, miss, rules)].push_back(miss);
  for (const auto& [cause, edges] : byCause) {
    std::printf("  %zu missed: %s\n", edges.size(), cause.c_str());
    for (const Edge& edge : edges) {
      std::printf("      %s -> %s\n", edge.first.c_str(), edge.second.c_str());
    }
  }
  if (listExtras) {
    for (const Edge& edge : extras) {
      std::printf("  extra: %s -> %s\n", edge.first.c_str(), edge.second.c_str());
    }
  }
  if (recall < goal) {
    std::printf("%s: recall %.2f %% is below the goal of %.2f %%\n", label.c_str(), recall, goal);
    return 1;
  }
  if (maxExtras && extras.size() > *maxExtras) {
    std::printf("%s: %zu extras, more than the goal of %zu\n", label.c_str(), extras.size(),
                *maxExtras);
    return 1;
  }
  return 0;
}
