#include "cameragrid.h"

#include <QHeaderView>
#include <QMouseEvent>

CameraGrid::CameraGrid(QWidget *parent) : QTableWidget(2, 3, parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setCell(0, 0, QStringLiteral("Cam Url/IP"));
    setCell(0, 1, QStringLiteral("User"));
    setCell(0, 2, QStringLiteral("PW"));
    for (int c = 0; c < 3; ++c)
        setCell(1, c, QString());
}

QString CameraGrid::cell(int row, int col) const
{
    const QTableWidgetItem *it = item(row, col);
    return it ? it->text() : QString();
}

void CameraGrid::setCell(int row, int col, const QString &text)
{
    if (QTableWidgetItem *it = item(row, col))
        it->setText(text);
    else
        setItem(row, col, new QTableWidgetItem(text));
}

void CameraGrid::mousePressEvent(QMouseEvent *event)
{
    emit mouseDown(event->button(), event->modifiers(), event->position().toPoint());
    QTableWidget::mousePressEvent(event);
}
