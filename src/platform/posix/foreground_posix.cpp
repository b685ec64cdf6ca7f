#include "platform/foreground.h"

namespace platform
{

// The window system decides alone whether a raised window takes the focus.
void allowForeground(long long) {}

} // namespace platform
