/*
 * Follows one download run in a window of labels and two bars. The signals about files update
 * members such as the shown item, its bytes and the file counts; scheduleShow() then lets
 * showNow() copy them to the labels, at once or when a timer fires. showNow() ends in
 * refreshTimes(), which a one-second clock also calls, so that rates and times move on while no
 * signal comes. The end of the run clears m_running, and until then closing is refused.
 */
#include "downloaddialog.h"

#include "camera/webcopy.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

// The copy must outlive the dialog, since refreshTimes() asks it for bytes and sizes at each tick.
// CustomizeWindowHint with only the title hint asks for a title bar without a close button.
DownloadDialog::DownloadDialog(WebCopy *copy, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      m_copy(copy), m_file(new QLabel(this)), m_progress(new QLabel(this)),
      m_bar(new QProgressBar(this)), m_rate(new QLabel(this)), m_timeLeft(new QLabel(this)),
      m_elapsed(new QLabel(this)), m_all(new QLabel(this)), m_allBar(new QProgressBar(this)),
      m_allLeft(new QLabel(this)), m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_clock(new QTimer(this)), m_refresh(new QTimer(this))
{
    setObjectName(QStringLiteral("DownloadDialog"));
    setWindowTitle(QStringLiteral("Downloading ..."));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    m_file->setObjectName(QStringLiteral("FileValue"));
    m_progress->setObjectName(QStringLiteral("ProgressValue"));
    m_rate->setObjectName(QStringLiteral("RateValue"));
    m_timeLeft->setObjectName(QStringLiteral("TimeLeftValue"));
    m_elapsed->setObjectName(QStringLiteral("ElapsedValue"));
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    m_cancel->setAccessibleName(QStringLiteral("Cancel"));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_all->setObjectName(QStringLiteral("AllValue"));
    m_allBar->setObjectName(QStringLiteral("AllBar"));
    m_allLeft->setObjectName(QStringLiteral("AllLeftValue"));
    // A range of 0 to 0 would make Qt show a busy bar, so the maximum is 1 while no file count is
    // known.
    m_allBar->setRange(0, 1);
    m_allBar->setValue(0);
    m_allBar->setFormat(QStringLiteral("%v / %m"));

    auto *grid = new QGridLayout(this);
    int row = 0;
    auto addRow = [&](const QString &caption, QLabel *value) {
        auto *label = new QLabel(caption, this);
        label->setBuddy(value);
        value->setAccessibleName(caption);
        value->setMinimumWidth(260);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    };
    addRow(QStringLiteral("File :"), m_file);
    addRow(QStringLiteral("Progress :"), m_progress);
    grid->addWidget(m_bar, row++, 0, 1, 2);
    addRow(QStringLiteral("Transfer rate :"), m_rate);
    addRow(QStringLiteral("Estimated time left :"), m_timeLeft);
    addRow(QStringLiteral("Elapsed time :"), m_elapsed);
    addRow(QStringLiteral("All files :"), m_all);
    grid->addWidget(m_allBar, row++, 0, 1, 2);
    addRow(QStringLiteral("Time left for all :"), m_allLeft);
    grid->addWidget(m_cancel, row, 0, 1, 2, Qt::AlignHCenter);

    // The click only asks the run to end; the dialog stays until runFinished arrives.
    connect(m_cancel, &QPushButton::clicked, copy, &WebCopy::cancel);
    connect(copy, &WebCopy::fileStarted, this, &DownloadDialog::onFileStarted);
    connect(copy, &WebCopy::itemProgress, this, &DownloadDialog::onItemProgress);
    connect(copy, &WebCopy::itemFinished, this, &DownloadDialog::onItemFinished);
    connect(copy, &WebCopy::queueGrown, this, [this](int count) {
        m_files = count;
        scheduleShow();
    });
    connect(copy, &WebCopy::runFinished, this, &DownloadDialog::onRunFinished);
    connect(m_clock, &QTimer::timeout, this, &DownloadDialog::refreshTimes);
    m_refresh->setSingleShot(true);
    connect(m_refresh, &QTimer::timeout, this, &DownloadDialog::showNow);
    m_runTime.start();
    m_clock->start(1000);
    refreshTimes();
}

void DownloadDialog::attach(WebCopy *copy, QWidget *parent)
{
    // The parent is also the connection's context: it must not be null, and its destruction ends
    // the connection. No pointer to the dialog is kept, because WA_DeleteOnClose frees it.
    connect(copy, &WebCopy::runStarted, parent, [copy, parent](int) {
        if (!copy->ShowDialog)
            return;
        auto *dialog = new DownloadDialog(copy, parent);
        dialog->show();
    });
}

QString DownloadDialog::formatDuration(qint64 seconds)
{
    // The switch at two minutes avoids "1 minutes": 119 gives "119 sec", and 120 to 179 give "2
    // minutes" as the rest is cut off.
    if (seconds < 120)
        return QStringLiteral("%1 sec").arg(seconds);
    return QStringLiteral("%1 minutes").arg(seconds / 60);
}

QString DownloadDialog::formatBytes(qint64 bytes)
{
    // KB are cut to whole numbers, MB rounded to one decimal: 2047 gives "1 KB", 1572864 gives
    // "1.5 MB".
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

void DownloadDialog::reject()
{
    if (m_running)
        return; // only Cancel or the end of the run close it
    QDialog::reject();
}

void DownloadDialog::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        event->ignore(); // only Cancel or the end of the run close it
        return;
    }
    QDialog::closeEvent(event);
}

void DownloadDialog::onFileStarted(int idx, int count, const QString &name)
{
    m_names.insert(idx, name);
    // queueGrown may have set a higher number already; a start must not lower it.
    m_files = qMax(m_files, count);
    // Only the file's name: the camera's address stays out of sight.
    if (m_shownIdx < 0) {
        m_shownIdx = idx;
        m_fileBytes = 0;
        m_fileTotal = -1;
        m_fileRate.clear();
        // The name goes in last, because a later arg() would replace a "%1" inside it. Index 0 of
        // 12 files reads "1 of 12" before the name.
        m_fileText = QStringLiteral("%1 of %2  %3").arg(idx + 1).arg(m_files).arg(name);
    }
    scheduleShow();
}

void DownloadDialog::onItemProgress(int idx, qint64 received, qint64 total)
{
    // The rows name the file whose bytes they show.
    if (idx != m_shownIdx || received < m_fileBytes)
        m_fileRate.clear();
    // Samples are dropped above when the item changes or its byte count falls; otherwise the rate
    // would mix two unrelated counts.
    m_fileRate.add(m_runTime.elapsed(), received);
    m_shownIdx = idx;
    m_fileText = QStringLiteral("%1 of %2  %3").arg(idx + 1).arg(m_files).arg(m_names.value(idx));
    m_fileBytes = received;
    m_fileTotal = total;
    scheduleShow();
}

void DownloadDialog::onItemFinished(int idx)
{
    m_names.remove(idx);
    ++m_filesDone;
    if (idx == m_shownIdx)
        m_shownIdx = -1; // the next file to start or report takes the rows
    scheduleShow();
}

// If a change comes 100 ms after the last showing, the timer starts with the remaining 150 ms.
// Further changes during that wait need no timer of their own, because showNow() reads the members
// when it fires.
void DownloadDialog::scheduleShow()
{
    // The first state shows at once, later ones at most every kRefreshMs: a label's new text
    // means a new layout of the dialog, which would cost more than a small file's transfer.
    if (!m_shown.isValid() || m_shown.elapsed() >= kRefreshMs)
        showNow();
    else if (!m_refresh->isActive())
        m_refresh->start(int(kRefreshMs - m_shown.elapsed()));
}

void DownloadDialog::showNow()
{
    m_refresh->stop();
    m_shown.start();
    m_file->setText(m_fileText);
    if (m_fileTotal > 0) {
        // Whole percent, cut off: 1536 of 4096 bytes gives 37 and the text "1 KB of 4 KB (37%
        // completed)".
        const int percent = int(m_fileBytes * 100 / m_fileTotal);
        m_bar->setValue(percent);
        m_progress->setText(QStringLiteral("%1 of %2 (%3% completed)")
                                .arg(formatBytes(m_fileBytes), formatBytes(m_fileTotal))
                                .arg(percent));
    } else {
        m_bar->setValue(0);
        m_progress->setText(formatBytes(m_fileBytes));
    }
    refreshTimes();
}

void DownloadDialog::refreshTimes()
{
    const qint64 ms = m_runTime.elapsed();
    // Over every transfer of the run: with several at once the rate is their sum.
    const qint64 allBytes = m_copy->isRunning() ? m_copy->bytesSoFar() : m_copy->receivedBytes();
    m_recentRate.add(ms, allBytes);
    const double rate = m_recentRate.bytesPerSecond(ms);
    m_allBar->setRange(0, qMax(1, m_files));
    // QProgressBar ignores a value outside its range, so the count done is capped at the maximum
    // just set.
    m_allBar->setValue(qMin(m_filesDone, qMax(1, m_files)));
    m_all->setText(QStringLiteral("%1 of %2 files, %3")
                       .arg(m_filesDone)
                       .arg(m_files)
                       .arg(formatBytes(allBytes)));
    // The bytes still to come are the sizes known (announced, listed, else their mean) less
    // those in, at the rate of the whole run.
    const int left = m_files - m_filesDone;
    m_runRate.add(ms, allBytes, left > 0);
    const qint64 total = m_copy->sizes().totalBytes();
    // -1 means no estimate, either because the total is unknown or because no file is left. The
    // label then shows "-", except that a run with all its known files done shows "0 sec".
    const qint64 allToGo =
        total < 0 || left <= 0 ? -1 : secondsToGo(total - allBytes, m_runRate.bytesPerSecond());
    if (allToGo >= 0)
        m_allLeft->setText(formatDuration(allToGo));
    else
        m_allLeft->setText(left == 0 && m_files > 0 ? formatDuration(0) : QStringLiteral("-"));
    m_rate->setText(formatBytes(qint64(rate)) + QStringLiteral("/sec"));
    // The file's own bytes left at its own rate: with several transfers at once the sum
    // over all would be too fast for it.
    const qint64 fileSize = m_fileTotal > 0 ? m_fileTotal : m_copy->sizes().itemBytes(m_shownIdx);
    const qint64 fileToGo =
        m_shownIdx < 0 || fileSize <= 0
            ? -1
            : secondsToGo(fileSize - m_fileBytes, m_fileRate.bytesPerSecond(ms));
    m_timeLeft->setText(fileToGo >= 0 ? formatDuration(fileToGo) : QStringLiteral("-"));
    m_elapsed->setText(formatDuration(ms / 1000));
}

void DownloadDialog::onRunFinished()
{
    // Must come before close(), as closeEvent() would otherwise ignore it and the dialog would
    // stay.
    m_running = false;
    m_clock->stop();
    close();
}
