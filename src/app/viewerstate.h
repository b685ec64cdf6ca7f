#pragma once
// The window-wide variables through which the main window's handlers pass information.
#include <QString>
#include <cstdint>

struct ViewerState {
    int ListCursor = 0;
    int RangeAnchor = 0;
    int ViewIndex = 0;
    int FolderCursor = 0;
    int GridRow = 0;
    int JpgCount = 0;
    int VideoCount = 0;
    QString CamUrl;
    QString ExeDir; // the program's folder, with a trailing separator
    QString TodayStamp;
    QString SaveDate;
    QString ClearDate;
    QString DayFolder;
    QString ItemHour;
    QString TimeVon;
    QString TimeBis;
    QString ShowDir;
    bool AutoDownload = false;
    bool AutoSavePending = false;
    bool SkipNextComplete = false;
    bool LiveView = false;
    bool DownloadDone = false;
    std::intptr_t ConverterWnd = 0;
    std::intptr_t SourceButtonWnd = 0;
};
