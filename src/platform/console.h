#pragma once
// The console of a command-line mode. No Qt: built for Windows on its own.

namespace platform
{

/// Makes stdout and stderr reach the console of the program that started this one. A Windows
/// program built for the window subsystem starts without a console, so a mode that prints
/// attaches to its parent's console (when there is one); a stream the parent redirected to a
/// pipe or file stays as it is. Elsewhere the streams are there already.
void attachParentConsole();

/// Ends the process with `code` once main's own objects are gone: every file is closed, the
/// settings are written and the worker threads were told to stop. On Windows the process ends
/// without the libraries' detach step: a worker thread still on its way out when the process
/// ends can leave the threads library's key lock held, and the C++ run-time's detach then waits
/// for it forever, so the program would linger without a window (seen under Wine, 5 of 6 runs
/// on a loaded machine). The standard streams are flushed first. Elsewhere this is exit().
[[noreturn]] void endProcess(int code);

/// Whether the error output is a terminal (a console), where a person watches the progress;
/// not when it goes to a file, a pipe or the journal.
bool errorOutputIsTerminal();

} // namespace platform
