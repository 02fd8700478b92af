#include "driver/compiler_outputs.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace kestrum {
namespace {

// The path rules of the compilers' file names on Windows: both "\" and "/"
// separate folders, and a ":" is a drive's only as the second or the last
// byte.
bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::string_view fileNameOf(std::string_view path) {
  for (std::size_t i = path.size(); i-- > 0;) {
    const char c = path[i];
    if (isSeparator(c) || (c == ':' && (i == 1 || i + 1 == path.size()))) {
      return path.substr(i + 1);
    }
  }
  return path;
}

// Where the extension's "." is: the last one that no separator or ":"
// follows.
std::optional<std::size_t> extensionDot(std::string_view path) {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (path[i] == '.') return i;
    if (isSeparator(path[i]) || path[i] == ':') return std::nullopt;
  }
  return std::nullopt;
}

std::string_view extensionOfName(std::string_view path) {
  const auto dot = extensionDot(path);
  return dot ? path.substr(*dot + 1) : std::string_view();
}

// The extension is given in lower case; ASCII letters alone are compared,
// since no other letter lowers to one of them.
bool hasExtension(std::string_view path, std::string_view extension) {
  const std::string_view own = extensionOfName(path);
  return std::equal(own.begin(), own.end(), extension.begin(), extension.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

// The name with its extension replaced, or given one.
std::string forcedExtension(std::string_view path, std::string_view extension) {
  const auto dot = extensionDot(path);
  std::string out(dot ? path.substr(0, *dot) : path);
  out += '.';
  out += extension;
  return out;
}

// The name with the extension added when it has none.
std::string defaultExtension(std::string_view path, std::string_view extension) {
  if (!extensionOfName(path).empty()) return std::string(path);
  return std::string(path) + "." + std::string(extension);
}

bool isAbsolute(std::string_view path) {
  return (!path.empty() && isSeparator(path[0])) || (path.size() >= 2 && path[1] == ':');
}

std::string combined(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && !isSeparator(out.back()) && out.back() != ':') out += '\\';
  out += name;
  return out;
}

// What the switches ask of the compiler's output, the last of a kind
// deciding, as the compilers read them.
struct Call {
  std::optional<std::string> outputName;  // -of, or an ".exe" file
  std::string objectFolder;               // -od
  bool preservePaths = false;             // -op
  bool qualifiedNames = false;            // -oq
  bool noObjects = false;                 // -o-
  bool compileOnly = false;               // -c
  bool library = false;                   // -lib
  bool shared = false;                    // -shared
  bool run = false;                       // -run
  bool includeImports = false;            // -i, -i=...
  bool singleObject = false;              // ldc's -singleobj
  bool splitObjects = false;              // dmd's -multiobj
  bool addMain = false;                   // -main
  // A "@file" of switches, or an ldc switch that writes another kind of
  // file in place of objects.
  bool unknown = false;
};

// The value of "-of" or "-od": after the two letters, without the "=" that
// may start it. Nothing: the switch names no file, which the compiler
// refuses.
std::optional<std::string> pathValue(std::string_view word) {
  std::string_view value = word.substr(3);
  if (value.empty()) return std::nullopt;
  if (value.front() == '=') value.remove_prefix(1);
  return std::string(value);
}

void readOutputSwitch(std::string_view word, Call& call) {
  if (word.starts_with('@')) {
    call.unknown = true;
  } else if (word == "-o-") {
    call.noObjects = true;
  } else if (word.starts_with("-of")) {
    if (auto value = pathValue(word)) call.outputName = std::move(value);
  } else if (word.starts_with("-od")) {
    if (auto value = pathValue(word)) call.objectFolder = std::move(*value);
  } else if (word == "-op") {
    call.preservePaths = true;
  } else if (word == "-oq") {
    call.qualifiedNames = true;
  } else if (word == "-c") {
    call.compileOnly = true;
  } else if (word == "-lib") {
    call.library = true;
  } else if (word == "-shared") {
    call.shared = true;
  } else if (word == "-run") {
    call.run = true;
  } else if (word == "-i" || word.starts_with("-i=")) {
    call.includeImports = true;
  } else if (word == "-singleobj") {
    call.singleObject = true;
  } else if (word == "-multiobj") {
    call.splitObjects = true;
  } else if (word == "-main") {
    call.addMain = true;
  } else if (word.starts_with("-output-") || word.starts_with("--output-")) {
    call.unknown = true;
  }
}

Call readCall(const StringList& otherFiles, const StringList& switches) {
  Call call;
  for (const std::string& file : otherFiles) {
    if (file.starts_with('@')) call.unknown = true;
    if (hasExtension(file, "exe")) call.outputName = file;
  }
  for (const std::string& word : switches) readOutputSwitch(word, call);
  return call;
}

// The files the compiler makes modules of, in the order of the line, and
// whether it generates code for them: an interface file gets none.
struct Module {
  std::string_view file;
  bool generatesCode = true;
};

std::vector<Module> modulesOf(const StringList& sources, const StringList& otherFiles) {
  std::vector<Module> modules;
  for (const std::string& source : sources)
    modules.push_back({source, !hasExtension(source, "di")});
  for (const std::string& file : otherFiles) {
    if (hasExtension(file, "c") || hasExtension(file, "i")) modules.push_back({file, true});
  }
  return modules;
}

const Module* firstGeneratingCode(const std::vector<Module>& modules) {
  const auto found =
      std::find_if(modules.begin(), modules.end(), [](const Module& m) { return m.generatesCode; });
  return found == modules.end() ? nullptr : &*found;
}

// A module's own object: its file name (its path with -op) with the
// object extension, in the -od folder unless that path is absolute.
std::string objectOf(std::string_view file, const Call& call) {
  const std::string_view base = call.preservePaths ? file : fileNameOf(file);
  const std::string placed =
      isAbsolute(base) ? std::string(base) : combined(call.objectFolder, base);
  return forcedExtension(placed, "obj");
}

// Linking: one object for all modules. After -of, the output's name with
// the object extension, in the -od folder when one is given; else the
// object of the first module that generates code. ldc takes the first
// module even when it is an interface file, so that case is left open.
std::optional<StringList> linkedObjects(const std::vector<Module>& modules, const Call& call) {
  const Module* first = firstGeneratingCode(modules);
  if (first == nullptr) return StringList{};
  if (call.outputName) {
    const std::string object = forcedExtension(*call.outputName, "obj");
    if (call.objectFolder.empty()) return StringList{object};
    return StringList{combined(call.objectFolder, fileNameOf(object))};
  }
  if (call.qualifiedNames || first != &modules.front()) return std::nullopt;
  return StringList{objectOf(first->file, call)};
}

// The program or DLL: the -of name as given, with the extension added when
// it has none (ldmd2 adds it; the linker does for dmd); else the first
// module's file name with ".exe", in the current directory. Without -of the
// compilers name a DLL differently (dmd "NAME.exe", ldmd2 "NAME.dll"), and
// ldc names it after the first module's declaration under -oq.
std::optional<std::string> linkedOutput(const std::vector<Module>& modules,
                                        const StringList& otherFiles, const Call& call) {
  if (call.outputName) return defaultExtension(*call.outputName, call.shared ? "dll" : "exe");
  if (call.shared || call.qualifiedNames) return std::nullopt;
  if (!modules.empty()) return forcedExtension(fileNameOf(modules.front().file), "exe");
  // With no module, the first object file given names the program.
  for (const std::string& file : otherFiles) {
    if (hasExtension(file, "obj") || hasExtension(file, "o")) {
      return forcedExtension(fileNameOf(file), "exe");
    }
  }
  return std::nullopt;
}

// The library: the -of name with ".lib" added when it has none, else named
// after the first module; in the -od folder unless the name is absolute.
// Without -of, ldc names it after the first module's declaration (ldmd2
// passes -oq with -lib), dmd after its file.
std::optional<std::string> libraryOutput(const Call& call) {
  if (!call.outputName) return std::nullopt;
  const std::string name = defaultExtension(*call.outputName, "lib");
  return isAbsolute(name) ? name : combined(call.objectFolder, name);
}

// Compiling only: with -of, the one object is the -of name exactly; with
// ldc's -singleobj, the first module's object; else each module that
// generates code gets its own.
std::optional<StringList> compiledObjects(const std::vector<Module>& modules, const Call& call) {
  if (modules.empty()) return StringList{};
  if (call.outputName) return StringList{*call.outputName};
  // -i adds the imported modules' objects, under names from their
  // declarations; -multiobj splits each object in many.
  if (call.qualifiedNames || call.includeImports || call.splitObjects) return std::nullopt;
  if (call.singleObject) return StringList{objectOf(modules.front().file, call)};
  StringList objects;
  for (const Module& module : modules) {
    if (module.generatesCode) objects.push_back(objectOf(module.file, call));
  }
  // The module that -main adds when the sources have no main function.
  if (call.addMain) objects.push_back(objectOf("__main.d", call));
  return objects;
}

}  // namespace

CompilerOutputs compilerOutputs(const StringList& sources, const StringList& otherFiles,
                                const StringList& switches) {
  const Call call = readCall(otherFiles, switches);
  // -run deletes the object and the program once the program has run, and
  // ldc names them as temporary files.
  if (call.unknown || call.run) return {};
  if (call.noObjects) return {StringList{}, std::string()};
  const std::vector<Module> modules = modulesOf(sources, otherFiles);
  // -lib puts the objects into the library: dmd writes none; ldmd2 has ldc
  // write them and delete them again.
  if (call.library) return {StringList{}, libraryOutput(call)};
  if (call.compileOnly) return {compiledObjects(modules, call), std::string()};
  return {linkedObjects(modules, call), linkedOutput(modules, otherFiles, call)};
}

CompilerOutputs compilerOutputs(const LineEntries& entries) {
  StringList sources, otherFiles, switches;
  for (const LineEntry& entry : entries) {
    switch (entry.kind) {
      case EntryKind::kSource:
      case EntryKind::kFoundModule:
        sources.push_back(entry.text);
        break;
      case EntryKind::kOtherFile:
        otherFiles.push_back(entry.text);
        break;
      case EntryKind::kSwitch:
        switches.push_back(entry.text);
        break;
    }
  }
  return compilerOutputs(sources, otherFiles, switches);
}

}  // namespace kestrum
