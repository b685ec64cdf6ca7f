#include "activityview.h"

#include "core/filetimes.h"
#include "core/viewerstate.h"
#include "widgets/checklist.h"
#include "widgets/pictureview.h"
#include "widgets/thumbnailview.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSlider>
#include <QTimeEdit>
#include <QTimer>

ActivityView::ActivityView(const ActivityWidgets &widgets, QString cacheDir, QObject *parent)
    : QObject(parent), m_w(widgets), m_scorer(std::move(cacheDir))
{
    connect(&m_scorer, &ActivityScorer::finished, this, &ActivityView::scored);
    ThumbnailView *strip = m_w.strip;
    connect(strip->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                m_w.dayLine->setCurrentRow(current.isValid() ? current.row() : -1);
            });
    connect(strip->model(), &QAbstractItemModel::rowsRemoved, this,
            &ActivityView::stripRowsRemoved);
    connect(m_w.dayLine, &Timeline::rowActivated, this, &ActivityView::jumpToRow);
    connect(m_w.eventsOnly, &QCheckBox::toggled, this, &ActivityView::narrowStrip);
    connect(m_w.sensitivity, &QSlider::valueChanged, this, [this] {
        recomputeEvents();
        if (m_w.eventsOnly->isChecked())
            narrowStrip();
        updateGalleryMarks();
    });

    // The SD view's line follows the selection list's contents, in whatever steps it grows.
    QAbstractItemModel *list = m_w.selection->model();
    auto later = [this] {
        if (m_sdPending)
            return;
        m_sdPending = true;
        QTimer::singleShot(0, this, &ActivityView::updateSdMarks);
    };
    connect(list, &QAbstractItemModel::rowsInserted, this, later);
    connect(list, &QAbstractItemModel::rowsRemoved, this, later);
    connect(list, &QAbstractItemModel::modelReset, this, later);
    connect(m_w.sdLine, &Timeline::rowActivated, this, [this](int row) {
        m_w.selection->setCurrentRow(row, QItemSelectionModel::NoUpdate);
        m_w.selection->scrollToRow(row, QAbstractItemView::PositionAtCenter);
    });

    // The gallery's line and its controls show while the strip does.
    for (QWidget *w : {static_cast<QWidget *>(m_w.dayLine), static_cast<QWidget *>(m_w.eventsOnly),
                       static_cast<QWidget *>(m_w.sensitivity)})
        w->setVisible(!strip->isHidden());
    strip->installEventFilter(this);
    connect(m_w.hourFrom, &QTimeEdit::timeChanged, this, &ActivityView::updateHourWindows);
    connect(m_w.hourTo, &QTimeEdit::timeChanged, this, &ActivityView::updateHourWindows);
    updateHourWindows();
}

QList<QWidget *> ActivityView::galleryRow() const
{
    QList<QWidget *> row{m_w.dayLine, m_w.eventsOnly, m_w.sensitivity};
    if (m_w.sensitivityLabel)
        row << m_w.sensitivityLabel;
    return row;
}

bool ActivityView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_w.strip &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
        const bool shown = !m_w.strip->isHidden();
        for (QWidget *w : galleryRow())
            w->setVisible(shown);
    }
    return QObject::eventFilter(watched, event);
}

void ActivityView::stripFilled(const QString &dir, const QStringList &files)
{
    m_dir = dir;
    m_fillPaths = files;
    m_items = activity::itemsFor(m_fillPaths);
    m_events.clear();
    m_eventOfPath.clear();
    m_scored = false;
    updateHourWindows();
    updateGalleryMarks();
    if (m_fillPaths.isEmpty())
        m_scorer.cancel();
    else
        m_scorer.start(dir, m_fillPaths);
    // A narrowed strip waits for the scores; until then it shows the whole folder.
}

void ActivityView::scored(const QString &dir, const QVector<activity::Item> &items)
{
    if (dir != m_dir)
        return;
    QHash<QString, double> scoreOf;
    for (const activity::Item &item : items)
        scoreOf.insert(QFileInfo(item.path).absoluteFilePath(), item.score);
    for (activity::Item &item : m_items)
        item.score = scoreOf.value(QFileInfo(item.path).absoluteFilePath(), -1);
    m_scored = true;
    recomputeEvents();
    if (m_w.eventsOnly->isChecked())
        narrowStrip();
    updateGalleryMarks();
    emit scoresShown();
}

void ActivityView::recomputeEvents()
{
    QVector<double> scores;
    scores.reserve(m_items.size());
    for (const activity::Item &item : m_items)
        scores << std::max(0.0, item.score);
    m_events = activity::findEvents(scores, activity::thresholdFor(m_w.sensitivity->value()));
    m_eventOfPath.clear();
    for (int e = 0; e < m_events.size(); ++e)
        for (int i = m_events[e].first; i <= m_events[e].last; ++i)
            m_eventOfPath.insert(m_items[i].path, e);
}

void ActivityView::narrowStrip()
{
    ThumbnailView *strip = m_w.strip;
    // Until the scores are in, the whole folder stays.
    const bool only = m_w.eventsOnly->isChecked() && m_scored;
    QStringList shown;
    for (const QString &path : m_fillPaths)
        if (!only || m_eventOfPath.contains(path))
            shown << path;
    const QString current = strip->fileName(m_w.state->ViewIndex - 1);
    m_narrowing = true;
    strip->fillWith(shown);
    m_narrowing = false;
    const int row = std::max(0, int(shown.indexOf(current)));
    if (shown.isEmpty())
        m_w.picture->clear(); // no event: nothing to show
    strip->deselectItem(-1);
    strip->selectItem(row);
    strip->scrollItemToTop(row);
    m_w.state->ViewIndex = row + 1;
    updateGalleryMarks();
}

void ActivityView::updateGalleryMarks()
{
    QHash<QString, int> rowOf;
    for (int i = 0; i < m_w.strip->count(); ++i)
        rowOf.insert(m_w.strip->fileName(i), i);
    QVector<Timeline::Mark> marks;
    marks.reserve(m_items.size());
    for (const activity::Item &item : m_items)
        marks.append({item.start, item.end, item.score, m_eventOfPath.value(item.path, -1),
                      rowOf.value(item.path, -1), item.name});
    m_w.dayLine->setMarks(std::move(marks));
    const QModelIndex current = m_w.strip->selectionModel()->currentIndex();
    m_w.dayLine->setCurrentRow(current.isValid() ? current.row() : -1);
}

void ActivityView::stripRowsRemoved()
{
    if (m_narrowing)
        return;
    // Deleted files leave the fill and the line.
    QSet<QString> present;
    for (int i = 0; i < m_w.strip->count(); ++i)
        present.insert(m_w.strip->fileName(i));
    const qsizetype before = m_fillPaths.size();
    m_fillPaths.removeIf(
        [&](const QString &p) { return !present.contains(p) && !QFileInfo::exists(p); });
    if (m_fillPaths.size() == before)
        return;
    m_items.removeIf([&](const activity::Item &item) { return !QFileInfo::exists(item.path); });
    recomputeEvents();
    updateGalleryMarks();
}

void ActivityView::jumpToRow(int row)
{
    ThumbnailView *strip = m_w.strip;
    strip->deselectItem(-1);
    strip->selectItem(row);
    strip->scrollItemToTop(row);
    m_w.state->ViewIndex = row + 1;
}

void ActivityView::updateSdMarks()
{
    m_sdPending = false;
    CheckList *list = m_w.selection;
    QVector<Timeline::Mark> marks;
    for (int i = 0; i < list->count(); ++i) {
        const QString text = list->itemText(i);
        const QString name = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
        if (const auto span = filetimes::spanFromName(name))
            marks.append({span->start, span->end, -1, -1, i, name});
    }
    std::stable_sort(
        marks.begin(), marks.end(),
        [](const Timeline::Mark &a, const Timeline::Mark &b) { return a.start < b.start; });
    updateHourWindows();
    m_w.sdLine->setMarks(std::move(marks));
}

void ActivityView::updateHourWindows()
{
    const int from = m_w.hourFrom->time().hour();
    const int to = m_w.hourTo->time().hour();
    m_w.dayLine->setHourWindow(from, to);
    m_w.sdLine->setHourWindow(from, to);
}
