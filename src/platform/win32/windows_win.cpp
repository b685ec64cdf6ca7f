#include "platform/windows.h"

#include "utf_win.h"

namespace platform
{
namespace
{

HWND hwnd(WindowHandle h)
{
    return reinterpret_cast<HWND>(h);
}
WindowHandle handle(HWND h)
{
    return reinterpret_cast<WindowHandle>(h);
}

BOOL CALLBACK collectTopLevel(HWND window, LPARAM param)
{
    auto *list = reinterpret_cast<std::vector<TopLevelWindow> *>(param);
    wchar_t title[256];
    const int n = GetWindowTextW(window, title, 256);
    const std::size_t length = win::withoutBrokenPair(title, std::size_t(n > 0 ? n : 0));
    list->push_back({handle(window), IsWindowVisible(window) != FALSE, win::narrow(title, length)});
    return TRUE; // always on to the next window
}

BOOL CALLBACK collectChild(HWND window, LPARAM param)
{
    reinterpret_cast<std::vector<WindowHandle> *>(param)->push_back(handle(window));
    return TRUE;
}

} // namespace

std::vector<TopLevelWindow> topLevelWindows()
{
    std::vector<TopLevelWindow> list;
    EnumWindows(collectTopLevel, reinterpret_cast<LPARAM>(&list));
    return list;
}

WindowHandle findWindow(const std::string &title)
{
    return handle(FindWindowW(nullptr, win::widen(title).c_str()));
}

std::vector<WindowHandle> childWindows(WindowHandle parent)
{
    std::vector<WindowHandle> list;
    if (parent != 0)
        EnumChildWindows(hwnd(parent), collectChild, reinterpret_cast<LPARAM>(&list));
    return list;
}

std::string windowClassName(WindowHandle window)
{
    wchar_t name[256];
    const int n = GetClassNameW(hwnd(window), name, 256);
    return n > 0 ? win::narrow(name, std::size_t(n)) : std::string();
}

std::string windowText(WindowHandle window)
{
    wchar_t text[maxWindowTextUnits + 1] = {};
    const LRESULT n = SendMessageW(hwnd(window), WM_GETTEXT, WPARAM(maxWindowTextUnits + 1),
                                   reinterpret_cast<LPARAM>(text));
    std::size_t length = n > 0 ? std::size_t(n) : 0;
    if (length > maxWindowTextUnits)
        length = maxWindowTextUnits;
    return win::narrow(text, win::withoutBrokenPair(text, length));
}

bool setWindowText(WindowHandle window, const std::string &text)
{
    const std::wstring wide = win::widen(text);
    return SendMessageW(hwnd(window), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str())) != 0;
}

bool setCheck(WindowHandle window, bool checked)
{
    if (!IsWindow(hwnd(window)))
        return false;
    SendMessageW(hwnd(window), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    return true;
}

bool clickButton(WindowHandle window)
{
    if (!IsWindow(hwnd(window)))
        return false;
    SendMessageW(hwnd(window), BM_CLICK, 0, 0);
    return true;
}

bool closeWindow(WindowHandle window)
{
    return window != 0 && PostMessageW(hwnd(window), WM_CLOSE, 0, 0) != FALSE;
}

bool restoreWindow(WindowHandle window)
{
    if (!IsWindow(hwnd(window)))
        return false;
    ShowWindow(hwnd(window), SW_RESTORE);
    return true;
}

} // namespace platform
