#include "deps/scanner.h"

#include <gtest/gtest.h>
