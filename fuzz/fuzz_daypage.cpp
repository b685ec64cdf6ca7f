// A day listing: its hour folders, as the program takes them into the folder list and turns
// each into the path of the folder page it opens next.
#include "fuzz_support.h"

#include "core/listing.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString source = QString::fromLatin1(fuzz::bytes(data, size));
    (void)listing::isDayListing(listing::memoLines(source));

    static const listing::FolderFilter filters[] = {
        {}, // the defaults
        {true, false, 0, 23},
        {false, true, 1, 0},
        {true, true, -5, 99},
    };
    const QString camUrl = QStringLiteral("http://127.0.0.1:8080/sd");
    for (const listing::FolderFilter &filter : filters) {
        QStringList entries;
        for (const QString &entry : listing::dayFolders(source, filter)) {
            fuzz::check(entry.size() <= listing::kEntryLength, "folder entry longer than 23");
            entries += listing::memoLines(entry);
        }
        for (const QString &entry : entries) {
            const QString path = listing::folderPath(entry);
            fuzz::check(path.size() <= 19, "folder path longer than 19");
            (void)(camUrl + path);
        }
    }
    return 0;
}
