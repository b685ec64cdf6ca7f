// A folder page: its link pieces as the page-lines box holds them, and the files that pass the
// type, hour and step tests.
#include "fuzz_support.h"

#include "core/listing.h"

// Each input byte becomes one Latin-1 character, so no input is refused as badly encoded. The page
// is cut into lines once, and the same lines then go through selectFiles() with each filter. The
// checks cover sizes and counts, not which files pass.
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
        // One line may yield one file at most.
        fuzz::check(scan.files.size() <= lines.size(), "more files than lines");
        for (const listing::FileItem &file : scan.files) {
            // Pictures have a limit of their own; any other kind is held to the video limit.
            const int limit = file.kind == listing::FileItem::Picture ? listing::kPicturePathLength
                                                                      : listing::kVideoPathLength;
            fuzz::check(file.path.size() <= limit, "file path longer than its kind allows");
        }
    }
    return 0;
}
