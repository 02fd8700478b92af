#include "driver/run.h"
#include "util/console.h"
#include "util/platform/platform.h"

int main(int argc, char** argv) {
  return kestrum::runGuarded([&] {
    kestrum::platform::initialise();
    return kestrum::runSequence(kestrum::platform::argumentList(argc, argv));
  });
}
