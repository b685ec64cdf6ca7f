// The Windows platform layer and the converter form filling, run under Wine against the
// stand-in converter (fakeconv.exe, beside this program). Prints failures and, last,
// "N passed, M failed"; exits non-zero on any failure.
#include "converter/formfill.h"
#include "platform/mappedfile.h"
#include "platform/pendingfile.h"
#include "platform/processes.h"
#include "platform/protect.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "platform/windows.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <io.h>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// Exercises the platform wrappers and the form filling against real processes, windows, files, a
// console and the sound device, and counts how each expectation turns out. wmain sets up the
// folder, the job and the watchdog, then runs the tests one after another; each reports through
// check into the two counters. The converter tests share one path: prepareEnvironment names a log
// and an event, a process is started, its window is found by title and driven, and closeAndWait
// ends it. Since windows are looked up by title, one converter has to be gone before the next is
// started. Process handles gather in children until endChildren closes them.
int passed = 0;
int failed = 0;

// Only counts and prints; the calling test goes on after a failure. A test whose later steps
// depend on the checked condition therefore has to test it again and return itself.
void check(bool ok, const std::string &what)
{
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL: %s\n", what.c_str());
        // Flushed per failure, so the line is already out if the run ends abruptly afterwards.
        std::fflush(stdout);
    }
}

// Both arguments must deduce the same T, which is why callers write int(...), DWORD(7) or
// std::string(...) around the expected value. A failure prints the description only, not the
// values.
template <typename T> void checkEqual(const T &actual, const T &expected, const std::string &what)
{
    check(actual == expected, what);
}
// Preferred over the template for strings, and it prints both values. It also accepts a string
// beside a plain const char *, where the template could not deduce one T.
void checkEqual(const std::string &actual, const std::string &expected, const std::string &what)
{
    check(actual == expected, what + ": got \"" + actual + "\", expected \"" + expected + "\"");
}

// The comparison is exact and case-sensitive. testConverterByName relies on that to tell
// qvconverter.exe from QvConverter.exe.
bool contains(const std::vector<std::string> &list, const std::string &value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Set once in wmain, without a trailing backslash, so every use adds its own separator.
std::wstring folder;          // where this program and fakeconv.exe are
std::vector<HANDLE> children; // every started converter, ended at exit whatever happened
// Not closed by hand: the system closes it when this process ends, and that is what triggers the
// kill-on-close limit set in wmain.
HANDLE job = nullptr;

// Converters that have already ended are in the list too; terminating those merely fails, and
// their handles still need closing. The list is emptied so that no handle is closed twice.
void endChildren()
{
    for (HANDLE h : children) {
        TerminateProcess(h, 99);
        CloseHandle(h);
    }
    children.clear();
}

// Kills everything and fails the run when it takes too long (a converter hanging on a message).
DWORD WINAPI watchdog(void *)
{
    // When wmain returns earlier, the process ends and takes this sleeping thread with it.
    Sleep(90000);
    // Prints the same closing line as wmain, with the timeout counted as one more failure: 40
    // passed and 0 failed so far gives "40 passed, 1 failed".
    std::printf("FAIL: watchdog: run took longer than 90 s\n%d passed, %d failed\n", passed,
                failed + 1);
    std::fflush(stdout);
    endChildren();
    // Exit code 3 tells a timeout from ordinary failures, for which wmain returns 1.
    ExitProcess(3);
}

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike here. Binary mode keeps CR LF as it is, which the redirected console test compares.
std::string readFile(const std::wstring &path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A started converter with its log; the ready event tells when every child window exists.
struct Converter {
    std::wstring log;
    // A borrowed copy of the handle held in children, which closes it; it stays null when no
    // process was started or opened. Do not close it through this struct.
    HANDLE process = nullptr;
    // True only if the event was signalled within the time limit. Window lookups make sense only
    // then.
    bool ready = false;
};

// Gives every start its own log and event name, so a late line or signal from one converter cannot
// be taken for the next one's.
int runNo = 0;

// Has to run before the start: the variables are set in this process, and the started converter
// inherits them. They stay set until the next call overwrites them. The caller owns the event and
// closes it.
void prepareEnvironment(Converter &c, const wchar_t *title, const wchar_t *layout, HANDLE &event)
{
    ++runNo;
    c.log = folder + L"\\fakeconv-" + std::to_wstring(runNo) + L".log";
    // Numbers begin at 1 again in every run and the converter appends to its log, so an old file
    // would put an old process id on the first line, where loggedPid reads it.
    DeleteFileW(c.log.c_str());
    const std::wstring eventName = L"camviewer-fakeconv-ready-" +
                                   std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(runNo);
    // Created before the start because the converter only opens an existing event. Manual reset
    // and initially unsignalled: once set it stays set, even if the wait begins later.
    event = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    SetEnvironmentVariableW(L"FAKECONV_LOG", c.log.c_str());
    SetEnvironmentVariableW(L"FAKECONV_READY", eventName.c_str());
    // A null title or layout removes the variable, so a setting from an earlier test does not
    // carry over.
    SetEnvironmentVariableW(L"FAKECONV_TITLE", title);
    SetEnvironmentVariableW(L"FAKECONV_LAYOUT", layout);
}

// The process id from the converter's first log line ("start pid=N|show=M").
DWORD loggedPid(const Converter &c, int *show = nullptr)
{
    const std::string log = readFile(c.log);
    unsigned long pid = 0;
    // -2 means that the log had no readable first line. The converter itself writes -1 when it was
    // started without a show command, so the two cases stay apart.
    int s = -2;
    std::sscanf(log.c_str(), "start pid=%lu|show=%d", &pid, &s);
    if (show)
        *show = s;
    return DWORD(pid);
}

// Starts the program directly, which yields a process handle at once. If the start fails, the
// result has a null process and ready is false.
Converter startConverter(const std::wstring &exe, const wchar_t *title = nullptr,
                         const wchar_t *layout = nullptr)
{
    Converter c;
    HANDLE event = nullptr;
    prepareEnvironment(c, title, layout, event);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The quotes keep a path with blanks together as the program name. The string is a local,
    // non-const one because CreateProcessW may write into its command line buffer.
    std::wstring cmd = L"\"" + exe + L"\"";
    if (CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi)) {
        CloseHandle(pi.hThread);
        // Stored before the wait, so that a converter which never gets ready is ended as well.
        children.push_back(pi.hProcess);
        c.process = pi.hProcess;
        // The event comes first because the lowest signalled index is reported. If the process
        // dies early, the wait ends at once with index 1 and ready stays false, instead of using
        // up the 15 seconds.
        const HANDLE waitOn[] = {event, pi.hProcess};
        c.ready = WaitForMultipleObjects(2, waitOn, FALSE, 15000) == WAIT_OBJECT_0;
    }
    CloseHandle(event);
    return c;
}

// Started through the shell by bare name, as the program starts the real converter.
Converter shellStartConverter(const std::string &name, platform::ShowMode mode, bool *started)
{
    Converter c;
    HANDLE event = nullptr;
    prepareEnvironment(c, nullptr, nullptr, event);
    *started = platform::startProgram(name, "", mode);
    // There is no process handle to watch here, so a converter that dies early costs the full 15
    // seconds.
    c.ready = *started && WaitForSingleObject(event, 15000) == WAIT_OBJECT_0;
    CloseHandle(event);
    // The converter logs its process id before it sets the event, so the id can be read once ready
    // is true. The rights asked for are those needed by TerminateProcess in endChildren and by the
    // wait in closeAndWait.
    if (c.ready)
        if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, loggedPid(c))) {
            children.push_back(h);
            c.process = h;
        }
    return c;
}

// WM_CLOSE must end the converter (bounded wait).
void closeAndWait(const Converter &c, platform::WindowHandle window, const std::string &what)
{
    check(platform::closeWindow(window), what + ": close request posted");
    // A null process fails the check without waiting. The log is read only after this wait, when
    // the converter has had its chance to write "closed".
    check(c.process && WaitForSingleObject(c.process, 10000) == WAIT_OBJECT_0,
          what + ": WM_CLOSE ends the converter");
    check(readFile(c.log).find("closed\n") != std::string::npos,
          what + ": converter saw the close");
}

// Keeps the order of childWindows, so index i holds field i + 1: fields[2] is field 3. The
// converter's 17 children become 16 because the ListBox is not counted.
std::vector<platform::WindowHandle> countedChildren(platform::WindowHandle conv)
{
    std::vector<platform::WindowHandle> out;
    for (auto h : platform::childWindows(conv))
        if (converter::isCountedClass(platform::windowClassName(h)))
            out.push_back(h);
    return out;
}

// SendMessageW waits for the answer of the other process. The message carries no pointers, so
// nothing has to be copied between the two.
int checkState(platform::WindowHandle h)
{
    return int(SendMessageW(reinterpret_cast<HWND>(h), BM_GETCHECK, 0, 0));
}

// Umlauts, a blank and a trailing backslash, so that text written to the fields and read back has
// to survive the conversion between UTF-8 and UTF-16.
const std::string showDir = "C:\\Kamera Müll\\Größe\\20240315\\";

// Works through one converter from start to close, and the order matters: the old text of field 4
// is read before the first fill replaces it, and the second fill expects what the first one left.
void testProcessesAndWindows()
{
    bool ok = false;
    const auto before = platform::runningExecutables(&ok);
    check(ok, "process snapshot taken");
    check(contains(before, "winetest.exe"), "own exe in the process list");

    Converter c = startConverter(folder + L"\\fakeconv.exe");
    check(c.ready, "fakeconv started and ready");
    if (!c.ready)
        return;
    const auto running = platform::runningExecutables();
    check(contains(running, "fakeconv.exe"), "child in the process list");

    const auto conv = platform::findWindow(converter::converterTitle);
    check(conv != 0, "converter window found by its exact title");
    // The window's real title ends in seven blanks, so this shows that the search neither trims
    // nor accepts a beginning.
    checkEqual(platform::findWindow("Video format .264 conversion"), platform::WindowHandle(0),
               "title without the seven blanks not found");

    const auto windows = platform::topLevelWindows();
    const auto mainEntry =
        std::find_if(windows.begin(), windows.end(), [&](auto &w) { return w.handle == conv; });
    check(mainEntry != windows.end() && mainEntry->visible &&
              mainEntry->title == converter::converterTitle,
          "converter in the window list, visible, full title");
    const auto hidden = std::find_if(windows.begin(), windows.end(),
                                     [](auto &w) { return w.title == "fakeconv hidden helper"; });
    check(hidden != windows.end() && !hidden->visible, "hidden window listed as not visible");

    const auto all = platform::childWindows(conv);
    // Joins the class names into one string, each followed by a comma, so a single comparison
    // covers number, kind and order of the children, the uncounted ListBox included.
    std::string classes;
    for (auto h : all)
        classes += platform::windowClassName(h) + ",";
    checkEqual(
        classes,
        std::string("Static,ListBox,Edit,Button,Edit,Button,Edit,Static,Button,Button,Static,Edit,"
                    "Button,Button,Button,Static,Button,"),
        "child windows in creation order");

    const auto fields = countedChildren(conv);
    check(fields.size() == 16, "16 counted children");
    // The code below indexes up to fields[15], so any other count ends the test here.
    if (fields.size() != 16)
        return;
    const std::string oldField4 = platform::windowText(fields[3]);
    checkEqual(oldField4, std::string("C:\\Vidéos\\Übersicht"),
               "WM_GETTEXT across processes, non-ASCII");

    const auto fill = converter::fillConverterWindow(showDir, 0);
    checkEqual(fill.converterWnd, conv, "fill: ConverterWnd");
    checkEqual(fill.sourceButtonWnd, fields[2], "fill: SourceButtonWnd is field 3");
    check(fill.lines.size() == 16, "fill: one line per counted child");
    if (fill.lines.size() == 16) {
        checkEqual(fill.lines[3], converter::fieldLine(4, fields[3], oldField4),
                   "field line 4 shows the old text");
        checkEqual(fill.lines[2], converter::fieldLine(3, fields[2], "Source..."), "field line 3");
        // The field number is written in hexadecimal: index 11 is field 12 and shows as C, index
        // 15 is field 16 and shows as 10. Only the beginning is compared, 24 characters here and
        // 25 below, where the number has two digits.
        checkEqual(fill.lines[11].substr(0, 24), std::string("Edit gefunden! Feld: C, "),
                   "field 12 numbered C");
        checkEqual(fill.lines[15].substr(0, 25), std::string("Edit gefunden! Feld: 10, "),
                   "field 16 numbered 10");
    }
    checkEqual(platform::windowText(fields[2]), std::string("Quelle"), "field 3 Quelle");
    checkEqual(platform::windowText(fields[3]), showDir, "field 4 ShowDir");
    checkEqual(platform::windowText(fields[4]), std::string("Ziel"), "field 5 Ziel");
    checkEqual(platform::windowText(fields[5]), showDir, "field 6 ShowDir");
    checkEqual(platform::windowText(fields[1]), std::string("frei"), "field 2 unchanged");
    // The converter starts with field 12 ticked and field 14 not, so both checks prove a change
    // and not just the initial state.
    checkEqual(checkState(fields[11]), int(BST_UNCHECKED), "field 12 unticked");
    checkEqual(checkState(fields[13]), int(BST_CHECKED), "field 14 ticked");
    // The click is sent and waited for, so the converter has logged it by now, after the fields.
    const std::string log = readFile(c.log);
    check(log.find("click f3=Quelle|f4=" + showDir + "|f5=Ziel|f6=" + showDir + "|c12=0|c14=1\n") !=
              std::string::npos,
          "source button clicked after the fields were filled; log: " + log);

    // A second walk with a ShowDir that does not fit leaves the edit fields alone.
    const std::string tooLong = "C:\\" + std::string(300, 'x');
    // The fields still hold showDir from the first fill, so "kept" means that they read showDir
    // again. The same text appears as the old text in the line for field 4.
    const auto again = converter::fillConverterWindow(tooLong, fill.sourceButtonWnd);
    checkEqual(platform::windowText(fields[3]), showDir, "too long ShowDir: field 4 kept");
    checkEqual(platform::windowText(fields[5]), showDir, "too long ShowDir: field 6 kept");
    check(again.lines.size() == 16 &&
              again.lines[3] ==
                  converter::fieldLine(4, fields[3], showDir) + converter::showDirTooLongNote,
          "too long ShowDir: the field line says so");

    closeAndWait(c, conv, "standard converter");
    checkEqual(platform::findWindow(converter::converterTitle), platform::WindowHandle(0),
               "closed converter not found");
}

// Puts a Static where field 4 should be an Edit, and an Edit where field 5 should be a button. The
// fill has to go by class as well as number and leave both alone; the count stays at 16, so field
// 6 is still found at index 5.
void testSwappedLayout()
{
    Converter c = startConverter(folder + L"\\fakeconv.exe", nullptr, L"swapped");
    check(c.ready, "swapped fakeconv ready");
    if (!c.ready)
        return;
    const auto conv = platform::findWindow(converter::converterTitle);
    const auto fields = countedChildren(conv);
    const auto fill = converter::fillConverterWindow(showDir, 0);
    check(fields.size() == 16 && fill.lines.size() == 16, "swapped: 16 fields");
    if (fields.size() == 16) {
        checkEqual(platform::windowText(fields[3]), std::string("Statisch 4"),
                   "Static numbered 4 keeps its text");
        checkEqual(platform::windowText(fields[4]), std::string("Edit 5"),
                   "Edit numbered 5 keeps its text");
        checkEqual(platform::windowText(fields[5]), showDir, "swapped: field 6 ShowDir");
    }
    closeAndWait(c, conv, "swapped converter");
}

void testTrimmedTitle()
{
    Converter c = startConverter(folder + L"\\fakeconv.exe", L"trimmed");
    check(c.ready, "trimmed fakeconv ready");
    if (!c.ready)
        return;
    // A non-zero handle is passed in, yet the result must still report no converter.
    const auto fill = converter::fillConverterWindow(showDir, 0x1234);
    checkEqual(fill.converterWnd, platform::WindowHandle(0), "trimmed title: ConverterWnd 0");
    check(fill.lines == std::vector<std::string>{converter::notFoundLine},
          "trimmed title: not-found line");
    check(readFile(c.log).find("click") == std::string::npos, "trimmed title: nothing clicked");
    // The window can be found only by the title it really has here, since converterTitle ends in
    // the blanks this one lacks.
    closeAndWait(c, platform::findWindow("Video format .264 conversion"), "trimmed converter");
}

// The converter counts as running only under its exact name; started through the shell by
// bare name from the working directory, minimised without activation.
void testConverterByName()
{
    // Two folders, because Windows file names ignore case: in one folder the second copy would
    // replace the first instead of standing beside it.
    const std::wstring lower = folder + L"\\lower";
    const std::wstring prog = folder + L"\\prog";
    CreateDirectoryW(lower.c_str(), nullptr);
    CreateDirectoryW(prog.c_str(), nullptr);
    CopyFileW((folder + L"\\fakeconv.exe").c_str(), (lower + L"\\qvconverter.exe").c_str(), FALSE);
    CopyFileW((folder + L"\\fakeconv.exe").c_str(), (prog + L"\\QvConverter.exe").c_str(), FALSE);

    Converter small = startConverter(lower + L"\\qvconverter.exe");
    check(small.ready, "qvconverter.exe ready");
    const auto withSmall = platform::runningExecutables();
    check(contains(withSmall, "qvconverter.exe"), "qvconverter.exe listed as it is named");
    check(!converter::converterListed(withSmall),
          "qvconverter.exe does not count as the converter");
    // This one must be gone before the next start, as both windows carry the same title and
    // findWindow could return either.
    if (small.ready)
        closeAndWait(small, platform::findWindow(converter::converterTitle), "qvconverter.exe");

    // The bare name is to be found through the working directory, so it is changed just for this
    // start. It goes back right afterwards, since later tests use paths relative to folder.
    SetCurrentDirectoryW(prog.c_str());
    bool started = false;
    Converter real =
        shellStartConverter("QvConverter.exe", platform::ShowMode::MinimizedNoActivate, &started);
    SetCurrentDirectoryW(folder.c_str());
    check(started, "startProgram by bare name from the working directory");
    check(real.ready, "QvConverter.exe ready");
    if (!real.ready)
        return;
    int show = -2;
    loggedPid(real, &show);
    // The converter logs the show command from its startup information and passes it on to
    // ShowWindow, so the check on the minimised window below rests on the same value.
    checkEqual(show, int(SW_SHOWMINNOACTIVE), "started minimised without activation");
    const auto withReal = platform::runningExecutables();
    check(converter::converterListed(withReal), "QvConverter.exe counts as the converter");
    const auto conv = platform::findWindow(converter::converterTitle);
    check(IsIconic(reinterpret_cast<HWND>(conv)) != FALSE, "converter window minimised");
    converter::fillConverterWindow(showDir, 0);
    check(IsIconic(reinterpret_cast<HWND>(conv)) == FALSE, "form filling restores the window");
    closeAndWait(real, conv, "QvConverter.exe");

    check(
        !platform::startProgram("NoSuchConverter.exe", "", platform::ShowMode::MinimizedNoActivate),
        "a missing program is reported as not started");
}

// The player gets a path with blanks as one argument, a trailing backslash included: the
// shell hands over one command line, which the started program splits at unquoted blanks.
void testArgumentQuoting()
{
    const std::wstring dir = folder + L"\\player";
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring player = dir + L"\\QvPlayer.exe";
    CopyFileW((folder + L"\\fakeconv.exe").c_str(), player.c_str(), FALSE);
    const int len = int(player.size());
    // The first call only measures, the second one fills. With an explicit length no terminating
    // null is counted, so the string gets exactly the path's bytes.
    const int n = WideCharToMultiByte(CP_UTF8, 0, player.data(), len, nullptr, 0, nullptr, nullptr);
    std::string playerUtf8(std::size_t(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, player.data(), len, playerUtf8.data(), n, nullptr, nullptr);
    // Each path is a quoting case of its own: inner blanks; blanks with a final backslash, which
    // would escape a closing quote put right after it; neither of these; and quote marks inside
    // the text.
    for (const std::string arg : {"C:\\Bilder mit Leer\\Aufnahme 1.264", "C:\\Ordner mit Leer\\",
                                  "C:\\clip.264", "D:\\\"zitiert\" x.264"}) {
        Converter c;
        HANDLE event = nullptr;
        prepareEnvironment(c, nullptr, nullptr, event);
        const bool started = platform::startProgram(playerUtf8, arg, platform::ShowMode::Normal);
        c.ready = started && WaitForSingleObject(event, 15000) == WAIT_OBJECT_0;
        CloseHandle(event);
        check(c.ready, "player started with " + arg);
        if (!c.ready)
            continue;
        if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, loggedPid(c))) {
            children.push_back(h);
            c.process = h;
        }
        const std::string log = readFile(c.log);
        // The arguments are logged before the event is set, so the line is complete by now. If it
        // is missing, the comparison gets an empty string and fails.
        const std::size_t at = log.find("args=");
        const std::string line =
            at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
        // The converter puts "|" between arguments, so a path that came apart shows: the first
        // one, unquoted, would read "args=C:\Bilder|mit|Leer\Aufnahme|1.264".
        checkEqual(line, "args=" + arg, "player's argument");
        // Closed within the loop, because the next pass looks for the same title.
        closeAndWait(c, platform::findWindow(converter::converterTitle), "player");
    }
}

void testProtect()
{
    // Holds an embedded null and a byte that is not valid UTF-8, so the round trip proves that
    // bytes and length are kept, not just text. The null is added as a character since a literal
    // would be cut there.
    const std::string clear = std::string("Passwört@:") + '\0' + "\xff";
    const auto blob = platform::protectData(clear);
    check(blob.has_value(), "DPAPI protect");
    if (!blob)
        return;
    check(platform::unprotectData(*blob) == clear, "DPAPI round trip");
    // Equal clear text gives different blobs, so blobs cannot be compared to find out whether the
    // data changed.
    const auto second = platform::protectData(clear);
    check(second && *second != *blob, "two protections differ");
    // An empty text must come back as a present but empty value, which is not the same as the
    // missing value that reports failure.
    const auto empty = platform::protectData("");
    check(empty && platform::unprotectData(*empty) == std::string(), "empty text round trip");
    check(!platform::unprotectData("geheim"), "clear text does not unprotect");
    check(!platform::unprotectData(""), "empty blob does not unprotect");
    check(!platform::unprotectData(std::string(300, '\x01')), "garbage does not unprotect");
    // Wine 8 authenticates the encrypted part and the signature, not the header fields
    // (measured: a flipped byte in bytes 24-107 of a 172-byte blob still unprotects).
    for (std::size_t back : {std::size_t(1), std::size_t(25)}) {
        std::string tampered = *blob;
        tampered[tampered.size() - back] ^= 0x01;
        check(!platform::unprotectData(tampered),
              "tampered blob does not unprotect (byte -" + std::to_string(back) + ")");
    }
    check(!platform::unprotectData(blob->substr(0, blob->size() - 1)),
          "cut blob does not unprotect");
}

// The console screen's text, row after row, as UTF-8.
std::string consoleText()
{
    // CONOUT$ opens the screen of the attached console even when this program's own standard
    // output goes elsewhere.
    HANDLE out =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::string text;
    if (out != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(out, &info)) {
        std::vector<wchar_t> row(std::size_t(info.dwSize.X));
        for (SHORT y = 0; y < info.dwSize.Y; ++y) {
            DWORD got = 0;
            // Each row is read at the full buffer width, blanks included, and gets its own line
            // end. Callers therefore search for pieces of text instead of comparing whole lines.
            if (ReadConsoleOutputCharacterW(out, row.data(), DWORD(row.size()), COORD{0, y},
                                            &got)) {
                const int n = WideCharToMultiByte(CP_UTF8, 0, row.data(), int(got), nullptr, 0,
                                                  nullptr, nullptr);
                std::string line(std::size_t(n > 0 ? n : 0), '\0');
                WideCharToMultiByte(CP_UTF8, 0, row.data(), int(got), line.data(), n, nullptr,
                                    nullptr);
                text.append(line).push_back('\n');
            }
        }
    }
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    return text;
}

// Starts consolechild.exe (a window program) and returns its exit code; out, when given,
// becomes its standard output and error. Wine hands even a window program the parent's
// console and standard handles; detached and without handles it starts as a window program
// does on Windows.
DWORD runConsoleChild(HANDLE out)
{
    std::wstring command = L"\"" + folder + L"\\consolechild.exe\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // With this flag the child gets exactly the handles given here, so a null out means that it
    // starts with none.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = out;
    PROCESS_INFORMATION pi{};
    // Handles are inherited only when there is one to pass on. DETACHED_PROCESS leaves the child
    // without a console until it attaches to ours itself.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, out != nullptr, DETACHED_PROCESS,
                        nullptr, folder.c_str(), &si, &pi))
        return DWORD(-1);
    // Stands for a failed start as well as for a timeout; it differs from the 7 that the child
    // returns.
    DWORD code = DWORD(-1);
    if (WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 99);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// A window program's command-line mode prints into the console of the program that started
// it, and into a file it was redirected to instead of that console.
void testParentConsole()
{
    // A process can have only one console, so an existing one is given up before AllocConsole. The
    // new one starts empty, which makes what the child prints easy to tell.
    FreeConsole();
    if (!AllocConsole()) {
        check(false, "a console for the console test");
        return;
    }
    checkEqual(runConsoleChild(nullptr), DWORD(7), "console child: exit code");
    const std::string screen = consoleText();
    check(screen.find("printed by the child") != std::string::npos &&
              screen.find("and on its error stream") != std::string::npos,
          "console child: both streams on the parent's console");
    // German text reads right on the console whatever its code page, a cut character too.
    check(screen.find("Der Lauf wurde von au\xc3\x9f"
                      "en beendet.") != std::string::npos &&
              screen.find("Gr\xc3\xb6\xc3\x9f"
                          "e: 5 \xe2\x82\xac") != std::string::npos,
          "console child: umlauts on the console as characters; screen: " +
              screen.substr(0, screen.find("Gr") + 20));

    const std::wstring log = folder + L"\\consolechild.log";
    // The handle must be marked inheritable, otherwise the child would not receive it even though
    // runConsoleChild asks for inheritance.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              0, nullptr);
    checkEqual(runConsoleChild(file), DWORD(7), "redirected console child: exit code");
    CloseHandle(file);
    const std::string logged = readFile(log);
    check(logged.find("printed by the child") != std::string::npos,
          "redirected console child: output in the file");
    // A file gets UTF-8, whatever the console's code page (the C stream's line ends, CR LF).
    check(logged.find("Der Lauf wurde von au\xc3\x9f"
                      "en beendet.\r\n") != std::string::npos &&
              logged.find("Gr\xc3\xb6\xc3\x9f"
                          "e: 5 \xe2\x82\xac\r\n") != std::string::npos,
          "redirected console child: umlauts in the file as UTF-8: " + logged);
    // First and last occurrence at the same place means that the text is there once, from the
    // first run. Output leaking from the redirected run would move the last one.
    check(consoleText().find("printed by the child") == consoleText().rfind("printed by the child"),
          "redirected console child: nothing more on the console");
    FreeConsole();
}

// Closes the first dialog box that shows within a few seconds.
DWORD WINAPI closeDialog(void *)
{
    // Looks every 100 ms, 50 times, so for about 5 seconds. "#32770" is the window class of the
    // system's dialog boxes; the close request is posted, so this thread does not wait for the
    // dialog.
    for (int i = 0; i < 50; ++i) {
        Sleep(100);
        if (HWND h = FindWindowW(L"#32770", nullptr)) {
            PostMessageW(h, WM_CLOSE, 0, 0);
            return 1;
        }
    }
    return 0;
}

// The system's "Open with" chooser returns, chosen or not: Wine without a display shows none
// and says so (the program then offers its own list); a dialog that shows is closed unchosen.
void testOpenWith()
{
    // Started first, because the chooser can hold this thread until someone closes it.
    const HANDLE closer = CreateThread(nullptr, 0, closeDialog, nullptr, 0, nullptr);
    const auto result = platform::openWithChooser("C:\\windows\\win.ini", 0);
    check(result != platform::OpenWithResult::Opened,
          "open with: nothing opened without a choice, got " + std::to_string(int(result)));
    // Waits out the search, which lasts about 5 seconds at most, so that the thread is not still
    // looking for dialogs during the next test.
    WaitForSingleObject(closer, 10000);
    CloseHandle(closer);
}

// The player's sound output on the default device (under Wine ALSA's null device, which the
// test run sets up): opened, fed, played on, stopped and given back, restarted, ended while it
// plays; nothing to play is refused.
void testSound()
{
    check(platform::PcmOutput::exists(), "sound: Windows has an output of its own");
    // 24001 samples are 48002 bytes. The vector is declared before both outputs and so is
    // destroyed after them, even though they are still playing at the end.
    const std::vector<short> samples(8000 * 3 + 1, 0); // three seconds at 8 kHz, odd bytes cut
    platform::PcmOutput out;
    check(!out.start(samples.data(), 0, 8000), "sound: nothing to play is refused");
    check(!out.start(samples.data(), 1, 8000), "sound: half a sample is refused");
    checkEqual(out.playedBytes(), std::uint64_t(0), "sound: nothing played before a start");
    // Passes 48003 bytes, one more than the vector holds, so the odd byte has to be cut off. The
    // upper bound checked below is 48002.
    if (!out.start(samples.data(), samples.size() * 2 + 1, 8000)) {
        check(false, "sound: the default device takes 16-bit mono at 8 kHz");
        return;
    }
    std::uint64_t played = 0;
    // Playback begins with some delay, so it is polled for up to 100 times 20 ms, about 2 seconds,
    // and the loop ends at the first progress.
    for (int i = 0; i < 100 && played == 0; ++i) {
        Sleep(20);
        played = out.playedBytes();
    }
    check(played > 0 && played <= samples.size() * 2, "sound: the device plays the samples");
    out.stop();
    // The second stop shows that stopping an output already stopped does no harm.
    out.stop();
    checkEqual(out.playedBytes(), std::uint64_t(0), "sound: stopped, the device is given back");
    // Starts 4000 samples in and plays 8000 bytes, half a second at 8 kHz with two bytes per
    // sample. The next start comes while this one is still running.
    check(out.start(samples.data() + 4000, 4000 * 2, 8000), "sound: a second start from an offset");
    check(out.start(samples.data(), 16000, 8000), "sound: a start while it plays");
    // Another output beside it: the wave mapper mixes or refuses, either way without a fault.
    platform::PcmOutput second;
    second.start(samples.data(), 16000, 8000);
}

// A pending file shows under its final name only once published, then exactly its bytes, also
// over an existing file; a discarded one leaves nothing behind.
void testPendingFile()
{
    // Relative to the working directory, which wmain sets to the program's folder.
    CreateDirectoryW(L"pending", nullptr);
    const auto listing = [] {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW(L"pending\\*", &found);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do {
            // Leaves out "." and "..", as well as any other name that begins with a dot.
            if (found.cFileName[0] != L'.')
                names.push_back(found.cFileName);
        } while (FindNextFileW(h, &found));
        FindClose(h);
        return names;
    };
    std::string previous;
    // The first pass publishes under a free name, the second over the first one's file. previous
    // starts empty, which matches readFile on a file that does not exist yet.
    for (const char *content : {"erste Fassung", "camera"}) {
        platform::PendingFile file;
        check(file.open("pending", "bild\xc3\xa4.jpg") == 0, "pending file opened");
        check(file.write(content, std::strlen(content)) == 0, "bytes written");
        check(file.syncData() == 0, "bytes flushed");
        // The same name is spelled in UTF-8 for PendingFile and in UTF-16 for readFile, so this
        // also checks the conversion of the name.
        checkEqual(readFile(L"pending\\bild\u00e4.jpg"), previous,
                   "the final name keeps what it held until the file is published");
        check(file.publish() == 0, "published");
        checkEqual(readFile(L"pending\\bild\u00e4.jpg"), content, "published bytes");
        check(listing().size() == 1, "only the final name remains");
        previous = content;
    }
    {
        // Never published: leaving this block destroys the object, and the listing after it must
        // show the earlier file alone.
        platform::PendingFile file;
        check(file.open("pending", "weg.jpg") == 0, "second pending file opened");
        check(file.write("x", 1) == 0, "byte written");
    }
    check(listing().size() == 1, "a discarded file leaves nothing");
    check(platform::PendingFile().open("fehlt", "a.jpg") != 0, "missing folder refused");
    {
        // Written with seeks, published without replacing what has the name.
        platform::PendingFile file;
        check(file.open("pending", "bild\xc3\xa4.jpg") == 0, "third pending file opened");
        // Writing "ab" at offset 2 turns the text into "01ab456789". It overwrites and does not
        // insert, so the end and the size both stay at 10.
        check(file.write("0123456789", 10) == 0 && file.seek(2, SEEK_SET) == 2 &&
                  file.write("ab", 2) == 0 && file.seek(0, SEEK_END) == 10 && file.size() == 10,
              "seek and size");
        check(platform::nameTaken("pending\\bild\xc3\xa4.jpg"), "the name is taken");
        check(file.publish(platform::PendingFile::Existing::Keep) ==
                  platform::PendingFile::kNameTaken,
              "an existing file is not replaced");
        checkEqual(readFile(L"pending\\bild\u00e4.jpg"), previous, "the existing file stays");
        // The object still exists here, so the refused publish itself must have cleared its file
        // away, not the destructor.
        check(listing().size() == 1, "the file not published leaves nothing");
        platform::PendingFile fresh;
        // "0123" with "x" written over its first byte becomes "x123", still 4 bytes long. The
        // chain of && keeps the calls in order and stops at the first failure.
        check(fresh.open("pending", "neu.mp4") == 0 && fresh.write("0123", 4) == 0 &&
                  fresh.seek(0, SEEK_SET) == 0 && fresh.write("x", 1) == 0 &&
                  fresh.publish(platform::PendingFile::Existing::Keep) == 0,
              "published under a free name");
        checkEqual(readFile(L"pending\\neu.mp4"), "x123", "the bytes written with a seek");
        platform::MappedFile mapped("pending\\neu.mp4");
        check(mapped.ok() && mapped.size() == 4 &&
                  std::string(reinterpret_cast<const char *>(mapped.data()), 4) == "x123",
              "the file mapped");
        // Hides the global folder up to the end of this block.
        platform::MappedFile folder("pending");
        check(!folder.ok() && folder.notRegular(), "a folder is not mapped");
        // A missing file must be distinguishable from a folder: notRegular is false and an error
        // code is set.
        platform::MappedFile missing("pending\\fehlt.mp4");
        check(!missing.ok() && !missing.notRegular() && missing.error() != 0,
              "a missing file is told");
    }
    // The mapping object went out of scope with the block above; Windows refuses to delete a file
    // that is still mapped. The folder can be removed only once it is empty.
    DeleteFileW(L"pending\\neu.mp4");
    DeleteFileW(L"pending\\bild\u00e4.jpg");
    RemoveDirectoryW(L"pending");
}

} // namespace

int wmain(int, wchar_t **)
{
    _setmode(_fileno(stdout), _O_BINARY); // plain "\n" line ends for the scripts reading us
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    folder.assign(path, n);
    // Cuts from the last backslash on: "C:\t\winetest.exe" becomes "C:\t".
    folder.resize(folder.find_last_of(L'\\'));
    SetCurrentDirectoryW(folder.c_str());

    // Every converter we start is in this job and dies with us, however we end.
    job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // The system ends every process in the job once the last handle to it is closed.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job)
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    // This process joins the job itself, after the limit is set, because processes it starts then
    // belong to the job as well, without being added one by one.
    if (job)
        AssignProcessToJobObject(job, GetCurrentProcess());
    // Closing the handle does not stop the thread. It starts before the first test, so its 90
    // seconds cover the whole run.
    CloseHandle(CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr));

    testProcessesAndWindows();
    testSwappedLayout();
    testTrimmedTitle();
    testConverterByName();
    testArgumentQuoting();
    testProtect();
    testParentConsole();
    testSound();
    testOpenWith();
    testPendingFile();

    endChildren();
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}
