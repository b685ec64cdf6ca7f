#pragma once
// The day timelines of the window: the gallery's (with the activity scores, "nur Ereignisse"
// and the sensitivity) and the SD view's (from the selection list alone).
#include "media/activity.h"
#include "widgets/timeline.h"

#include <QHash>
#include <QObject>
#include <QStringList>

class CheckList;
class PictureView;
class QCheckBox;
class QLabel;
class QSlider;
class QTimeEdit;
class ThumbnailView;
struct ViewerState;

/// The window's widgets the day lines work with.
struct ActivityWidgets {
    ThumbnailView *strip = nullptr;
    PictureView *picture = nullptr;
    Timeline *dayLine = nullptr; // the gallery's
    Timeline *sdLine = nullptr;  // the SD view's
    QCheckBox *eventsOnly = nullptr;
    QSlider *sensitivity = nullptr;
    QLabel *sensitivityLabel = nullptr; // may be null
    CheckList *selection = nullptr;     // the SD view's selection list
    QTimeEdit *hourFrom = nullptr;      // the hour window
    QTimeEdit *hourTo = nullptr;
    ViewerState *state = nullptr; // its ViewIndex follows the strip
};

class ActivityView final : public QObject
{
    Q_OBJECT
  public:
    /// Wires the timelines, strip, selection list, check box and slider.
    ActivityView(const ActivityWidgets &widgets, QString cacheDir, QObject *parent = nullptr);

    /// The strip now shows these files of this folder: scores are looked up or computed.
    void stripFilled(const QString &dir, const QStringList &files);
    /// The events of the shown folder, as indices into items().
    const QVector<activity::Event> &events() const { return m_events; }
    const QVector<activity::Item> &items() const { return m_items; }
    ActivityScorer *scorer() { return &m_scorer; }

  signals:
    /// The scores of the shown folder have arrived and the timeline shows them.
    void scoresShown();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void scored(const QString &dir, const QVector<activity::Item> &items);
    void recomputeEvents();
    /// Shows the whole fill or only the items of events, keeping the shown item where it can.
    void narrowStrip();
    void updateGalleryMarks();
    void stripRowsRemoved();
    void jumpToRow(int row);
    void updateSdMarks();
    void updateHourWindows();
    /// The gallery's line and its controls, shown while the strip is.
    QList<QWidget *> galleryRow() const;

    ActivityWidgets m_w;
    ActivityScorer m_scorer;
    QString m_dir;
    QStringList m_fillPaths;         // the strip's whole fill, in listing order
    QVector<activity::Item> m_items; // the same files in time order, with their scores
    QVector<activity::Event> m_events;
    QHash<QString, int> m_eventOfPath;
    bool m_scored = false; // the shown folder's scores have arrived
    bool m_sdPending = false;
    bool m_narrowing = false;
};
