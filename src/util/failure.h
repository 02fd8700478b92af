#pragma once

#include <exception>
#include <string>
#include <utility>

namespace kestrum {

// The one error kind of the program: every failure carries a message text
// and is caught by the same handlers.
class Failure : public std::exception {
 public:
  explicit Failure(std::string message) : message_(std::move(message)) {}
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace kestrum
