#include "platform/shell.h"

#include "utf_win.h"

#include <shellapi.h>
#include <shlobj.h>

namespace platform
{
namespace
{

int showCommand(ShowMode mode)
{
    return mode == ShowMode::MinimizedNoActivate ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL;
}

// One argument as the C runtime's command-line parser splits it back (CommandLineToArgvW
// rules), so a path with blanks or quotes stays one argument.
std::string quoted(const std::string &arg)
{
    if (arg.empty())
        return {};
    if (arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

// ShellExecuteW's "open" verb; values above 32 mean success.
bool open(const std::string &file, const std::string &parameters, ShowMode mode)
{
    if (file.empty())
        return false;
    const std::wstring wfile = win::widen(file);
    const std::wstring wparams = win::widen(parameters);
    const HINSTANCE rc =
        ShellExecuteW(nullptr, L"open", wfile.c_str(), wparams.empty() ? nullptr : wparams.c_str(),
                      nullptr, showCommand(mode));
    return reinterpret_cast<INT_PTR>(rc) > 32;
}

} // namespace

ExeRunner exeRunner()
{
    return ExeRunner::Native;
}

bool shellOpen(const std::string &target, ShowMode mode)
{
    return open(target, {}, mode);
}

bool shellOpenWatched(const std::string &target, ShowMode mode, int *statusFd)
{
    if (statusFd)
        *statusFd = -1; // ShellExecuteW has decided already
    return open(target, {}, mode);
}

int takeOpenerStatus(int, bool)
{
    return -1;
} // never handed out here

bool startProgram(const std::string &program, const std::string &argument, ShowMode mode)
{
    return open(program, quoted(argument), mode);
}

} // namespace platform

namespace platform
{

OpenWithResult openWithChooser(const std::string &path, std::intptr_t parent)
{
    const std::wstring file = win::widen(path);
    OPENASINFO info{};
    info.pcszFile = file.c_str();
    // Opens the file with the choice, and offers to keep it for files of this kind.
    info.oaifInFlags = OAIF_ALLOW_REGISTRATION | OAIF_REGISTER_EXT | OAIF_EXEC;
    // The shell's dialogs need COM on the calling thread; another apartment already set up
    // there serves as well.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const HRESULT shown = SHOpenWithDialog(reinterpret_cast<HWND>(parent), &info);
    if (SUCCEEDED(com))
        CoUninitialize();
    if (shown == S_OK)
        return OpenWithResult::Opened;
    if (shown == S_FALSE || shown == HRESULT_FROM_WIN32(ERROR_CANCELLED))
        return OpenWithResult::Cancelled;
    return OpenWithResult::Unavailable;
}

bool moveToTrash(const std::string &path, std::string *trashedAs)
{
    if (trashedAs)
        trashedAs->clear(); // the Recycle Bin's own "Wiederherstellen" puts it back
    // pFrom is a list of names, each ended by a null, the list by a second one.
    std::wstring from = win::widen(path);
    for (wchar_t &c : from)
        if (c == L'/')
            c = L'\\';
    from.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str(); // the string's own terminator is the second null
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    return SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}

bool restoreFromTrash(const std::string &, const std::string &)
{
    return false;
}

std::string trashInfo(const std::string &path, const std::string &deletionDate)
{
    // The Recycle Bin keeps its own records; the text is only for the tests of both halves.
    static const char hex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            escaped += char(c);
        else
            escaped += {'%', hex[c >> 4], hex[c & 15]};
    }
    return "[Trash Info]\nPath=" + escaped + "\nDeletionDate=" + deletionDate + "\n";
}

} // namespace platform
