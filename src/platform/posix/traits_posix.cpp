/*
 * Gives the system constants their POSIX values, read elsewhere in place of platform checks.
 */
#include "platform/traits.h"

namespace platform
{

const bool kDesktopEntries = true;
const bool kChildWindowsReachable = false;
const bool kCommandLinesPublic = true;
const bool kPathsIgnoreCase = false;
const bool kLocalSocketsAreFiles = true;

} // namespace platform
