#include "crawlchain.h"

#include "MyTools.h"
#include "cameralist.h"

#include <QDate>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace
{

// Enabling a running timer leaves its current interval running, as a timer's enabled flag does.
void enable(QTimer *timer)
{
    if (!timer->isActive())
        timer->start();
}

QTimer *makeTimer(QObject *parent, const char *name, int ms)
{
    auto *t = new QTimer(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setInterval(ms);
    return t;
}

QDate dayOf(const QString &stamp)
{
    return QDate::fromString(stamp, QStringLiteral("yyyyMMdd"));
}

} // namespace

namespace autorun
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
    if (!dayOf(lastDay).isValid())
        return {yesterday};
    QStringList days;
    for (const QString &day : cardDays)
        if (day > lastDay && day <= yesterday)
            days << day;
    return days;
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

QList<AutoCamera> listedCameras(const QList<QStringList> &rows)
{
    QList<AutoCamera> cameras;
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

QString completedThrough(const QString &lastDay, const QString &yesterday,
                         const QStringList &failedDays, bool cameraFailed)
{
    // Without a stored day only yesterday was fetched: a failure leaves nothing complete.
    if (cameraFailed || (!failedDays.isEmpty() && !dayOf(lastDay).isValid()))
        return lastDay;
    QString through = yesterday;
    for (const QString &day : failedDays) {
        const QDate d = dayOf(day);
        const QString before =
            d.isValid() ? d.addDays(-1).toString(QStringLiteral("yyyyMMdd")) : lastDay;
        if (before < through)
            through = before;
    }
    if (!dayOf(through).isValid() || (dayOf(lastDay).isValid() && through < lastDay))
        return lastDay;
    return through;
}

} // namespace autorun

CrawlChain::CrawlChain(ChainState &state, ListingPage *index, ListingPage *folder,
                       std::function<QDateTime()> now, QObject *parent)
    : QObject(parent), m_state(state), m_index(index), m_folder(folder), m_now(std::move(now)),
      m_folderTimer(makeTimer(this, "Timer1", 500)), m_dayTimer(makeTimer(this, "Timer2", 1000)),
      m_autoStartTimer(makeTimer(this, "AutoStart_Timer", 500))
{
    connect(m_folderTimer, &QTimer::timeout, this, &CrawlChain::folderTimerTick);
    connect(m_dayTimer, &QTimer::timeout, this, &CrawlChain::dayTimerTick);
    connect(m_autoStartTimer, &QTimer::timeout, this, &CrawlChain::autoStartTick);
}

void CrawlChain::openCard(const QString &camUrl)
{
    m_state.CamUrl = camUrl;
    if (!m_state.CamUrl.contains(QLatin1String("/sd")))
        m_state.CamUrl += QLatin1String("/sd");
    m_state.SkipNextComplete = false;
    m_index->navigate(m_state.CamUrl);
}

void CrawlChain::beginAutoRun(const AutoRunPlan &plan)
{
    m_state.AutoSavePending = true;
    m_state.AutoDownload = true;
    m_plan = plan;
    if (m_plan.cameras.isEmpty())
        m_plan.cameras.push_back({});
    m_runActive = true;
    m_camera = 0;
    m_days.clear();
    m_dayIndex = 0;
    m_failedDays.clear();
    m_cameraFailed = false;
}

QString CrawlChain::currentDay() const
{
    if (m_runActive && m_dayIndex < m_days.size())
        return m_days.at(m_dayIndex);
    return m_state.SaveDate;
}

void CrawlChain::dayDone(DayOutcome outcome)
{
    if (!m_runActive)
        return;
    if (outcome != DayOutcome::Stored)
        m_failedDays << currentDay();
    if (outcome == DayOutcome::Cancelled) {
        finishRun(); // the user stopped it: no further day or camera
        return;
    }
    if (++m_dayIndex < m_days.size()) {
        m_state.AutoDownload = true;
        m_state.DownloadDone = false;
        enable(m_dayTimer);
        return;
    }
    nextCamera();
}

void CrawlChain::indexFailed(int)
{
    // The page the index goes back to after a day listing (an earlier day's error page, say)
    // is not looked at, and its failure is none of the run's.
    if (!m_runActive || m_state.SkipNextComplete)
        return;
    if (m_state.AutoSavePending || m_days.isEmpty()) {
        // The card itself: its days are unknown, so nothing of this run counts as complete.
        m_cameraFailed = true;
        if (m_camera + 1 < m_plan.cameras.size()) {
            m_dayTimer->stop();
            nextCamera();
        }
        // The last camera goes on as a lone run does: the error page ends the chain.
        return;
    }
    m_failedDays << currentDay();
    m_folderTimer->stop();
    if (++m_dayIndex < m_days.size()) {
        m_state.AutoDownload = true;
        enable(m_dayTimer);
        return;
    }
    nextCamera();
}

void CrawlChain::folderFailed()
{
    if (m_runActive && m_state.AutoDownload)
        m_failedDays << currentDay();
}

void CrawlChain::nextCamera()
{
    if (++m_camera < m_plan.cameras.size()) {
        m_days.clear();
        m_dayIndex = 0;
        m_state.AutoSavePending = true;
        m_state.AutoDownload = true;
        emit cameraDue();
        return;
    }
    finishRun();
}

void CrawlChain::finishRun()
{
    m_runActive = false;
    emit autoRunFinished(
        autorun::completedThrough(m_plan.lastDay, m_state.SaveDate, m_failedDays, m_cameraFailed));
}

void CrawlChain::indexPageLoaded()
{
    m_state.DownloadDone = false;
    const int a = listing::hourOf(m_state.TimeVon);
    const int b = listing::hourOf(m_state.TimeBis);
    QStringList lines;
    if (m_index->hasDocument())
        lines = listing::memoLines(m_index->documentSource());
    setPageLines(lines);
    m_state.JpgCount = 0;
    m_state.VideoCount = 0;
    if (m_state.SkipNextComplete)
        m_state.SkipNextComplete = false; // the page the index browser went back to
    else if (listing::isDayListing(lines))
        dayListingParse(a, b);
    if (m_state.AutoSavePending) {
        m_state.SkipNextComplete = false;
        if (m_runActive && m_days.isEmpty()) {
            const QString source = m_index->hasDocument() ? m_index->documentSource() : QString();
            m_days = m_plan.catchUp ? autorun::daysToFetch(autorun::cardDays(source),
                                                           m_plan.lastDay, m_state.SaveDate)
                                    : QStringList{m_state.SaveDate};
            m_dayIndex = 0;
            if (m_days.isEmpty()) {
                // Nothing missed on this card.
                m_state.AutoSavePending = false;
                nextCamera();
                return;
            }
        }
        enable(m_dayTimer);
    }
}

void CrawlChain::dayListingParse(int a, int b)
{
    setFolderList({});
    emit dayListingFound();
    const QString text = m_index->hasDocument() ? m_index->documentSource() : QString();
    listing::FolderFilter filter;
    filter.pictures = m_options.pictures;
    filter.videos = m_options.videos;
    filter.hourFrom = a;
    filter.hourTo = b;
    QStringList entries;
    for (const QString &entry : listing::dayFolders(text, filter))
        entries += listing::memoLines(entry); // the folder list breaks lines at CR LF as well
    setFolderList(entries);
    m_state.FolderCursor = 0;
    enable(m_folderTimer);
    // Without an earlier page there is nothing to go back to, and no return page to skip.
    if (m_index->goBack())
        m_state.SkipNextComplete = true;
}

void CrawlChain::folderTimerTick()
{
    m_folderTimer->stop();
    searchTime();
}

void CrawlChain::searchTime()
{
    if (m_state.FolderCursor < m_folderList.size()) {
        emit folderOpening();
        const QString entry = m_folderList.at(m_state.FolderCursor);
        ++m_state.FolderCursor;
        const QString path = listing::folderPath(entry);
        // An entry naming neither kind of folder opens nothing, and so ends the walk.
        if (!path.isEmpty()) {
            emit folderNavigating();
            m_folder->navigate(m_state.CamUrl + path);
        }
    } else if (m_state.AutoDownload) {
        emit downloadDue();
    }
}

void CrawlChain::folderPageLoaded()
{
    if (m_state.LiveView)
        return;
    listing::FileFilter filter;
    filter.step = qMax(1, m_options.step);
    filter.pictures = m_options.pictures;
    filter.videos = m_options.videos;
    filter.timeVon = m_state.TimeVon;
    filter.timeBis = m_state.TimeBis;
    const QString text = m_folder->hasDocument() ? m_folder->documentSource() : QString();
    const QStringList lines = listing::folderPageLines(text);
    setPageLines(lines);

    const listing::FileScan scan = listing::selectFiles(lines, filter);
    if (!scan.lastItemHour.isEmpty())
        m_state.ItemHour = scan.lastItemHour;
    for (const listing::FileItem &file : scan.files) {
        if (file.kind == listing::FileItem::Picture)
            ++m_state.JpgCount;
        else
            ++m_state.VideoCount;
    }
    emit filesFound(scan.files, m_state.JpgCount, m_state.VideoCount);
    enable(m_folderTimer);
}

void CrawlChain::dayTimerTick()
{
    m_dayTimer->stop();
    m_state.AutoSavePending = false;
    m_index->navigate(m_state.CamUrl + QLatin1Char('/') + currentDay());
}

void CrawlChain::autoStartTick()
{
    const QDateTime now = m_now();
    m_state.TodayStamp = DateStamp(now.date());
    m_state.SaveDate = DateStamp(now.addDays(-1).date());
    if (m_state.SaveDate < m_state.TodayStamp) {
        m_state.AutoDownload = true;
        m_autoStartTimer->stop();
        emit autoRunDue();
    }
}

void CrawlChain::setPageLines(const QStringList &lines)
{
    m_pageLines = lines;
    emit pageLinesChanged(lines);
}

void CrawlChain::setFolderList(const QStringList &entries)
{
    m_folderList = entries;
    emit folderListChanged(entries);
}
