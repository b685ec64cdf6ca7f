#pragma once
// Running processes, as the operating system lists them. No Qt: built for Windows on its own.
#include <string>
#include <vector>

namespace platform
{

/// The executable field of every running process, in snapshot order (UTF-8).
/// Windows: szExeFile of the Toolhelp32 snapshot. Linux: the file name of /proc/PID/exe,
/// else the first word of cmdline, else comm, in ascending PID order; a program run by Wine's
/// loader is named by the .exe in its command line (file name only), as on Windows. Sets *ok
/// to false and returns an empty list when no snapshot could be taken.
std::vector<std::string> runningExecutables(bool *ok = nullptr);

} // namespace platform
