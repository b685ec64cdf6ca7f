// The desktop's entries and MIME lists (.desktop files, mimeinfo.cache, mimeapps.list) as
// "Öffnen mit …" reads them, and an entry's Exec line made into a command for one file: the
// command starts with a program that came from the line, never from the file, and holds the
// file as one whole argument, whatever the line says.
#include "fuzz_support.h"

#include "core/desktopapps.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const desktopapps::Groups groups = desktopapps::parseGroups(input);
    desktopapps::listedIds(groups, QStringLiteral("MIME Cache"), {QStringLiteral("image/jpeg")});
    const std::optional<desktopapps::App> app =
        desktopapps::parseDesktopEntry(input, QStringLiteral("x.desktop"), QStringLiteral("de_DE"));
    fuzz::check(!app || (!app->name.isEmpty() && !app->exec.trimmed().isEmpty()),
                "an application has a name and a command");

    // The same bytes as an Exec line, for two files whose names a shell would take apart: the
    // commands differ only in whole arguments that are the file or its URL, and the program is
    // never one of them.
    const QString exec = QString::fromUtf8(input);
    bool fromFile = false;
    const auto command = [&exec, &fromFile](const QString &path) {
        const QString url = QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
        QStringList c = desktopapps::execArguments(exec, path, QStringLiteral("Name"));
        fromFile = fromFile || (!c.isEmpty() && (c.first() == path || c.first() == url));
        bool hasFile = c.isEmpty();
        for (QString &arg : c) {
            if (arg == path || arg == url) {
                arg = arg == path ? QStringLiteral("FILE") : QStringLiteral("URL");
                hasFile = true;
            }
        }
        fuzz::check(hasFile, "the file is in the command");
        return c;
    };
    const QStringList one = command(QStringLiteral("/fuzz/a;b $(c) \"d\" 'e'.jpg"));
    const QStringList two = command(QStringLiteral("/fuzz/other name.jpg"));
    fuzz::check(one == two, "the file is one whole argument, in the same place");
    fuzz::check(!fromFile, "the program comes from the line");
    return 0;
}
