// A day's activity cache file as the program reads it, and the camera file names whose
// recording times the timelines show: what a cache file reads as must write and read back the
// same, and a name's span lies within the day.
#include "fuzz_support.h"

#include "core/activitycache.h"
#include "core/filetimes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QByteArray once = activity::formatCache(activity::parseCache(input));
    const QVector<activity::CacheEntry> read = activity::parseCache(once);
    fuzz::check(activity::formatCache(read) == once, "the cache writes back as it was read");
    for (const activity::CacheEntry &e : read)
        fuzz::check(e.score >= 0 && e.score <= 1 && !e.name.isEmpty(), "only sound rows are read");

    if (const auto span = filetimes::spanFromName(QString::fromUtf8(input))) {
        fuzz::check(span->start >= 0 && span->start <= span->end && span->end < 24 * 3600,
                    "a recording lies within its day");
    }
    return 0;
}
