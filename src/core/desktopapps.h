#pragma once
// The programs the desktop's MIME database names for a file (freedesktop.org: the .desktop
// files' MimeType, their folders' mimeinfo.cache, the mimeapps.list files), for "Öffnen mit …"
// where no system chooser answers. Plain parsers of the files' text, and one lookup over the
// folders it is given.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace desktopapps
{

/// One program that can open a file: its desktop file id ("org.gnome.eog.desktop"), the name
/// shown, and its command line with the field codes (the entry's Exec).
struct App {
    QString id;
    QString name;
    QString exec;
    bool operator==(const App &) const = default;
};

/// A file of "[Group]" headers and "Key=Value" lines ('#' comments, blank lines), as .desktop
/// files, mimeinfo.cache and mimeapps.list are: group, then key, to the value with the escapes
/// \s \n \t \r \\ undone. A key before any group, or a line of neither form, is skipped.
using Groups = QHash<QString, QHash<QString, QString>>;
Groups parseGroups(const QByteArray &text);

/// The application a .desktop file describes: Type=Application with an Exec, not Hidden
/// (NoDisplay ones still open files); the name in the given locale ("de_DE": Name[de_DE], then
/// Name[de], then Name, else the id). nullopt for anything else.
std::optional<App> parseDesktopEntry(const QByteArray &text, const QString &id,
                                     const QString &locale);

/// The ids a group lists for any of the types, in order ("a.desktop;b.desktop;" values).
QStringList listedIds(const Groups &groups, const QString &group, const QStringList &mimeTypes);

/// The argument list an Exec line gives for one file, to be started without a shell: the line
/// split at blanks and its quoting undone; a whole argument %f or %F becomes the path, %u or %U
/// its file:// URL, %c the program's name, %% a percent sign; %i, %k and the deprecated codes
/// go. A code inside a quoted argument is left as it is (a file name never becomes part of
/// another argument). The path is appended when no code takes it. Empty when the line is
/// malformed (an unclosed quote, nothing to start).
QStringList execArguments(const QString &exec, const QString &path, const QString &name);

/// Where the lookup reads, each list in precedence order (the first one that names an id
/// wins): the applications folders, and the mimeapps.list files.
struct Folders {
    QStringList applications;
    QStringList mimeappsLists;
};
/// This user's folders from the XDG variables and their defaults: $XDG_CONFIG_HOME,
/// $XDG_CONFIG_DIRS, $XDG_DATA_HOME/applications, $XDG_DATA_DIRS/applications.
Folders systemFolders();

/// The programs for a file of these MIME types (its own type first, then the types it is a
/// kind of): the default applications first, then the added associations, then the folders'
/// entries (mimeinfo.cache, or the entries' MimeType where a folder has no cache), without the
/// removed associations, without duplicates, and only those whose .desktop file is there,
/// describes an application and whose TryExec program, when it names one, is installed.
QList<App> appsFor(const QStringList &mimeTypes, const Folders &folders, const QString &locale);

} // namespace desktopapps
