#pragma once
// Top-level and child windows of other programs. No Qt: built for Windows on its own.
#include <cstdint>
#include <string>
#include <vector>

namespace platform
{

/// A window handle as the system gives it (HWND on Windows, an X11 window id on Linux); 0 is none.
using WindowHandle = std::intptr_t;

/// One top-level window as the enumeration saw it.
struct TopLevelWindow {
    WindowHandle handle = 0;
    bool visible = false;
    std::string title; // UTF-8, at most 255 characters
};

/// Every top-level window in the order the system enumerates them. Windows: EnumWindows,
/// IsWindowVisible, GetWindowTextW. Linux: the clients of _NET_CLIENT_LIST where an X display
/// is reachable, else none.
std::vector<TopLevelWindow> topLevelWindows();

/// The top-level window whose title is exactly `title` (UTF-8), of any class; 0 when there is
/// none. Windows: FindWindowW. Linux: the first _NET_CLIENT_LIST client with that title.
WindowHandle findWindow(const std::string &title);

/// Every descendant of `parent` in the system's enumeration order (EnumChildWindows).
/// Linux: none (other programs' controls are not reachable there).
std::vector<WindowHandle> childWindows(WindowHandle parent);

/// The window's class name (GetClassNameW); empty when it cannot be read. Linux: empty.
std::string windowClassName(WindowHandle window);

/// The window's text through WM_GETTEXT with a 256-character buffer, so at most 255
/// characters; empty when there is none. Linux: empty.
std::string windowText(WindowHandle window);

/// The most characters setWindowText/windowText pass: the 256-character buffer minus its NUL.
/// Counted in UTF-16 units, as the Windows text messages count them.
constexpr std::size_t maxWindowTextUnits = 255;

/// Sends WM_SETTEXT and waits for it; true when the window took the text. Linux: false.
bool setWindowText(WindowHandle window, const std::string &text);

/// Sends BM_SETCHECK (BST_CHECKED or BST_UNCHECKED) and waits for it; true when the window
/// exists. Linux: false.
bool setCheck(WindowHandle window, bool checked);

/// Sends BM_CLICK and waits until the window's owner has handled the click; true when the
/// window exists. Linux: false.
bool clickButton(WindowHandle window);

/// Asks the window to close: WM_CLOSE posted, not sent, so a converter that asks a question
/// before closing cannot hold us up. Linux: WM_DELETE_WINDOW to an X client that supports it.
/// True when the request went out.
bool closeWindow(WindowHandle window);

/// Restores a minimised window and brings it to the front (ShowWindow SW_RESTORE).
/// Linux: false (left to the window manager).
bool restoreWindow(WindowHandle window);

} // namespace platform
