#pragma once
// When a camera file was recorded, read from its name.
#include <QString>
#include <optional>

namespace filetimes
{

/// A recording's span within its day, in seconds since midnight (start == end for a picture).
struct Span {
    int start = 0;
    int end = 0;
    bool operator==(const Span &) const = default;
};

/// The span a camera file name gives: pictures "AYYMMDDhhmmss00.jpg" (one instant), videos
/// "PYYMMDD_hhmmss_hhmmss.ext" (start to end; an end before the start runs to midnight).
/// nullopt for any other name or an impossible time. Letter case is ignored.
std::optional<Span> spanFromName(const QString &fileName);

/// Seconds since midnight of a "hh:mm" or "hh:mm:ss" text; nullopt when it is no time.
std::optional<int> secondsOfDay(const QString &text);

} // namespace filetimes
