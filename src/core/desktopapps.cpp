#include "desktopapps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

namespace desktopapps
{

namespace
{

// A value's escapes (\s \n \t \r \\); an unknown one stays as it is.
QString unescapeValue(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar next = raw[++i];
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            out += c;
            out += next;
        }
    }
    return out;
}

QStringList splitList(const QString &value)
{
    QStringList out;
    for (const QString &part : value.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            out << part.trimmed();
    return out;
}

QByteArray readSmallFile(const QString &path)
{
    // The desktop's own files are small; anything far larger is not one of them.
    constexpr qint64 kMostBytes = 1 << 20;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMostBytes)
        return {};
    return file.read(kMostBytes);
}

// Desktop file ids of an applications folder: the path below it with '/' as '-'.
QHash<QString, QString> entriesIn(const QString &folder)
{
    QHash<QString, QString> ids;
    const QString base = QDir(folder).absolutePath() + QLatin1Char('/');
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        const QString path = it.next();
        QString id = path.mid(base.size());
        id.replace(QLatin1Char('/'), QLatin1Char('-'));
        ids.insert(id, path);
    }
    return ids;
}

} // namespace

Groups parseGroups(const QByteArray &text)
{
    Groups groups;
    QHash<QString, QString> *current = nullptr;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = &groups[line.mid(1, line.size() - 2)];
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!current->contains(key)) // the first of a repeated key counts
            current->insert(key, unescapeValue(line.mid(eq + 1).trimmed()));
    }
    return groups;
}

std::optional<App> parseDesktopEntry(const QByteArray &text, const QString &id,
                                     const QString &locale)
{
    const Groups groups = parseGroups(text);
    const auto entry = groups.constFind(QStringLiteral("Desktop Entry"));
    if (entry == groups.constEnd())
        return std::nullopt;
    const QHash<QString, QString> &e = *entry;
    if (e.value(QStringLiteral("Type")) != QLatin1String("Application") ||
        e.value(QStringLiteral("Hidden")) == QLatin1String("true") ||
        e.value(QStringLiteral("Exec")).trimmed().isEmpty())
        return std::nullopt;
    App app{id, {}, e.value(QStringLiteral("Exec"))};
    const QString language = locale.section(QLatin1Char('_'), 0, 0);
    for (const QString &key : {QStringLiteral("Name[%1]").arg(locale),
                               QStringLiteral("Name[%1]").arg(language), QStringLiteral("Name")}) {
        if (!e.value(key).isEmpty()) {
            app.name = e.value(key);
            break;
        }
    }
    if (app.name.isEmpty())
        app.name = id;
    return app;
}

QStringList listedIds(const Groups &groups, const QString &group, const QStringList &mimeTypes)
{
    QStringList ids;
    const auto g = groups.constFind(group);
    if (g == groups.constEnd())
        return ids;
    for (const QString &type : mimeTypes)
        for (const QString &id : splitList(g->value(type)))
            if (!ids.contains(id))
                ids << id;
    return ids;
}

QStringList execArguments(const QString &exec, const QString &path, const QString &name)
{
    // Split into arguments, remembering which were quoted.
    struct Arg {
        QString text;
        bool quoted = false;
    };
    QList<Arg> args;
    Arg current;
    bool inArg = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size() &&
                       QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                current.text += exec[++i];
            } else {
                current.text += c;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArg)
                args << current;
            current = {};
            inArg = false;
        } else if (c == QLatin1Char('"')) {
            inQuotes = inArg = current.quoted = true;
        } else {
            current.text += c;
            inArg = true;
        }
    }
    if (inQuotes)
        return {};
    if (inArg)
        args << current;

    QStringList out;
    bool fileTaken = false;
    const QString url = QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
    for (const Arg &a : std::as_const(args)) {
        if (a.quoted) {
            out << a.text;
            continue;
        }
        const bool isFile = a.text == QLatin1String("%f") || a.text == QLatin1String("%F") ||
                            a.text == QLatin1String("%u") || a.text == QLatin1String("%U");
        if ((isFile || a.text == QLatin1String("%c")) && out.isEmpty())
            return {}; // the program itself never comes from the file or its name
        if (isFile) {
            if (!fileTaken) // one file: a second code gets nothing
                out << (a.text.endsWith(QLatin1Char('f'), Qt::CaseInsensitive) ? path : url);
            fileTaken = true;
            continue;
        }
        if (a.text == QLatin1String("%c")) {
            out << name;
            continue;
        }
        // Within an argument: %% is a percent sign, any other code goes.
        QString text;
        for (qsizetype i = 0; i < a.text.size(); ++i) {
            if (a.text[i] != QLatin1Char('%') || i + 1 == a.text.size()) {
                text += a.text[i];
            } else if (a.text[++i] == QLatin1Char('%')) {
                text += QLatin1Char('%');
            }
        }
        if (!text.isEmpty() || a.text.isEmpty())
            out << text;
    }
    if (out.isEmpty() || out.first().isEmpty())
        return {};
    if (!fileTaken)
        out << path;
    return out;
}

Folders systemFolders()
{
    const auto dirs = [](const char *variable, const QString &fallback) {
        QStringList out;
        for (const QString &d :
             QString::fromLocal8Bit(qgetenv(variable)).split(QLatin1Char(':'), Qt::SkipEmptyParts))
            if (QDir::isAbsolutePath(d))
                out << d;
        return out.isEmpty() ? fallback.split(QLatin1Char(':')) : out;
    };
    const QString home = QDir::homePath();
    const QString configHome = dirs("XDG_CONFIG_HOME", home + QStringLiteral("/.config")).first();
    const QString dataHome = dirs("XDG_DATA_HOME", home + QStringLiteral("/.local/share")).first();
    Folders f;
    for (const QString &d : QStringList{configHome} + dirs("XDG_CONFIG_DIRS", "/etc/xdg"))
        f.mimeappsLists << d + QStringLiteral("/mimeapps.list");
    for (const QString &d :
         QStringList{dataHome} + dirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) {
        f.applications << d + QStringLiteral("/applications");
        f.mimeappsLists << d + QStringLiteral("/applications/mimeapps.list");
    }
    return f;
}

QList<App> appsFor(const QStringList &mimeTypes, const Folders &folders, const QString &locale)
{
    QStringList defaults;
    QStringList added;
    QSet<QString> removed;
    for (const QString &list : folders.mimeappsLists) {
        const Groups g = parseGroups(readSmallFile(list));
        // A removal holds for what comes after it, not for what a list before it named.
        const auto take = [&removed](QStringList &into, const QStringList &ids) {
            for (const QString &id : ids)
                if (!removed.contains(id) && !into.contains(id))
                    into << id;
        };
        take(defaults, listedIds(g, QStringLiteral("Default Applications"), mimeTypes));
        take(added, listedIds(g, QStringLiteral("Added Associations"), mimeTypes));
        for (const QString &id : listedIds(g, QStringLiteral("Removed Associations"), mimeTypes))
            removed.insert(id);
    }

    // Every folder's entries: an id the folder before names hides that of the folders after.
    QHash<QString, QString> paths;
    QStringList cached;
    for (const QString &folder : folders.applications) {
        const QHash<QString, QString> here = entriesIn(folder);
        const QString cacheFile = folder + QStringLiteral("/mimeinfo.cache");
        QStringList listed;
        if (QFileInfo::exists(cacheFile)) {
            listed = listedIds(parseGroups(readSmallFile(cacheFile)), QStringLiteral("MIME Cache"),
                               mimeTypes);
        } else {
            for (auto it = here.constBegin(); it != here.constEnd(); ++it) {
                const Groups g = parseGroups(readSmallFile(it.value()));
                const QStringList types = splitList(
                    g.value(QStringLiteral("Desktop Entry")).value(QStringLiteral("MimeType")));
                for (const QString &type : mimeTypes)
                    if (types.contains(type) && !listed.contains(it.key()))
                        listed << it.key();
            }
            listed.sort(); // a folder's listing has no order of its own
        }
        for (auto it = here.constBegin(); it != here.constEnd(); ++it)
            if (!paths.contains(it.key()))
                paths.insert(it.key(), it.value());
        for (const QString &id : std::as_const(listed))
            if (!removed.contains(id) && !cached.contains(id))
                cached << id;
    }

    QList<App> apps;
    QSet<QString> seen;
    for (const QString &id : defaults + added + cached) {
        if (seen.contains(id) || !paths.contains(id))
            continue;
        seen.insert(id);
        const QByteArray text = readSmallFile(paths.value(id));
        std::optional<App> app = parseDesktopEntry(text, id, locale);
        if (!app)
            continue;
        const QString tryExec = parseGroups(text)
                                    .value(QStringLiteral("Desktop Entry"))
                                    .value(QStringLiteral("TryExec"));
        if (!tryExec.isEmpty() && QStandardPaths::findExecutable(tryExec).isEmpty() &&
            !(QDir::isAbsolutePath(tryExec) && QFileInfo(tryExec).isExecutable()))
            continue;
        apps << *app;
    }
    return apps;
}

} // namespace desktopapps
