#pragma once
// File paths in the form the system's file calls take. No Qt.
#include <string>

namespace platform
{

/// The path given in UTF-8 with '/' between its levels, in the form PendingFile and the other
/// file calls of this layer take: on Linux the same bytes, on Windows with '\' between the
/// levels (still UTF-8; the layer widens it).
std::string systemPath(std::string utf8Path);

} // namespace platform
