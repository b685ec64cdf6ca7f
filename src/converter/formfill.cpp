#include "converter/formfill.h"

#include <cstdio>

namespace converter
{

bool isCountedClass(const std::string &className)
{
    return className == "Edit" || className == "Button" || className == "Static";
}

FieldAction fieldActionFor(int fieldNo, const std::string &className)
{
    if (!isCountedClass(className))
        return FieldAction::NotCounted;
    if (fieldNo == 12)
        return FieldAction::Untick;
    if (fieldNo == 14)
        return FieldAction::Tick;
    if (className == "Button" && fieldNo == 3)
        return FieldAction::SourceText;
    if (className == "Button" && fieldNo == 5)
        return FieldAction::TargetText;
    if (className == "Edit" && (fieldNo == 4 || fieldNo == 6))
        return FieldAction::ShowDirText;
    return FieldAction::ListOnly;
}

std::string fieldLine(int fieldNo, platform::WindowHandle window, const std::string &oldText)
{
    char head[96];
    std::snprintf(head, sizeof head,
                  "Edit gefunden! Feld: %X, Handle: %lld, Inhalt: ", unsigned(fieldNo),
                  static_cast<long long>(window));
    return head + oldText;
}

bool fitsWindowText(const std::string &text)
{
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80)
            continue;               // continuation byte
        units += c >= 0xF0 ? 2 : 1; // four-byte sequences need a surrogate pair
    }
    return units <= platform::maxWindowTextUnits;
}

bool converterListed(const std::vector<std::string> &toolProcesses)
{
    for (const std::string &line : toolProcesses)
        if (line == converterExecutable)
            return true;
    return false;
}

FieldWalk fillConverterFields(platform::WindowHandle converter, const std::string &showDir,
                              platform::WindowHandle sourceButtonWnd, const WindowOps &ops)
{
    FieldWalk walk;
    walk.sourceButtonWnd = sourceButtonWnd;
    // A longer ShowDir would arrive cut, naming a wrong folder: leave the fields as they are.
    const bool showDirFits = fitsWindowText(showDir);
    int fieldNo = 1;
    for (platform::WindowHandle child : ops.children(converter)) {
        const std::string className = ops.className(child);
        const FieldAction action = fieldActionFor(fieldNo, className);
        if (action == FieldAction::NotCounted)
            continue;
        const std::string before = ops.text(child);
        if (fieldNo == 3)
            walk.sourceButtonWnd = child;
        std::string line = fieldLine(fieldNo, child, before);
        switch (action) {
        case FieldAction::Untick:
            ops.setCheck(child, false);
            break;
        case FieldAction::Tick:
            ops.setCheck(child, true);
            break;
        case FieldAction::SourceText:
            ops.setText(child, "Quelle");
            break;
        case FieldAction::TargetText:
            ops.setText(child, "Ziel");
            break;
        case FieldAction::ShowDirText:
            if (showDirFits)
                ops.setText(child, showDir);
            else
                line += showDirTooLongNote;
            break;
        case FieldAction::NotCounted:
        case FieldAction::ListOnly:
            break;
        }
        walk.lines.push_back(std::move(line));
        ++fieldNo;
    }
    return walk;
}

ConverterFill fillConverterWindow(const std::string &showDir,
                                  platform::WindowHandle sourceButtonWnd, const WindowOps &ops)
{
    ConverterFill fill;
    fill.sourceButtonWnd = sourceButtonWnd;
    fill.converterWnd = ops.find(converterTitle);
    if (fill.converterWnd == 0) {
        fill.lines.push_back(notFoundLine);
        return fill;
    }
    ops.restore(fill.converterWnd);
    FieldWalk walk = fillConverterFields(fill.converterWnd, showDir, sourceButtonWnd, ops);
    fill.sourceButtonWnd = walk.sourceButtonWnd;
    fill.lines = std::move(walk.lines);
    if (fill.sourceButtonWnd != 0)
        ops.click(fill.sourceButtonWnd);
    return fill;
}

} // namespace converter
