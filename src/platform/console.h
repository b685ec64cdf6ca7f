#pragma once
// The console of a command-line mode. No Qt: built for Windows on its own.

namespace platform
{

/// Makes stdout and stderr reach the console of the program that started this one. A Windows
/// program built for the window subsystem starts without a console, so a mode that prints
/// attaches to its parent's console (when there is one); a stream the parent redirected to a
/// pipe or file stays as it is. Elsewhere the streams are there already.
void attachParentConsole();

} // namespace platform
