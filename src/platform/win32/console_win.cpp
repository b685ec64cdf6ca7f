#include "platform/console.h"

#include "utf_win.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <string>
#include <windows.h>

namespace platform
{

namespace
{

// A handle the parent passed on (a pipe, a file or its console) that writes reach.
bool passedOn(DWORD which)
{
    const HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// Points the C stream and the process's standard handle at the console.
void toConsole(std::FILE *stream, DWORD which)
{
    const int target = stream == stderr ? 2 : 1;
    if (std::freopen("CONOUT$", "w", stream)) {
        SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
        return;
    }
    // Wine's run-time library reopens no stream that started without a handle: there at least
    // the descriptor and the standard handle reach the console.
    const HANDLE h =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_TEXT);
    if (fd < 0) {
        CloseHandle(h);
        return;
    }
    if (_dup2(fd, target) == 0)
        SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(target)));
    _close(fd);
}

// How many bytes at the end of `s` start a UTF-8 character that is not complete yet.
std::size_t cutCharacter(const std::string &s)
{
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
        const auto c = static_cast<unsigned char>(s[s.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for the lead
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

struct Pending {
    std::mutex lock;
    std::string cut; // the start of a character the last write ended in
};

} // namespace

bool writeText(StandardStream stream, const char *utf8, std::size_t size)
{
    const bool err = stream == StandardStream::Err;
    std::FILE *file = err ? stderr : stdout;
    const HANDLE h = GetStdHandle(err ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode))
        return std::fwrite(utf8, 1, size, file) == size && std::fflush(file) == 0;

    // A console shows bytes in its code page, where the two bytes of a UTF-8 "ß" are two other
    // characters: it gets the characters themselves.
    static Pending pending[2];
    Pending &p = pending[err ? 1 : 0];
    const std::lock_guard<std::mutex> guard(p.lock);
    std::string text = std::move(p.cut);
    p.cut.clear();
    text.append(utf8, size);
    const std::size_t cut = cutCharacter(text);
    p.cut = text.substr(text.size() - cut);
    text.resize(text.size() - cut);
    std::fflush(file); // what the C stream holds comes first
    const std::wstring wide = win::widen(text);
    for (std::size_t at = 0; at < wide.size();) {
        // Small pieces: older consoles refuse a single write of more than 64 KB.
        const DWORD piece = DWORD(std::min<std::size_t>(wide.size() - at, 8192));
        DWORD written = 0;
        if (!WriteConsoleW(h, wide.data() + at, piece, &written, nullptr) || written == 0)
            return false;
        at += written;
    }
    return true;
}

void attachParentConsole()
{
    const bool out = passedOn(STD_OUTPUT_HANDLE);
    const bool err = passedOn(STD_ERROR_HANDLE);
    if (out && err)
        return;
    // Denied means a console is there already (Wine hands its programs one).
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
        return; // started from Explorer or the Task Scheduler: nothing to print to
    if (!out)
        toConsole(stdout, STD_OUTPUT_HANDLE);
    if (!err)
        toConsole(stderr, STD_ERROR_HANDLE);
}

bool errorOutputIsTerminal()
{
    // A console's handle has a mode; a file or a pipe has none.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

} // namespace platform
