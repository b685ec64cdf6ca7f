#pragma once
// Keeps child widgets at fixed distances from the edges of their parent, as anchors do.
#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QVector>

class QWidget;

/// Anchored edges of a child widget.
enum Anchor { AnchorLeft = 1, AnchorTop = 2, AnchorRight = 4, AnchorBottom = 8 };

/// Lays out the children of one parent: each child has a design rectangle inside the parent's
/// design size and keeps the distances to its anchored edges when the parent is resized.
class AnchorLayout final : public QObject
{
    Q_OBJECT
  public:
    AnchorLayout(QWidget *parent, QSize designSize);
    /// Places a child at its design rectangle with the given anchors.
    void place(QWidget *child, QRect designRect, int anchors = AnchorLeft | AnchorTop);
    /// Recomputes every child's geometry for the parent's current size.
    void apply();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    struct Entry {
        QWidget *child;
        QRect rect;
        int anchors;
    };
    QWidget *m_parent;
    QSize m_design;
    QVector<Entry> m_entries;
};

/// Widens each widget of a row, from left to right, to the width its caption needs and moves
/// the ones after it right where they would overlap; a widget that needs no more keeps its place.
void fitRow(const QList<QWidget *> &row);
