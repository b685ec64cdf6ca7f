// A stand-in for the vendor's converter: a window with the converter's title and child windows
// in a known order. It logs (UTF-8, one line per event) when it started, what its fields held
// when the source button was clicked, and when it closed; also the arguments it was given.
//
// Environment: FAKECONV_LOG (log file), FAKECONV_READY (name of an event set once every child
// exists), FAKECONV_TITLE=trimmed (title without the trailing blanks),
// FAKECONV_LAYOUT=swapped (a Static numbered 4, an Edit numbered 5).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr int sourceButtonId = 103;
constexpr UINT_PTR lifetimeTimer = 1;
constexpr UINT lifetimeMs = 60000; // never outlive a stuck test run

std::wstring env(const wchar_t *name)
{
    wchar_t buf[1024];
    const DWORD n = GetEnvironmentVariableW(name, buf, 1024);
    return n > 0 && n < 1024 ? std::wstring(buf, n) : std::wstring();
}

std::string utf8(const std::wstring &s)
{
    if (s.empty())
        return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void logLine(const std::string &line)
{
    const std::wstring path = env(L"FAKECONV_LOG");
    if (path.empty())
        return;
    FILE *f = _wfopen(path.c_str(), L"ab");
    if (!f)
        return;
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
}

std::vector<HWND> fields; // counted children, by field number - 1

std::string textOf(HWND h)
{
    wchar_t buf[512];
    const int n = GetWindowTextW(h, buf, 512);
    return utf8(std::wstring(buf, std::size_t(n > 0 ? n : 0)));
}

int checkOf(HWND h)
{
    return int(SendMessageW(h, BM_GETCHECK, 0, 0));
}

LRESULT CALLBACK windowProc(HWND window, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(wp) == sourceButtonId && HIWORD(wp) == BN_CLICKED && fields.size() >= 14)
            logLine("click f3=" + textOf(fields[2]) + "|f4=" + textOf(fields[3]) +
                    "|f5=" + textOf(fields[4]) + "|f6=" + textOf(fields[5]) +
                    "|c12=" + std::to_string(checkOf(fields[11])) +
                    "|c14=" + std::to_string(checkOf(fields[13])));
        return 0;
    case WM_TIMER:
        if (wp == lifetimeTimer)
            DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        logLine("closed");
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, msg, wp, lp);
}

HWND child(HWND parent, const wchar_t *cls, const wchar_t *text, DWORD style = 0, int id = 0,
           bool counted = true)
{
    static int y = 0;
    HWND h =
        CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, y += 22, 300, 20, parent,
                        reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
    if (counted)
        fields.push_back(h);
    return h;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;
    logLine("start pid=" + std::to_string(GetCurrentProcessId()) + "|show=" + std::to_string(show));
    // The arguments as the C runtime split the command line, one per "|".
    std::string args = "args=";
    for (int i = 1; i < __argc; ++i)
        args += (i > 1 ? "|" : "") + utf8(__wargv[i]);
    logLine(args);

    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"FakeConverterWindow";
    if (!RegisterClassW(&wc))
        return 1;

    const bool trimmed = env(L"FAKECONV_TITLE") == L"trimmed";
    const bool swapped = env(L"FAKECONV_LAYOUT") == L"swapped";
    const wchar_t *title =
        trimmed ? L"Video format .264 conversion" : L"Video format .264 conversion       ";
    HWND main = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 0, 0, 400, 500,
                                nullptr, nullptr, instance, nullptr);
    if (!main)
        return 2;
    // A hidden top-level window with a title, for the visibility flag of the window list.
    CreateWindowExW(0, wc.lpszClassName, L"fakeconv hidden helper", WS_OVERLAPPEDWINDOW, 0, 0, 10,
                    10, nullptr, nullptr, instance, nullptr);

    child(main, L"Static", L"Konverter");                                // 1
    child(main, L"ListBox", L"", 0, 0, false);                           // not counted
    child(main, L"Edit", L"frei");                                       // 2
    child(main, L"Button", L"Source...", BS_PUSHBUTTON, sourceButtonId); // 3
    if (swapped) {
        child(main, L"Static", L"Statisch 4"); // 4
        child(main, L"Edit", L"Edit 5");       // 5
    } else {
        child(main, L"Edit", L"C:\\Vidéos\\Übersicht");           // 4
        child(main, L"Button", L"Target...", BS_PUSHBUTTON, 105); // 5
    }
    child(main, L"Edit", L"C:\\alt\\ziel");                                  // 6
    child(main, L"Static", L"Format");                                       // 7
    child(main, L"Button", L"mp4", BS_AUTORADIOBUTTON);                      // 8
    child(main, L"Button", L"avi", BS_AUTORADIOBUTTON);                      // 9
    child(main, L"Static", L"Optionen");                                     // A
    child(main, L"Edit", L"e11");                                            // B
    HWND c12 = child(main, L"Button", L"Original löschen", BS_AUTOCHECKBOX); // C
    child(main, L"Button", L"d13", BS_AUTOCHECKBOX);                         // D
    child(main, L"Button", L"Unterordner", BS_AUTOCHECKBOX);                 // E
    child(main, L"Static", L"s15");                                          // F
    child(main, L"Button", L"Start", BS_PUSHBUTTON, 116);                    // 10
    SendMessageW(c12, BM_SETCHECK, BST_CHECKED, 0);

    ShowWindow(main, show >= 0 ? show : SW_SHOWNORMAL);
    SetTimer(main, lifetimeTimer, lifetimeMs, nullptr);

    const std::wstring ready = env(L"FAKECONV_READY");
    if (!ready.empty())
        if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready.c_str())) {
            SetEvent(event);
            CloseHandle(event);
        }

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
