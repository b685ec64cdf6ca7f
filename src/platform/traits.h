#pragma once
// What the system the program runs on is like, as constants that the code above asks in place
// of the system's name. No Qt.

namespace platform
{

/// Whether the desktop finds the program's name and icon through its desktop entry and the icon
/// theme (freedesktop.org desktops; Windows has neither).
extern const bool kDesktopEntries;
/// Whether another program's controls are windows of their own that messages reach (Windows;
/// an X11 program's controls are no windows).
extern const bool kChildWindowsReachable;
/// Whether every local user can read a program's command line (Linux: /proc; not Windows).
extern const bool kCommandLinesPublic;
/// Whether one file's path may be spelt in any case of its letters (Windows).
extern const bool kPathsIgnoreCase;
/// Whether a local socket is a file in a folder (POSIX) rather than a name of its own (Windows:
/// a named pipe).
extern const bool kLocalSocketsAreFiles;

} // namespace platform
