// The camera list file as the program loads it, and what it saves at close: the saved list
// must load as the same rows.
#include "fuzz_support.h"

#include "core/cameralist.h"

namespace
{

CameraRows saveAndLoad(const CameraRows &shown)
{
    const std::optional<CameraRows> rows =
        cameralist::decodeFile(cameralist::encodeFile(cameralist::toStored(shown)));
    fuzz::check(rows.has_value(), "a saved list loads as no list");
    return cameralist::fromStored(*rows);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::useFixedKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    fuzz::check(cameralist::decodeWindows1252(input) == cameralist::decodeWindows1252ByTable(input),
                "the code-page table differs from the converter");

    const std::optional<CameraRows> rows = cameralist::decodeFile(input);
    if (!rows)
        return 0;
    for (const QStringList &row : *rows)
        fuzz::check(row.size() == rows->first().size() && row.size() >= cameralist::kColumns,
                    "rows of different widths");
    const CameraRows shown = cameralist::fromStored(*rows);

    // Closing saves what the list shows; the next start loads it. Blanks that begin a cell are
    // dropped on reading, so only those may go, and only the first time.
    const CameraRows once = saveAndLoad(shown);
    fuzz::check(once.size() == shown.size(), "a saved list loads with another number of rows");
    for (qsizetype r = 0; r < shown.size(); ++r) {
        fuzz::check(once[r].size() == shown[r].size(), "a saved row loads with other cells");
        for (qsizetype c = 0; c < shown[r].size(); ++c) {
            const QString &before = shown[r][c];
            const QString &after = once[r][c];
            qsizetype blanks = 0;
            while (blanks < before.size() && before[blanks] == QLatin1Char(' '))
                ++blanks;
            if (after != before && after != before.mid(blanks)) {
                std::fprintf(stderr, "row %lld cell %lld: [%s] loads as [%s]\n", qlonglong(r),
                             qlonglong(c), qPrintable(before), qPrintable(after));
                fuzz::check(false, "a saved cell loads as another text");
            }
        }
    }
    fuzz::check(saveAndLoad(once) == once, "a second close changes the list again");
    return 0;
}
