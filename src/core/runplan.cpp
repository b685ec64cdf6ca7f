#include "runplan.h"

#include "MyTools.h"
#include "cameralist.h"
#include "runlog.h"

#include <QDate>
#include <QRegularExpression>
#include <QUrl>

namespace
{

QDate dayOf(const QString &stamp)
{
    return QDate::fromString(stamp, QStringLiteral("yyyyMMdd"));
}

bool isDay(const QString &stamp)
{
    return dayOf(stamp).isValid();
}

} // namespace

namespace runplan
{

QStringList cardDays(const QString &rootSource)
{
    static const QRegularExpression link(QStringLiteral("href=\"(?:/sd)?/(\\d{8})/?\""));
    QStringList days;
    for (auto it = link.globalMatch(rootSource); it.hasNext();) {
        const QString day = it.next().captured(1);
        if (dayOf(day).isValid() && !days.contains(day))
            days << day;
    }
    days.sort();
    return days;
}

QStringList daysToFetch(const QStringList &cardDays, const QString &lastDay,
                        const QString &yesterday)
{
    if (!isDay(lastDay) || clockFault(lastDay, yesterday))
        return {yesterday};
    QStringList days;
    for (const QString &day : cardDays)
        if (day > lastDay && day <= yesterday)
            days << day;
    return days;
}

bool clockFault(const QString &lastDay, const QString &yesterday)
{
    return isDay(lastDay) && isDay(yesterday) && dayOf(lastDay) > dayOf(yesterday);
}

QString clockFaultNote(const QString &lastDay)
{
    return QStringLiteral("gespeicherter Tag %1 liegt nach gestern (Uhr falsch gestellt?), "
                          "gestern wird geladen")
        .arg(displayDay(lastDay));
}

QString startDay(const Plan &plan, int camera)
{
    const QString own = plan.cameras.value(camera).lastDay;
    return isDay(own) ? own : plan.lastDay;
}

void applyCameraDays(Plan &plan, const QMap<QString, QString> &days)
{
    for (Camera &camera : plan.cameras) {
        if (camera.folder.isEmpty())
            continue;
        camera.lastDay = days.value(camera.folder);
        if (!camera.lastDay.isEmpty())
            continue;
        for (auto it = days.cbegin(); it != days.cend(); ++it)
            if (it.key().compare(camera.folder, Qt::CaseInsensitive) == 0) {
                camera.lastDay = it.value();
                break;
            }
    }
}

QString cameraFolderName(const QString &address)
{
    QString text = address.trimmed();
    const QUrl url = QUrl::fromUserInput(text);
    if (url.isValid() && !url.host().isEmpty())
        text = url.port() > 0 ? url.host() + QLatin1Char('_') + QString::number(url.port())
                              : url.host();
    QString name;
    for (const QChar c : text)
        name += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') ||
                        c == QLatin1Char('-')
                    ? c
                    : QLatin1Char('_');
    // Neither "." nor ".." (nor a run of dots) nor a name the file system hides or trims.
    while (name.contains(QLatin1String("..")))
        name.replace(QLatin1String(".."), QLatin1String("._"));
    while (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    while (name.endsWith(QLatin1Char('.')))
        name[name.size() - 1] = QLatin1Char('_');
    return name.isEmpty() ? QStringLiteral("_") : name;
}

QList<Camera> listedCameras(const QList<QStringList> &rows)
{
    QList<Camera> cameras;
    QStringList folders;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList &row = rows.at(r);
        const QString address = row.value(cameralist::kAddressColumn).trimmed();
        if (address.isEmpty())
            continue;
        const QString folder = cameraFolderName(address);
        if (folders.contains(folder))
            continue;
        folders << folder;
        cameras.push_back({address, row.value(cameralist::kUserColumn),
                           row.value(cameralist::kPasswordColumn), folder});
    }
    return cameras;
}

QPair<QString, QString> hourWindow(const QString &timeVon, const QString &timeBis)
{
    // Times compare as text, as the pickers' "HH:MM" texts do.
    const QString end = timeBis.left(5) < timeVon.left(5) ? timeVon : timeBis;
    return {timeVon.left(5), end.left(3) + QStringLiteral("59")};
}

Setup setupFromSettings(const settings::Values &values, const QString &programDir)
{
    using settings::Id;
    const auto value = [&values](Id id) { return values[int(id)]; };
    Setup setup;
    const QString saveDir = value(Id::Directory).toString().trimmed();
    if (!saveDir.isEmpty())
        setup.saveDir = withTrailingSeparator(settings::resolveFolder(saveDir, programDir));
    setup.options.pictures = value(Id::Jpg).toBool();
    setup.options.videos = value(Id::Video).toBool();
    setup.options.step = value(Id::Stepx).toInt();
    setup.connections = value(Id::Connections).toInt();
    const auto window = hourWindow(value(Id::TimeVon).toString(), value(Id::TimeBis).toString());
    setup.timeVon = window.first;
    setup.timeBis = window.second;
    setup.plan.catchUp = value(Id::CatchUp).toBool();
    setup.plan.lastDay = value(Id::LastAutoDay).toString();
    return setup;
}

QString indexFailureNote(int status)
{
    switch (status) {
    case 0:
        return QStringLiteral("Kamera nicht erreichbar");
    case 401:
        return QStringLiteral("Anmeldung abgelehnt (401)");
    case 404:
        return QStringLiteral("kein Ordner für diesen Tag");
    default:
        return QStringLiteral("Kamera meldet %1").arg(status);
    }
}

QString cardFailureNote(int status)
{
    return status == 404 ? QStringLiteral("keine Kartenliste (404)") : indexFailureNote(status);
}

bool cameraUnusable(int status)
{
    return status == 0 || status == 401;
}

PageFailure pageFailure(bool httpError, int status, const QString &reason, bool card)
{
    PageFailure f;
    f.status = httpError ? status : 0;
    f.note = card ? cardFailureNote(f.status) : indexFailureNote(f.status);
    f.unusable = cameraUnusable(f.status);
    if (httpError && status >= 300 && status < 400 && !reason.isEmpty()) {
        f.note = reason; // "Weiterleitung auf eine andere Adresse nicht gefolgt: ..."
    } else if (!httpError && status != 0) {
        // The camera answered, with no page (a picture's type, a page too large): reachable.
        f.note = QStringLiteral("%1: %2").arg(card ? QStringLiteral("keine Kartenliste")
                                                   : QStringLiteral("keine Tagesliste"),
                                              reason);
        f.unusable = false;
    } else if (!httpError && !reason.isEmpty()) {
        f.note += QStringLiteral(" (%1)").arg(reason);
    }
    return f;
}

DayOutcome dayOutcomeOf(const RunReport &report)
{
    if (report.cancelled)
        return DayOutcome::Cancelled;
    return report.failures.isEmpty() && report.stored == report.queued ? DayOutcome::Stored
                                                                       : DayOutcome::Failed;
}

RunProgress::RunProgress(const QString &lastDay, const QString &yesterday, int cameras)
    : m_lastDay(lastDay), m_yesterday(yesterday)
{
    QStringList days;
    for (int c = 0; c < cameras; ++c)
        days << lastDay;
    start(days);
}

RunProgress::RunProgress(const Plan &plan, const QString &yesterday)
    : m_lastDay(plan.lastDay), m_yesterday(yesterday)
{
    QStringList days;
    for (int c = 0; c < int(plan.cameras.size()); ++c)
        days << startDay(plan, c);
    start(days);
}

void RunProgress::start(const QStringList &days)
{
    if (isDay(m_lastDay) && !clockFault(m_lastDay, m_yesterday))
        m_floor = m_lastDay;
    for (const QString &day : days) {
        // A day ahead of yesterday was stored under a wrong clock: the first day stored
        // replaces it.
        m_marks << (isDay(day) && !clockFault(day, m_yesterday) ? day : QString());
        m_held << false;
    }
}

void RunProgress::dayStored(int camera, const QString &day)
{
    if (camera < 0 || camera >= m_marks.size() || m_held[camera] || !isDay(day))
        return;
    if (day > m_marks[camera])
        m_marks[camera] = day;
}

void RunProgress::dayHeld(int camera)
{
    if (camera >= 0 && camera < m_held.size())
        m_held[camera] = true;
}

void RunProgress::cameraDone(int camera)
{
    if (camera >= 0 && camera < m_marks.size() && !m_held[camera] && isDay(m_yesterday))
        m_marks[camera] = m_yesterday;
}

QString RunProgress::mark(int camera) const
{
    return m_marks.value(camera);
}

QString RunProgress::through() const
{
    if (m_marks.isEmpty())
        return m_lastDay;
    QString least = m_marks.first();
    for (const QString &mark : m_marks)
        least = qMin(least, mark);
    // A camera without a mark has nothing complete: the day read stays.
    if (!isDay(least))
        return m_lastDay;
    // Never back, unless the day read lay ahead of yesterday.
    return !m_floor.isEmpty() && least < m_floor ? m_floor : least;
}

} // namespace runplan
