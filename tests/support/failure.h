#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "util/failure.h"

namespace kestrum::support {

// The message of the Failure that the action throws; fails the test when
// nothing is thrown.
inline std::string failureMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.message();
  }
  ADD_FAILURE() << "no Failure thrown";
  return {};
}

}  // namespace kestrum::support
