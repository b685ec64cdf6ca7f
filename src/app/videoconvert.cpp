#include "videoconvert.h"

#include "messages.h"
#include "video/firstframe.h"
#include "widgets/pictureview.h"
#include "widgets/thumbnailview.h"
#ifdef CAMVIEWER_VIDEO
#include "widgets/videoplayer.h"
#endif

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

QStringList cameraVideosIn(const QString &dir)
{
    if (dir.isEmpty())
        return {};
    QDir d(dir);
    QStringList out;
    for (const QFileInfo &f : d.entryInfoList(QDir::Files, QDir::Name)) {
        if (f.suffix().compare(QLatin1String("264"), Qt::CaseInsensitive) == 0)
            out << f.absoluteFilePath();
    }
    return out;
}

QString conversionSummary(const QList<ConvertOutcome> &outcomes, bool cancelled)
{
    int converted = 0, exists = 0, failed = 0;
    QStringList details;
    for (const ConvertOutcome &o : outcomes) {
        const QString name = QFileInfo(o.source).fileName();
        switch (o.result.status) {
        case video::ConvertStatus::Converted:
            ++converted;
            if (!o.result.reason.isEmpty())
                details << QStringLiteral("%1: %2").arg(name, o.result.reason);
            break;
        case video::ConvertStatus::Partial:
            ++converted;
            details << QStringLiteral("%1: unvollständig, %2 Bilder gerettet (%3)")
                           .arg(name)
                           .arg(o.result.frames)
                           .arg(o.result.reason);
            break;
        case video::ConvertStatus::Exists:
            ++exists;
            details << QStringLiteral("%1: .mp4 schon vorhanden, übersprungen").arg(name);
            break;
        case video::ConvertStatus::Failed:
            ++failed;
            details << QStringLiteral("%1: %2").arg(name, o.result.reason);
            break;
        }
    }
    QString text = cancelled ? QStringLiteral("Konvertierung abgebrochen.")
                             : QStringLiteral("Konvertierung beendet.");
    text += QStringLiteral("\n%1 umgewandelt, %2 übersprungen, %3 fehlgeschlagen.")
                .arg(converted)
                .arg(exists)
                .arg(failed);
    if (!details.isEmpty())
        text += QLatin1Char('\n') + details.join(QLatin1Char('\n'));
    return text;
}

VideoConversion::VideoConversion(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<QList<ConvertOutcome>>();
}

VideoConversion::~VideoConversion()
{
    *m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

void VideoConversion::cancel()
{
    *m_cancel = true;
}

void VideoConversion::start(const QStringList &files)
{
    if (m_running)
        return;
    if (m_thread.joinable())
        m_thread.join();
    m_running = true;
    *m_cancel = false;
    // A stop from outside (logout, SIGTERM) closes the window, which cancels the conversion;
    // its temporary file goes with it.
    // The thread reports through queued calls into this object, which they no longer reach
    // once it is gone (its end joins the thread first).
    m_thread = std::thread([this, files, cancel = m_cancel] {
        const auto announce = [this, n = files.size(), &files](qsizetype i) {
            if (i < n)
                QMetaObject::invokeMethod(
                    this,
                    [this, i, n, name = QFileInfo(files[i]).fileName()] {
                        emit progress(int(i), int(n), name);
                    },
                    Qt::QueuedConnection);
        };
        announce(0);
        QList<ConvertOutcome> out;
        video::convertEach(files, video::conversionWorkers(files.size()), cancel.get(),
                           [&](qsizetype i, const QString &target, const video::ConvertResult &r) {
                               // A file interrupted by the cancel is no failure of its own.
                               if (!(*cancel && r.status == video::ConvertStatus::Failed))
                                   out << ConvertOutcome{files[i], target, r};
                               announce(i + 1);
                           });
        const bool cancelled = *cancel;
        QMetaObject::invokeMethod(
            this,
            [this, out, cancelled] {
                m_running = false;
                emit finished(out, cancelled);
            },
            Qt::QueuedConnection);
    });
}

VideoConversion *convertWithProgress(QWidget *parent, const QStringList &files,
                                     std::function<void()> done)
{
    auto *dialog = new QProgressDialog(QStringLiteral("Videos werden umgewandelt …"),
                                       QStringLiteral("Abbrechen"), 0, int(files.size()), parent);
    dialog->setWindowTitle(QStringLiteral("Convert .264"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setValue(0);
    auto *run = new VideoConversion(dialog);
    QObject::connect(dialog, &QProgressDialog::canceled, run, &VideoConversion::cancel);
    QObject::connect(
        run, &VideoConversion::progress, dialog, [dialog](int i, int n, const QString &name) {
            dialog->setLabelText(QStringLiteral("%1 von %2: %3").arg(i + 1).arg(n).arg(name));
            dialog->setValue(i);
        });
    QPointer<QWidget> owner(parent);
    QObject::connect(run, &VideoConversion::finished, dialog,
                     [dialog, owner, done](const QList<ConvertOutcome> &outcomes, bool cancelled) {
                         dialog->hide();
                         dialog->deleteLater();
                         if (done)
                             done();
                         Messages::inform(owner, conversionSummary(outcomes, cancelled));
                     });
    dialog->show();
    run->start(files);
    return run;
}

bool offerOwnConversion(QWidget *parent, const QString &dir, std::function<void()> done)
{
    if (!video::available())
        return false;
    const QStringList files = cameraVideosIn(dir);
    if (files.isEmpty())
        return false;
    const QString question =
        QStringLiteral("Der Konverter \"QvConverter.exe\" liegt nicht im Programmordner.\n"
                       "Sollen die %1 .264-Videos in %2 jetzt hier in .mp4 umgewandelt werden?")
            .arg(files.size())
            .arg(QDir::toNativeSeparators(dir));
    if (Messages::question(parent, question, QMessageBox::Yes) != QMessageBox::Yes)
        return false;
    convertWithProgress(parent, files, std::move(done));
    return true;
}

QFutureWatcherBase *showFirstFrame(PictureView *view, const QString &path)
{
    if (!video::hasFirstFrame(path))
        return nullptr;
    const qint64 shown = view->image().cacheKey();
    auto *watcher = new QFutureWatcher<QImage>(view);
    QObject::connect(watcher, &QFutureWatcherBase::finished, view, [view, watcher, shown] {
        watcher->deleteLater();
        const QImage frame = watcher->result();
        if (!frame.isNull() && view->fileName().isEmpty() && view->image().cacheKey() == shown)
            view->setImage(frame);
    });
    watcher->setFuture(
        QtConcurrent::run([path] { return video::firstFrame(path, QSize(3840, 2400)); }));
    return watcher;
}

QStringList selectedCameraVideos(const ThumbnailView *strip)
{
    QStringList out;
    for (int row : strip->selectedRows()) {
        const QString path = strip->fileName(row);
        if (QFileInfo(path).suffix().compare(QLatin1String("264"), Qt::CaseInsensitive) == 0)
            out << path;
    }
    return out;
}

bool convertSelectedVideos(QWidget *window, const ThumbnailView *strip, std::function<void()> done)
{
    const QStringList files = selectedCameraVideos(strip);
    if (!video::available() || files.isEmpty())
        return false;
    convertWithProgress(window, files, std::move(done));
    return true;
}

bool playInView(PictureView *view, const QString &path)
{
#ifdef CAMVIEWER_VIDEO
    auto *player = view->findChild<video::VideoPlayer *>();
    if (!player) {
        player = new video::VideoPlayer(view);
        auto *layout = new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(player);
        player->hide();
        // Any other file shown in the view ends the video (the video's own entry, shown as its
        // name when it was selected, may arrive after the double-click).
        QObject::connect(view, &PictureView::fileShown, player, [player](const QString &shown) {
            if (shown == player->fileName())
                return;
            player->stop();
            player->hide();
        });
    }
    if (!player->play(path)) {
        player->hide();
        return false;
    }
    player->show();
    player->raise();
    // What the view shows over its picture (the stepping panel) stays above the video and
    // usable; the player's controls keep clear of what sits at the bottom edge.
    int bottom = 0;
    for (QWidget *w : view->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w == player || w->isHidden())
            continue;
        w->raise();
        if (w->geometry().bottom() >= view->height() - 48)
            bottom = std::max(bottom, view->height() - w->geometry().top());
    }
    player->setControlsBottomMargin(bottom > 0 ? bottom + 4 : 6);
    return true;
#else
    Q_UNUSED(view);
    Q_UNUSED(path);
    return false;
#endif
}

bool videoPlaying(const PictureView *view)
{
#ifdef CAMVIEWER_VIDEO
    const auto *player = view->findChild<video::VideoPlayer *>();
    return player && !player->isHidden() && player->isPlaying();
#else
    Q_UNUSED(view);
    return false;
#endif
}
