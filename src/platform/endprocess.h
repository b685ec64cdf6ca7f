#pragma once
// The end of the process. No Qt: built for Windows on its own.

namespace platform
{

/// Ends the process with `code` once main's own objects are gone: every file is closed, the
/// settings are written and the worker threads were told to stop. On Windows the process ends
/// without the libraries' detach step: a worker thread still on its way out when the process
/// ends can leave the threads library's key lock held, and the C++ run-time's detach then waits
/// for it forever, so the program would linger without a window (seen under Wine, 5 of 6 runs
/// on a loaded machine). The standard streams are flushed first. Elsewhere this is exit().
[[noreturn]] void endProcess(int code);

} // namespace platform
