#pragma once
// Opening documents and URLs, starting programs. No Qt: built for Windows on its own.
#include <string>

namespace platform {

enum class ShowMode { Normal, MinimizedNoActivate };

/// How this system runs a Windows program (".exe"): itself, through Wine, or not at all.
enum class ExeRunner { Native, Wine, None };

/// Windows: Native. Linux: Wine when wine is on PATH, else None.
ExeRunner exeRunner();

/// Opens a document or URL with its registered program ("open" verb). Windows: ShellExecuteW.
/// Linux: xdg-open, started directly without a shell and detached. Returns whether the start
/// succeeded (not whether a program was found for the target).
bool shellOpen(const std::string &target, ShowMode mode = ShowMode::Normal);

/// Starts a program with one argument (empty: none) in the given show mode, without a shell.
/// Windows: ShellExecuteW "open" (a bare name is resolved by the shell, the working directory
/// first). Linux: a ".exe" runs under wine when wine is on PATH, anything else directly (PATH
/// search for a bare name); the show mode is not used. Returns whether the start succeeded.
bool startProgram(const std::string &program, const std::string &argument, ShowMode mode);

} // namespace platform
