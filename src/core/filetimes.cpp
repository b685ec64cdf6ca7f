/*
 * Turns a camera file name or a time text into seconds since midnight. spanFromName cuts the name
 * at fixed positions and has validDate and hhmmss check the parts, while secondsOfDay leaves the
 * parsing to QTime. Failure comes back as nullopt, and no state is kept.
 */
#include "filetimes.h"

#include <QTime>

namespace filetimes
{

namespace
{

bool allDigits(QStringView s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    // An empty view passes the loop untouched, so it is refused here.
    return !s.isEmpty();
}

// hhmmss as seconds since midnight; -1 when it is no time of day.
int hhmmss(QStringView s)
{
    if (s.size() != 6 || !allDigits(s))
        return -1;
    const int h = s.mid(0, 2).toInt();
    const int m = s.mid(2, 2).toInt();
    const int sec = s.mid(4, 2).toInt();
    if (h > 23 || m > 59 || sec > 59)
        return -1;
    return h * 3600 + m * 60 + sec;
}

bool validDate(QStringView yymmdd)
{
    if (yymmdd.size() != 6 || !allDigits(yymmdd))
        return false;
    const int month = yymmdd.mid(2, 2).toInt();
    const int day = yymmdd.mid(4, 2).toInt();
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

} // namespace

std::optional<Span> spanFromName(const QString &fileName)
{
    const QStringView name(fileName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QStringView stem = dot < 0 ? name : name.left(dot);
    if (stem.isEmpty())
        return std::nullopt;
    const QChar kind = stem.front().toUpper();
    // "A24010512300500" is the date 240105, the time 123005 and two more digits; start and end are
    // both 45005.
    if (kind == QLatin1Char('A') && stem.size() == 15 && validDate(stem.mid(1, 6)) &&
        allDigits(stem.mid(13, 2))) {
        const int at = hhmmss(stem.mid(7, 6));
        if (at >= 0)
            return Span{at, at};
    }
    // The length is tested first, which keeps the indexes 7 and 14 in range.
    if (kind == QLatin1Char('P') && stem.size() == 21 && validDate(stem.mid(1, 6)) &&
        stem[7] == QLatin1Char('_') && stem[14] == QLatin1Char('_')) {
        const int start = hhmmss(stem.mid(8, 6));
        const int end = hhmmss(stem.mid(15, 6));
        // "P240105_235000_001000" starts at 85800 and ends earlier in the day, so its end becomes
        // 86399, the day's last second.
        if (start >= 0 && end >= 0)
            return Span{start, end >= start ? end : 24 * 3600 - 1};
    }
    return std::nullopt;
}

std::optional<int> secondsOfDay(const QString &text)
{
    QTime t = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
    if (!t.isValid())
        t = QTime::fromString(text, QStringLiteral("HH:mm"));
    if (!t.isValid())
        return std::nullopt;
    return t.msecsSinceStartOfDay() / 1000;
}

} // namespace filetimes
