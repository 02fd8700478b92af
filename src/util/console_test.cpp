#include "util/console.h"

#include <gtest/gtest.h>
