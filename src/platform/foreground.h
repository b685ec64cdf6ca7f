#pragma once
// Letting another program of ours take the foreground. No Qt: built for Windows on its own.

namespace platform
{

/// Lets the process pid bring its window to the front when asked to by this process (Windows
/// refuses a program that is not in the foreground otherwise). Elsewhere nothing is needed.
void allowForeground(long long pid);

} // namespace platform
