#include "util/platform/platform.h"

#include <gtest/gtest.h>
