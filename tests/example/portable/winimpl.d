module winimpl;

import core.sys.windows.windows : GetCurrentProcessId;

string implementation() {
  return GetCurrentProcessId() != 0 ? "Windows" : "?";
}
