/*
 * Swaps slashes for backslashes bytewise; no multibyte UTF-8 character contains a slash byte.
 */
#include "platform/filepath.h"

#include <algorithm>

namespace platform
{

std::string systemPath(std::string utf8Path)
{
    std::replace(utf8Path.begin(), utf8Path.end(), '/', '\\');
    return utf8Path;
}

} // namespace platform
