// A day's activity cache file as the program reads it, and the camera file names whose
// recording times the timelines show: what a cache file reads as must write and read back the
// same, the file read through its size and regular-file checks as its bytes, and a name's span
// lies within the day.
#include "fuzz_support.h"

#include "core/activitycache.h"
#include "core/filetimes.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QByteArray once = activity::formatCache(activity::parseCache(input));
    const QVector<activity::CacheEntry> read = activity::parseCache(once);
    fuzz::check(activity::formatCache(read) == once, "the cache writes back as it was read");
    for (const activity::CacheEntry &e : read)
        fuzz::check(e.score >= 0 && e.score <= 1 && !e.name.isEmpty(), "only sound rows are read");

    // The same bytes as a file: read through the size and regular-file checks, as parsed.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("day.tsv"));
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(input);
    }
    bool usable = false;
    const QVector<activity::CacheEntry> fromFile = activity::readCacheFile(path, &usable);
    fuzz::check(usable == (input.size() <= activity::kMaxCacheFileBytes),
                "a regular file within the bound is read, a larger one refused");
    fuzz::check(!usable || fromFile == activity::parseCache(input), "the file reads as its bytes");

    if (const auto span = filetimes::spanFromName(QString::fromUtf8(input))) {
        fuzz::check(span->start >= 0 && span->start <= span->end && span->end < 24 * 3600,
                    "a recording lies within its day");
    }
    return 0;
}
