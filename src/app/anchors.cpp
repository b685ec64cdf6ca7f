#include "anchors.h"

#include <QEvent>
#include <QWidget>

AnchorLayout::AnchorLayout(QWidget *parent, QSize designSize)
    : QObject(parent), m_parent(parent), m_design(designSize)
{
    parent->installEventFilter(this);
}

void AnchorLayout::place(QWidget *child, QRect designRect, int anchors)
{
    m_entries.push_back({child, designRect, anchors});
    child->setGeometry(designRect);
}

void AnchorLayout::apply()
{
    const int dw = m_parent->width() - m_design.width();
    const int dh = m_parent->height() - m_design.height();
    for (const Entry &e : m_entries) {
        QRect r = e.rect;
        const bool l = e.anchors & AnchorLeft, rt = e.anchors & AnchorRight;
        const bool t = e.anchors & AnchorTop, b = e.anchors & AnchorBottom;
        if (l && rt)
            r.setWidth(qMax(0, r.width() + dw));
        else if (rt)
            r.moveLeft(r.left() + dw);
        if (t && b)
            r.setHeight(qMax(0, r.height() + dh));
        else if (b)
            r.moveTop(r.top() + dh);
        e.child->setGeometry(r);
    }
}

bool AnchorLayout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_parent && event->type() == QEvent::Resize)
        apply();
    return QObject::eventFilter(watched, event);
}

void fitRow(const QList<QWidget *> &row)
{
    int end = -1; // right edge of the previous widget
    for (QWidget *w : row) {
        QRect r = w->geometry();
        if (r.left() <= end)
            r.moveLeft(end + 1);
        r.setWidth(qMax(r.width(), w->sizeHint().width()));
        w->setGeometry(r);
        end = r.right();
    }
}
