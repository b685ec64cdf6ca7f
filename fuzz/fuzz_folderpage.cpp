// A folder page: its link pieces as the page-lines box holds them, the files that pass the
// type, hour and step tests, and their sizes from the page's rows.
#include "fuzz_support.h"

#include "core/listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString source = QString::fromLatin1(fuzz::bytes(data, size));
    const QStringList lines = listing::folderPageLines(source);
    for (const QString &line : lines)
        fuzz::check(line.size() <= listing::kFileWindow, "page line longer than 48");

    static const listing::FileFilter filters[] = {
        {}, // the defaults
        {true, true, QStringLiteral("00:00"), QStringLiteral("23:59"), 1},
        {false, true, QStringLiteral("12:00"), QStringLiteral("12:59"), 7},
        {true, false, QStringLiteral("08:00"), QStringLiteral("16:59"), 0},
    };
    for (const listing::FileFilter &filter : filters) {
        const listing::FileScan scan = listing::selectFiles(lines, filter);
        fuzz::check(scan.files.size() <= lines.size(), "more files than lines");
        for (const listing::FileItem &file : scan.files) {
            const int limit = file.kind == listing::FileItem::Picture ? listing::kPicturePathLength
                                                                      : listing::kVideoPathLength;
            fuzz::check(file.path.size() <= limit, "file path longer than its kind allows");
        }
        QList<listing::FileItem> files = scan.files;
        listing::addListedSizes(files, source);
        fuzz::check(files.size() == scan.files.size(), "sizes changed the files");
        for (qsizetype i = 0; i < files.size(); ++i) {
            fuzz::check(files.at(i).path == scan.files.at(i).path, "sizes changed a path");
            fuzz::check(files.at(i).bytes >= -1 && files.at(i).bytes <= listing::kMaxListedBytes,
                        "size out of range");
        }
    }
    return 0;
}
