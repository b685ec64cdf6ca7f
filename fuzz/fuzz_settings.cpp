// The settings file as the program reads it at start, and what it writes back at close: the
// written file must read back as the same settings.
#include "fuzz_support.h"

#include "core/settings.h"
#include "core/settingsfile.h"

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
    // Writing again changes nothing.
    storeValues(again, second.values, second.secret);
    if (again.serialize() != written) {
        std::fprintf(stderr, "first written:\n%s\nthen:\n%s\n", written.constData(),
                     again.serialize().constData());
        fuzz::check(false, "a second close writes another file");
    }
    return 0;
}
