#include "deps/scanner.h"
