#include "platform/traits.h"

namespace platform
{

const bool kDesktopEntries = false;
const bool kChildWindowsReachable = true;
const bool kCommandLinesPublic = false;
const bool kPathsIgnoreCase = true;
const bool kLocalSocketsAreFiles = false;

} // namespace platform
