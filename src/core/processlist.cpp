/*
 * Filters snapshots of programs and windows supplied by the caller into display lines, keeping
 * their order.
 */
#include "processlist.h"

QStringList ListToolProcesses(const std::vector<std::string> &executables)
{
    static const char *const markers[] = {"QvConverter.", "firefox.", "chrome.", "msedge."};
    QStringList list;
    for (const std::string &exe : executables)
        for (const char *marker : markers)
            if (exe.find(marker) != std::string::npos) {
                list << QString::fromStdString(exe);
                // An executable matching two markers is still listed once.
                break;
            }
    return list;
}

QStringList ListWindowTitles(const std::vector<platform::TopLevelWindow> &windows)
{
    QStringList list;
    for (const platform::TopLevelWindow &w : windows) {
        if (!w.visible || w.title.empty())
            continue;
        // The title is filled in last, so a %1 inside it is not taken for a placeholder.
        list << QStringLiteral("Handle: %1 - Title: %2")
                    .arg(qint32(w.handle))
                    .arg(QString::fromStdString(w.title).left(255));
    }
    return list;
}
