#pragma once
// Opening documents and URLs, starting programs. No Qt: built for Windows on its own.
#include <cstdint>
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

/// How the system's own "Open with" chooser went.
enum class OpenWithResult { Opened, Cancelled, Unavailable };

/// Shows the system's own chooser of a program for a file (path in UTF-8); the file opens with
/// the program chosen. Windows: SHOpenWithDialog, modal to the window `parent` (0: none). This
/// layer has none elsewhere (Unavailable): on Linux the desktop portal's chooser is asked over
/// D-Bus, above this layer.
OpenWithResult openWithChooser(const std::string &path, std::intptr_t parent);

/// Moves a file into the user's waste basket, so that the file manager can put it back. Linux:
/// the freedesktop.org trash (the home trash when the file lies on the same file system as
/// $XDG_DATA_HOME, else $topdir/.Trash/$uid or $topdir/.Trash-$uid), with the ".trashinfo" Path
/// URL-escaped (every byte but letters, digits, "-._~" and "/" as %XX), the name in the trash
/// folder the file's own (cut to fit, numbered when taken). Windows: SHFileOperationW with
/// FOF_ALLOWUNDO. Returns whether the file is in the waste basket; trashedAs, when given, gets
/// where it lies there (Linux; empty on Windows, whose Recycle Bin puts it back itself).
bool moveToTrash(const std::string &path, std::string *trashedAs = nullptr);

/// Puts a file moved by moveToTrash back under its former path, never over a file that took
/// that name meanwhile, and removes its trash record. False when it cannot (also on Windows).
bool restoreFromTrash(const std::string &trashedAs, const std::string &path);

/// The ".trashinfo" text for a file at this path (absolute for the home trash, relative to the
/// top folder for the others) deleted at this local time ("2027-01-04T15:11:38").
std::string trashInfo(const std::string &path, const std::string &deletionDate);

} // namespace platform
