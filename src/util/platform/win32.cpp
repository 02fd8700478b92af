#include "util/platform/platform.h"
