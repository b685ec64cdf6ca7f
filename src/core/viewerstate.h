#pragma once
// The window-wide variables through which the main window's handlers pass information. The
// crawl's and the unattended chain's part lies in the chain (CrawlChain::state()).
#include <QString>
#include <cstdint>

struct ViewerState {
    int ListCursor = 0;
    int RangeAnchor = 0;
    int ViewIndex = 0;
    int GridRow = 0;
    QString ExeDir; // the program's folder, with a trailing separator
    QString ClearDate;
    QString DayFolder;
    QString ShowDir;
    QString LastAutoDay; // YYYYMMDD the unattended run last completed through; empty: none
    std::intptr_t ConverterWnd = 0;
    std::intptr_t SourceButtonWnd = 0;
};
