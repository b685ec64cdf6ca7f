#pragma once
// The console of a command-line mode. No Qt: built for Windows on its own.
#include <cstddef>

namespace platform
{

/// Makes stdout and stderr reach the console of the program that started this one. A Windows
/// program built for the window subsystem starts without a console, so a mode that prints
/// attaches to its parent's console (when there is one); a stream the parent redirected to a
/// pipe or file stays as it is. Elsewhere the streams are there already.
void attachParentConsole();

enum class StandardStream { Out, Err };

/// Writes UTF-8 text to the standard output or error, after whatever the C stream holds. A
/// Windows console gets it as characters (WriteConsoleW), so that it reads right whatever the
/// console's code page; a file or pipe gets the UTF-8 bytes, as everywhere else. A character cut
/// between two calls is completed by the next one. False when not all of it was written.
bool writeText(StandardStream stream, const char *utf8, std::size_t size);

/// Whether the error output is a terminal (a console), where a person watches the progress;
/// not when it goes to a file, a pipe or the journal.
bool errorOutputIsTerminal();

} // namespace platform
