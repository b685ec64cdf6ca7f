#pragma once
// The selection list: plain-text items, each with a tick.
#include <QListWidget>

class CheckList final : public QListWidget
{
    Q_OBJECT
  public:
    explicit CheckList(QWidget *parent = nullptr);
    void Clear() { clear(); }
    /// Appends an item, ticked or not, without raising checkClick; its index is count() - 1.
    int Add(const QString &text, bool checked = false);
    /// Appends many items at once (one insertion for the view); returns the last index.
    int Add(const QStringList &texts, bool checked);
    QString itemText(int index) const;
    bool isChecked(int index) const;
    /// Whether any item is ticked.
    bool anyChecked() const;
    /// Sets a tick without raising checkClick.
    void setChecked(int index, bool checked);
    int currentIndex() const { return currentRow(); }
    /// Room kept free around the items (controls that lie over the list).
    using QAbstractScrollArea::setViewportMargins;

  signals:
    /// The user changed a tick through the control.
    void checkClick(int index);
    /// A mouse button went down over the list, before the control handles the press. Only a
    /// left press makes the pressed item current; other buttons leave it.
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);

  protected:
    void mousePressEvent(QMouseEvent *event) override;

  private:
    bool m_programmatic = false;
};
