#include "platform/windows.h"

namespace platform {
std::vector<TopLevelWindow> topLevelWindows() { return {}; }
} // namespace platform
