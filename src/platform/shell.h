#pragma once
// Opening documents and URLs, starting programs. No Qt: built for Windows on its own.
#include <string>

namespace platform
{

enum class ShowMode { Normal, MinimizedNoActivate };

/// How this system runs a Windows program (".exe"): itself, through Wine, or not at all.
enum class ExeRunner { Native, Wine, None };

/// Windows: Native. Linux: Wine when wine is on PATH, else None.
ExeRunner exeRunner();

/// Opens a document or URL with its registered program ("open" verb). Windows: ShellExecuteW.
/// Linux: xdg-open, started directly without a shell and detached. Returns whether the start
/// succeeded (not whether a program was found for the target).
bool shellOpen(const std::string &target, ShowMode mode = ShowMode::Normal);

/// As shellOpen, and tells later how the opener ended. On success *statusFd is the read end of
/// a pipe (close-on-exec; the caller closes it) that yields one int once the opener has ended:
/// its exit status, 0 when it found a program for the target (Linux: xdg-open's status). Where
/// the opening is decided at once (Windows: ShellExecuteW), *statusFd is -1.
bool shellOpenWatched(const std::string &target, ShowMode mode, int *statusFd);

/// Reads the status from a descriptor of shellOpenWatched once it is readable, and closes it.
/// -1 when no status came (the watcher ended without one). Closes only, when read is false.
int takeOpenerStatus(int statusFd, bool read = true);

/// Starts a program with one argument (empty: none) in the given show mode, without a shell.
/// Windows: ShellExecuteW "open" (a bare name is resolved by the shell, the working directory
/// first). Linux: a ".exe" runs under wine when wine is on PATH, anything else directly (PATH
/// search for a bare name); the show mode is not used. Returns whether the start succeeded.
bool startProgram(const std::string &program, const std::string &argument, ShowMode mode);

} // namespace platform
