#include "crawlchain.h"

#include "MyTools.h"

#include <QTimer>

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

} // namespace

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

void CrawlChain::beginAutoRun()
{
    m_state.AutoSavePending = true;
    m_state.AutoDownload = true;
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
    m_index->navigate(m_state.CamUrl + QLatin1Char('/') + m_state.SaveDate);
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
