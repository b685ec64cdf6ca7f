#pragma once
// Filling in the converter's window: numbering its child windows and what each number gets.
// No Qt: also built for Windows on its own and run against a stand-in converter.
#include "platform/windows.h"

#include <functional>
#include <string>
#include <vector>

namespace converter
{

/// The converter's main window title, seven trailing blanks included (35 characters).
inline constexpr const char *converterTitle = "Video format .264 conversion       ";
/// The process name the tool process list must hold exactly for the converter to count as running.
inline constexpr const char *converterExecutable = "QvConverter.exe";
/// The diagnostic line between the window list and the field lines.
inline constexpr const char *separatorLine = "-----------------------------------";
/// The diagnostic line when the converter's window is not there.
inline constexpr const char *notFoundLine = "Programm \"QvConverter.exe\" nicht gefunden!";
/// Appended to the field line of an edit field that keeps its text because ShowDir does not fit.
inline constexpr const char *showDirTooLongNote =
    " (ShowDir länger als 255 Zeichen, nicht eingetragen)";

/// What the walk does with one child window.
enum class FieldAction {
    NotCounted,  ///< a class other than Edit, Button, Static: no number, no line
    ListOnly,    ///< numbered and listed, nothing changed
    SourceText,  ///< text becomes "Quelle"
    ShowDirText, ///< text becomes ShowDir
    TargetText,  ///< text becomes "Ziel"
    Untick,      ///< BM_SETCHECK unchecked, whatever the class
    Tick,        ///< BM_SETCHECK checked, whatever the class
};

/// Whether a child window of this class gets a field number ("Edit", "Button", "Static", exact).
bool isCountedClass(const std::string &className);

/// The action for the counted window numbered `fieldNo` (from 1) of class `className`.
FieldAction fieldActionFor(int fieldNo, const std::string &className);

/// "Edit gefunden! Feld: %x, Handle: %d, Inhalt: %s": number in hex with capitals, the
/// handle in signed decimal, the text the window held before it was changed.
std::string fieldLine(int fieldNo, platform::WindowHandle window, const std::string &oldText);

/// Whether ShowDir fits the converter's 256-character text buffer (255 UTF-16 units + NUL).
bool fitsWindowText(const std::string &text);

/// Whether the converter counts as running: a line of the tool process list equals
/// "QvConverter.exe" exactly, letter case included.
bool converterListed(const std::vector<std::string> &toolProcesses);

/// The window operations the form filling uses; the system's by default, replaceable in tests.
struct WindowOps {
    std::function<platform::WindowHandle(const std::string &)> find = platform::findWindow;
    std::function<bool(platform::WindowHandle)> restore = platform::restoreWindow;
    std::function<std::vector<platform::WindowHandle>(platform::WindowHandle)> children =
        platform::childWindows;
    std::function<std::string(platform::WindowHandle)> className = platform::windowClassName;
    std::function<std::string(platform::WindowHandle)> text = platform::windowText;
    std::function<bool(platform::WindowHandle, const std::string &)> setText =
        platform::setWindowText;
    std::function<bool(platform::WindowHandle, bool)> setCheck = platform::setCheck;
    std::function<bool(platform::WindowHandle)> click = platform::clickButton;
};

/// The outcome of one walk over the converter's child windows.
struct FieldWalk {
    std::vector<std::string> lines;             ///< one field line per counted child window
    platform::WindowHandle sourceButtonWnd = 0; ///< field 3 of this walk, else the value passed in
};

/// Numbers, fills in and lists every child window of `converter` in enumeration order.
/// `sourceButtonWnd` is kept when the walk has no field 3. No click here.
FieldWalk fillConverterFields(platform::WindowHandle converter, const std::string &showDir,
                              platform::WindowHandle sourceButtonWnd, const WindowOps &ops = {});

/// The outcome of one form filling.
struct ConverterFill {
    platform::WindowHandle converterWnd = 0;    ///< the converter's main window, 0 when not found
    platform::WindowHandle sourceButtonWnd = 0; ///< as after the walk (the window clicked)
    std::vector<std::string> lines;             ///< the field lines, or the not-found line
};

/// Finds the converter's window by its exact title; if there, restores it, fills in its
/// fields and clicks the source button (the click waits until the converter has handled it).
/// The window list and the separator before these lines are the caller's.
ConverterFill fillConverterWindow(const std::string &showDir,
                                  platform::WindowHandle sourceButtonWnd,
                                  const WindowOps &ops = {});

} // namespace converter
