#pragma once

// Starting a program from a native test or benchmark: the environment it
// gets and the argument vectors that posix_spawn takes.

#include <map>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace kestrum::support {

// This process's environment with the given variables added or replaced,
// as "NAME=value" texts.
inline std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    variables[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
  }
  for (const auto& [name, value] : extra) variables[name] = value;
  std::vector<std::string> list;
  for (const auto& [name, value] : variables) list.push_back(name + "=" + value);
  return list;
}

// The texts as the null-terminated array of pointers that exec and spawn
// calls take; valid while the texts are.
inline std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace kestrum::support
