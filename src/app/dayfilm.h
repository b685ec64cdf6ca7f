#pragma once
// The day as a film in the window: the small dialog that asks how, and the run on a thread of
// its own with a progress dialog and "Abbrechen".
#include "media/activity.h"
#include "media/timelapseplan.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QWidget;
class QDialog;

/// Plans and writes one film on a thread of its own and reports by signal; the GUI thread
/// never waits for it (only its end waits for the frame under way).
class DayFilmRun final : public QObject
{
    Q_OBJECT
  public:
    explicit DayFilmRun(QObject *parent = nullptr);
    ~DayFilmRun() override;

    void start(const timelapse::DayRequest &request, const timelapse::Look &look,
               const QString &target);
    /// Stops at the next frame; nothing is left behind.
    void cancel();

  signals:
    /// Frames encoded so far of the total (0 of 0 while the pictures are planned).
    void progress(int done, int total);
    /// The film's outcome, with the notes of planning and writing.
    void finished(const timelapse::Result &result, const QString &target, const QStringList &notes);

  private:
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread m_thread;
};

/// The text the window shows at the end of a film.
QString dayFilmSummary(const timelapse::Result &result, const QString &target,
                       const QStringList &notes);

/// Writes the film with a progress dialog whose "Abbrechen" stops it, then shows the summary
/// and calls `done`. Returns at once with the run.
DayFilmRun *makeDayFilm(QWidget *parent, const timelapse::DayRequest &request,
                        const timelapse::Look &look, const QString &target,
                        std::function<void()> done = {});

/// The span of the event that the file at `path` belongs to (items and events as the
/// activity gives them); nullopt when it belongs to none.
std::optional<timelapse::TimeSpan> eventSpanOf(const QVector<activity::Item> &items,
                                               const QVector<activity::Event> &events,
                                               const QString &path);
/// The event's pictures of `dir` as a film beside the folder ("20261217_ereignis_1205.mp4"),
/// with progress and summary.
DayFilmRun *makeEventFilm(QWidget *parent, const QString &dir, const timelapse::TimeSpan &event);

/// The dialog "Tagesfilm": pictures per second, all pictures or "nur Ereignisse", the hour
/// window or the whole day, the camera's time in a corner. On "Film erstellen" the film of
/// `dir` is made beside it. Shown without waiting; returns the dialog.
QDialog *askDayFilm(QWidget *parent, const QString &dir, std::optional<timelapse::TimeSpan> window,
                    int sensitivity, const QString &cacheDir);
