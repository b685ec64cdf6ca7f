#pragma once
// A list of text lines, each with a check box.
#include <QAbstractListModel>
#include <QByteArray>
#include <QListView>

#include <cstdint>
#include <vector>

/// The lines of a CheckList, held compactly: every text in one UTF-8 buffer, one end offset and
/// one tick bit per line (a day's list runs to some ten thousand lines).
class CheckListModel final : public QAbstractListModel
{
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    int count() const { return int(m_ends.size()); }
    /// Appends lines; returns the index of the last one.
    int append(const QStringList &texts, bool checked);
    QString text(int row) const;
    bool isChecked(int row) const { return row >= 0 && row < count() && m_checked[size_t(row)]; }
    /// Sets a tick without raising userChecked.
    void setChecked(int row, bool checked);
    void clear();

  signals:
    /// The view changed the tick of row (the user's click or key).
    void userChecked(int row);

  private:
    QByteArray m_text;                 // every line's UTF-8 bytes, one after another
    std::vector<std::uint32_t> m_ends; // where each line ends in m_text
    std::vector<bool> m_checked;
};

class CheckList final : public QListView
{
    Q_OBJECT
  public:
    explicit CheckList(QWidget *parent = nullptr);
    void Clear() { m_model->clear(); }
    int count() const { return m_model->count(); }
    /// Appends an item, ticked or not, without raising checkClick; its index is count() - 1.
    int Add(const QString &text, bool checked = false);
    /// Appends many items at once (one insertion for the view); returns the last index.
    int Add(const QStringList &texts, bool checked);
    QString itemText(int index) const { return m_model->text(index); }
    bool isChecked(int index) const { return m_model->isChecked(index); }
    /// Whether any item is ticked.
    bool anyChecked() const;
    /// Sets a tick without raising checkClick.
    void setChecked(int index, bool checked) { m_model->setChecked(index, checked); }
    int currentIndex() const { return currentRow(); }
    int currentRow() const;
    void setCurrentRow(int row, QItemSelectionModel::SelectionFlags command);
    /// Where item row is drawn, in the viewport's coordinates.
    QRect visualRowRect(int row) const;
    void scrollToRow(int row, ScrollHint hint = EnsureVisible);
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
    CheckListModel *m_model;
};
