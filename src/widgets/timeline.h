#pragma once
// The day at a glance: the hours of a day with a mark per picture or video at its recording
// time, coloured by activity, events outlined, and a cursor on the current item.
#include <QPair>
#include <QString>
#include <QVector>
#include <QWidget>

class Timeline final : public QWidget
{
    Q_OBJECT
  public:
    /// One picture or video, in time order.
    struct Mark {
        int start = 0; // seconds since midnight
        int end = 0;
        double score = -1; // -1: not scored
        int event = -1;    // number of its event from 0, -1: none
        int row = -1;      // the item the mark stands for; -1: not selectable now
        QString name;
    };

    explicit Timeline(QWidget *parent = nullptr);

    void setMarks(QVector<Mark> marks);
    const QVector<Mark> &marks() const { return m_marks; }
    /// The hours of the hour window (inclusive) drawn emphasised.
    void setHourWindow(int fromHour, int toHour);
    /// Puts the cursor on the mark of this row (none when no mark has it).
    void setCurrentRow(int row);
    /// The mark under the cursor, -1 when none.
    int currentMark() const { return m_current; }
    /// The selectable mark nearest to a time of day; -1 when none is selectable.
    int nearestMark(int seconds) const;
    /// The bin in seconds of the histogram bars drawn over crowded stretches (a minute or an
    /// hour, whatever fits the width); 0 when every mark has room of its own.
    int binSeconds() const;
    /// Whether the marks of the bin around this time are drawn as one bar.
    bool denseAt(int seconds) const;
    /// The x position of a time of day.
    double xOf(int seconds) const;
    int secondsAt(double x) const;

    /// The stretch of the day shown: the hours with recordings, or the whole day (a double
    /// click or "-" shows the whole day, another double click or "+" the hours again).
    QPair<int, int> shownSpan() const;
    void setWholeDay(bool whole);
    bool showsWholeDay() const { return m_wholeDay; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    /// The user picked this row on the line (click, drag or keys).
    void rowActivated(int row);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void activate(int mark);
    int stepMark(int from, int direction) const;
    int stepEvent(int from, int direction) const;
    void describe();
    QRectF plot() const;
    QVector<int> binCounts(int bin) const;
    bool denseBin(int count, int bin) const;

    QVector<Mark> m_marks;
    int m_current = -1;
    int m_fromHour = 0;
    int m_toHour = 23;
    bool m_wholeDay = false;
};
