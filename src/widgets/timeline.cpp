#include "timeline.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace
{

constexpr int kDay = 24 * 3600;
constexpr int kMinMarkGap = 3; // pixels per mark below which the line turns into a histogram

QColor scoreColour(double score)
{
    if (score < 0)
        return QColor(120, 120, 130); // not scored yet
    const double s = std::clamp(score * 3.0, 0.0, 1.0);
    // Quiet pictures blue-grey, active ones through orange to red.
    return QColor::fromHsvF(0.6 - 0.6 * s, 0.25 + 0.75 * s, 0.55 + 0.4 * s);
}

QString clock(int seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

Timeline::Timeline(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Zeitleiste des Tages"));
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    describe();
}

void Timeline::setMarks(QVector<Mark> marks)
{
    const QString currentName = m_current >= 0 ? m_marks[m_current].name : QString();
    m_marks = std::move(marks);
    m_current = -1;
    if (!currentName.isEmpty())
        for (int i = 0; i < m_marks.size(); ++i)
            if (m_marks[i].name == currentName)
                m_current = i;
    describe();
    update();
}

void Timeline::setHourWindow(int fromHour, int toHour)
{
    m_fromHour = std::clamp(fromHour, 0, 23);
    m_toHour = std::clamp(toHour, 0, 23);
    update();
}

QPair<int, int> Timeline::shownSpan() const
{
    if (m_wholeDay || m_marks.isEmpty())
        return {0, kDay};
    int first = kDay, last = 0;
    for (const Mark &m : m_marks) {
        first = std::min(first, m.start);
        last = std::max({last, m.start, m.end});
    }
    first = std::clamp(first, 0, kDay - 1);
    last = std::clamp(last, first, kDay - 1);
    return {first / 3600 * 3600, std::min(kDay, (last / 3600 + 1) * 3600)};
}

void Timeline::setWholeDay(bool whole)
{
    if (whole == m_wholeDay)
        return;
    m_wholeDay = whole;
    update();
}

void Timeline::setCurrentRow(int row)
{
    int found = -1;
    for (int i = 0; i < m_marks.size() && row >= 0; ++i)
        if (m_marks[i].row == row)
            found = i;
    if (found == m_current)
        return;
    m_current = found;
    describe();
    update();
}

QRectF Timeline::plot() const
{
    const QFontMetrics fm(font());
    return QRectF(4, fm.height() + 2, std::max(1, width() - 8),
                  std::max(4, height() - fm.height() - 5));
}

double Timeline::xOf(int seconds) const
{
    const QRectF p = plot();
    const auto [from, to] = shownSpan();
    return p.left() + p.width() * double(seconds - from) / (to - from);
}

int Timeline::secondsAt(double x) const
{
    const QRectF p = plot();
    const auto [from, to] = shownSpan();
    return std::clamp(from + int((x - p.left()) / p.width() * (to - from)), from, to - 1);
}

int Timeline::binSeconds() const
{
    // One bar per minute where a minute is a pixel wide, else per hour.
    const auto [from, to] = shownSpan();
    const int bin = plot().width() >= (to - from) / 60 ? 60 : 3600;
    const QVector<int> counts = binCounts(bin);
    for (int c : counts)
        if (denseBin(c, bin))
            return bin;
    return 0;
}

bool Timeline::denseAt(int seconds) const
{
    const int bin = binSeconds();
    if (bin == 0)
        return false;
    return denseBin(binCounts(bin)[std::clamp(seconds / bin, 0, kDay / bin - 1)], bin);
}

QVector<int> Timeline::binCounts(int bin) const
{
    QVector<int> counts(kDay / bin, 0);
    for (const Mark &m : m_marks)
        ++counts[std::clamp(m.start / bin, 0, int(counts.size()) - 1)];
    return counts;
}

bool Timeline::denseBin(int count, int bin) const
{
    const auto [from, to] = shownSpan();
    return count > 1 && count * kMinMarkGap > plot().width() * bin / (to - from);
}

int Timeline::nearestMark(int seconds) const
{
    int best = -1;
    int bestDistance = 0;
    for (int i = 0; i < m_marks.size(); ++i) {
        const Mark &m = m_marks[i];
        if (m.row < 0)
            continue;
        const int d =
            seconds < m.start ? m.start - seconds : (seconds > m.end ? seconds - m.end : 0);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

int Timeline::stepMark(int from, int direction) const
{
    for (int i = from + direction; i >= 0 && i < m_marks.size(); i += direction)
        if (m_marks[i].row >= 0)
            return i;
    return -1;
}

int Timeline::stepEvent(int from, int direction) const
{
    const int here = from >= 0 && from < m_marks.size() ? m_marks[from].event : -1;
    // The first selectable mark of the next or previous event; from inside an event that is not
    // at its start, backwards goes to its own start first.
    auto firstOf = [this](int event) {
        for (int i = 0; i < m_marks.size(); ++i)
            if (m_marks[i].event == event && m_marks[i].row >= 0)
                return i;
        return -1;
    };
    if (direction < 0 && here >= 0 && firstOf(here) >= 0 && firstOf(here) < from)
        return firstOf(here);
    for (int i = from + direction; i >= 0 && i < m_marks.size(); i += direction) {
        const int e = m_marks[i].event;
        if (e >= 0 && e != here && m_marks[i].row >= 0)
            return direction > 0 ? i : firstOf(e);
    }
    return -1;
}

void Timeline::activate(int mark)
{
    if (mark < 0 || mark >= m_marks.size() || m_marks[mark].row < 0)
        return;
    m_current = mark;
    describe();
    update();
    emit rowActivated(m_marks[mark].row);
}

void Timeline::describe()
{
    QString text;
    if (m_current < 0) {
        text = m_marks.isEmpty() ? QStringLiteral("Keine Aufnahmen")
                                 : QStringLiteral("%1 Aufnahmen").arg(m_marks.size());
    } else {
        const Mark &m = m_marks[m_current];
        text = m.name + QStringLiteral(", ") + clock(m.start);
        if (m.end > m.start)
            text += QStringLiteral(" bis ") + clock(m.end);
        if (m.score >= 0)
            text += QStringLiteral(", Aktivität %1").arg(QString::number(m.score, 'f', 2));
        text += m.event >= 0 ? QStringLiteral(", Ereignis %1").arg(m.event + 1)
                             : QStringLiteral(", kein Ereignis");
    }
    if (text == accessibleDescription())
        return;
    setAccessibleDescription(text);
    setToolTip(text);
    if (QAccessible::isActive()) {
        QAccessibleEvent ev(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&ev);
    }
}

QSize Timeline::sizeHint() const
{
    return {600, QFontMetrics(font()).height() + 34};
}

QSize Timeline::minimumSizeHint() const
{
    return {120, QFontMetrics(font()).height() + 20};
}

void Timeline::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(236, 236, 240));
    const QRectF area = plot();
    const QFontMetrics fm(font());
    // The hour window emphasised, the hours marked and labelled where there is room.
    p.setClipRect(area.adjusted(0, -area.top(), 1, 0));
    p.fillRect(QRectF(xOf(m_fromHour * 3600), area.top(),
                      xOf((m_toHour + 1) * 3600) - xOf(m_fromHour * 3600), area.height()),
               QColor(255, 255, 255));
    const int label = fm.horizontalAdvance(QStringLiteral("00 "));
    const int shownHours = std::max(1, (shownSpan().second - shownSpan().first) / 3600);
    const int labelEvery = label * shownHours < area.width()       ? 1
                           : label * shownHours / 2 < area.width() ? 2
                                                                   : 6;
    const auto [shownFrom, shownTo] = shownSpan();
    for (int h = shownFrom / 3600; h <= shownTo / 3600; ++h) {
        const double x = xOf(h * 3600);
        const bool inWindow = h >= m_fromHour && h <= m_toHour + 1;
        p.setPen(inWindow ? QColor(90, 90, 100) : QColor(170, 170, 180));
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.top() + 4));
        if (h < 24 && h % labelEvery == 0) {
            QFont f = font();
            f.setBold(h >= m_fromHour && h <= m_toHour);
            p.setFont(f);
            p.drawText(QRectF(x, 0, 40, fm.height()), Qt::AlignLeft | Qt::AlignTop,
                       QString::number(h).rightJustified(2, QLatin1Char('0')));
        }
    }
    p.setFont(font());
    // Events: a frame around their span.
    QVector<QPair<int, int>> events; // start, end seconds per event number
    for (const Mark &m : m_marks) {
        if (m.event < 0)
            continue;
        if (m.event >= events.size())
            events.resize(m.event + 1, {-1, -1});
        auto &e = events[m.event];
        e.first = e.first < 0 ? m.start : std::min(e.first, m.start);
        e.second = std::max(e.second, m.end);
    }
    const double baseline = area.bottom() - 2;
    const double top = area.top() + 6;
    // Single marks where they have room; a bar per minute or hour over the stretches where
    // they would crowd.
    const int bin = binSeconds();
    const QVector<int> counts = bin > 0 ? binCounts(bin) : QVector<int>();
    auto dense = [&](int seconds) {
        return bin > 0 &&
               denseBin(counts[std::clamp(seconds / bin, 0, int(counts.size()) - 1)], bin);
    };
    for (const Mark &m : m_marks) {
        if (dense(m.start))
            continue;
        const double x0 = xOf(m.start);
        const double x1 = std::max(x0 + 2, xOf(m.end));
        const double h = m.score < 0 ? 0.45 : 0.35 + 0.65 * std::min(1.0, m.score * 3);
        p.fillRect(QRectF(x0 - 1, baseline - (baseline - top) * h, x1 - x0, (baseline - top) * h),
                   scoreColour(m.score));
    }
    if (bin > 0) {
        QVector<double> peak(counts.size(), -1);
        for (const Mark &m : m_marks) {
            const int b = std::clamp(m.start / bin, 0, int(counts.size()) - 1);
            peak[b] = std::max(peak[b], m.score);
        }
        int most = 1;
        for (int b = 0; b < counts.size(); ++b)
            if (denseBin(counts[b], bin))
                most = std::max(most, counts[b]);
        for (int b = 0; b < counts.size(); ++b) {
            if (!denseBin(counts[b], bin))
                continue;
            const double h = 0.3 + 0.7 * double(counts[b]) / most;
            const double x0 = xOf(b * bin);
            const double x1 = std::max(x0 + 1, xOf((b + 1) * bin) - (bin >= 3600 ? 1 : 0));
            p.fillRect(QRectF(x0, baseline - (baseline - top) * h, x1 - x0, (baseline - top) * h),
                       scoreColour(peak[b]));
        }
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 30, 30), 1.5));
    p.setBrush(Qt::NoBrush);
    for (const auto &e : events)
        if (e.first >= 0)
            p.drawRoundedRect(QRectF(xOf(e.first) - 3, top - 3,
                                     std::max(6.0, xOf(e.second) - xOf(e.first) + 6),
                                     baseline - top + 5),
                              2, 2);
    // The cursor on the current item.
    if (m_current >= 0) {
        const double x = xOf(m_marks[m_current].start);
        p.setPen(QPen(QColor(20, 60, 200), 2));
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        QPainterPath head;
        head.moveTo(x - 5, area.top());
        head.lineTo(x + 5, area.top());
        head.lineTo(x, area.top() + 6);
        head.closeSubpath();
        p.fillPath(head, QColor(20, 60, 200));
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(hasFocus() ? palette().color(QPalette::Highlight) : QColor(160, 160, 170));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void Timeline::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    setWholeDay(!m_wholeDay);
    event->accept();
}

void Timeline::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    activate(nearestMark(secondsAt(event->position().x())));
}

void Timeline::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    const int mark = nearestMark(secondsAt(event->position().x()));
    if (mark != m_current)
        activate(mark);
}

void Timeline::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Minus || event->key() == Qt::Key_Plus) {
        setWholeDay(event->key() == Qt::Key_Minus);
        event->accept();
        return;
    }
    const bool events = event->modifiers() & Qt::ControlModifier;
    int direction = 0;
    if (event->key() == Qt::Key_Left)
        direction = -1;
    else if (event->key() == Qt::Key_Right)
        direction = 1;
    if (direction == 0)
        return QWidget::keyPressEvent(event);
    int from = m_current;
    if (from < 0)
        from = direction > 0 ? -1 : int(m_marks.size());
    const int to = events ? stepEvent(from, direction) : stepMark(from, direction);
    activate(to);
    event->accept();
}
