// The card's root listing as the unattended run reads its days, and a camera address as it
// becomes the camera's folder.
#include "fuzz_support.h"

#include "core/crawlchain.h"
#include "core/downloadplan.h"

#include <QDate>
#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString source = QString::fromLatin1(fuzz::bytes(data, size));
    const QStringList days = runplan::cardDays(source);
    for (qsizetype i = 0; i < days.size(); ++i) {
        fuzz::check(QDate::fromString(days[i], QStringLiteral("yyyyMMdd")).isValid(),
                    "a card day that is no date");
        fuzz::check(i == 0 || days[i - 1] < days[i], "card days not sorted or repeated");
    }
    const QString last = QStringLiteral("20261210"), yesterday = QStringLiteral("20261217");
    for (const QString &day : runplan::daysToFetch(days, last, yesterday))
        fuzz::check(day > last && day <= yesterday, "a day outside the missed ones");

    const QString folder = runplan::cameraFolderName(source.left(300));
    fuzz::check(isSafeSegment(folder), "a camera folder that is no safe segment");
    return 0;
}
