// The settings file as the program reads it at start, and what it writes back at close: the
// written file must read back as the same settings, the cameras' own days included; storing a
// camera's day changes that day alone.
#include "fuzz_support.h"

#include "core/settings.h"
#include "core/settingsfile.h"

#include <QMap>

namespace
{

// The file finds keys regardless of letter case, so folders compare so as well.
QMap<QString, QString> byLowerFolder(const QMap<QString, QString> &days)
{
    QMap<QString, QString> out;
    for (auto it = days.cbegin(); it != days.cend(); ++it)
        out.insert(it.key().toLower(), it.value());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::useFixedKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace settings;
    const QString programDir = QStringLiteral("/opt/camviewer");
    IniFile file;
    file.parse(fuzz::bytes(data, size));
    const ReadResult first = readValues(file, programDir);
    const QMap<QString, QString> cameras = byLowerFolder(cameraDays(file));

    storeValues(file, first.values, first.secret);
    const QByteArray written = file.serialize();
    IniFile again;
    again.parse(written);
    const ReadResult second = readValues(again, programDir);
    for (const Key &k : writeOrder()) {
        // Values that read so already keep their lines, others are written as they read; a
        // line break in a value written anew (a default taken from another key) is a blank.
        const QVariant &expected = first.values[int(k.id)];
        QString oneLine = expected.toString();
        oneLine.replace(QLatin1Char('\r'), QLatin1Char(' '));
        oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const bool asOneLine = k.type == Type::Text && second.values[int(k.id)] == oneLine;
        if (second.values[int(k.id)] != expected && !asOneLine) {
            std::fprintf(stderr, "key %s: read %s, after writing %s\n", k.name,
                         qPrintable(expected.toString()),
                         qPrintable(second.values[int(k.id)].toString()));
            fuzz::check(false, "a written setting reads back differently");
        }
    }
    if (byLowerFolder(cameraDays(again)) != cameras)
        fuzz::check(false, "a close changes a camera's day");
    // Writing again changes nothing.
    storeValues(again, second.values, second.secret);
    if (again.serialize() != written) {
        std::fprintf(stderr, "first written:\n%s\nthen:\n%s\n", written.constData(),
                     again.serialize().constData());
        fuzz::check(false, "a second close writes another file");
    }

    // A run stores one camera's day (one the file has, or a new one): the file reads back with
    // that day changed and nothing else.
    const QString folder = cameras.isEmpty() ? QStringLiteral("cam_81") : cameras.firstKey();
    const QString day = QStringLiteral("20261218");
    fuzz::check(storeCameraDay(again, folder, day), "a camera's day is refused");
    IniFile stored;
    stored.parse(again.serialize());
    QMap<QString, QString> expected = cameras;
    expected[folder] = day;
    if (byLowerFolder(cameraDays(stored)) != expected)
        fuzz::check(false, "storing a camera's day changes other days");
    const ReadResult third = readValues(stored, programDir);
    for (const Key &k : writeOrder())
        if (third.values[int(k.id)] != second.values[int(k.id)]) {
            std::fprintf(stderr, "key %s: %s, after storing a camera's day %s\n", k.name,
                         qPrintable(second.values[int(k.id)].toString()),
                         qPrintable(third.values[int(k.id)].toString()));
            fuzz::check(false, "storing a camera's day changes a setting");
        }
    return 0;
}
