/*
 * Shows many lines of text with check boxes through a flat list model and a view that owns it.
 * Calls on the view pass to the model, which stores the lines and tells the view what changed. A
 * tick made by the user comes in through setData() and goes out as userChecked, then checkClick,
 * while one set by the program only causes a repaint. Mouse presses are announced before the base
 * class handles them.
 */
#include "checklist.h"

#include <QMouseEvent>

int CheckListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a line, and lines have no children.
    return parent.isValid() ? 0 : count();
}

QVariant CheckListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return text(index.row());
    if (role == Qt::CheckStateRole)
        return isChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool CheckListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= count())
        return false;
    // The tick is stored before the signal goes out, so a listener that asks isChecked() gets the
    // new state.
    setChecked(index.row(), value.toInt() == Qt::Checked);
    emit userChecked(index.row());
    return true;
}

Qt::ItemFlags CheckListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

int CheckListModel::append(const QStringList &texts, bool checked)
{
    // An empty range may not be announced to the view. The result is still the last index, or -1
    // for an empty list.
    if (texts.isEmpty())
        return count() - 1;
    const int first = count();
    // Both ends are inclusive: three lines added to five are rows 5 to 7.
    beginInsertRows({}, first, first + int(texts.size()) - 1);
    for (const QString &t : texts) {
        m_text += t.toUtf8();
        m_ends.push_back(std::uint32_t(m_text.size()));
        m_checked.push_back(checked);
    }
    endInsertRows();
    return count() - 1;
}

QString CheckListModel::text(int row) const
{
    if (row < 0 || row >= count())
        return {};
    // A line begins where the one before it ends. The texts "ab", "ö" and "" give the ends 2, 4
    // and 4, so row 1 is bytes 2 and 3, and row 2 is empty.
    const std::uint32_t begin = row == 0 ? 0 : m_ends[size_t(row) - 1];
    return QString::fromUtf8(m_text.constData() + begin, qsizetype(m_ends[size_t(row)] - begin));
}

void CheckListModel::setChecked(int row, bool checked)
{
    // An unchanged tick sends no dataChanged, which spares the view a repaint.
    if (row < 0 || row >= count() || m_checked[size_t(row)] == checked)
        return;
    m_checked[size_t(row)] = checked;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::CheckStateRole});
}

void CheckListModel::clear()
{
    beginResetModel();
    m_text = QByteArray();
    m_ends = {};
    m_checked = {};
    endResetModel();
}

CheckList::CheckList(QWidget *parent) : QListView(parent), m_model(new CheckListModel(this))
{
    // Every line is one line of text beside a check box: with one size for all, filling and
    // scrolling a list of many thousand lines measures no text but that of the lines shown.
    setUniformItemSizes(true);
    setModel(m_model);
    connect(m_model, &CheckListModel::userChecked, this, &CheckList::checkClick);
}

int CheckList::Add(const QString &text, bool checked)
{
    return m_model->append(QStringList{text}, checked);
}

int CheckList::Add(const QStringList &texts, bool checked)
{
    return m_model->append(texts, checked);
}

bool CheckList::anyChecked() const
{
    for (int i = 0; i < count(); ++i)
        if (isChecked(i))
            return true;
    return false;
}

int CheckList::currentRow() const
{
    // The base class must be named: currentIndex() of this class hides it and returns an int, by
    // way of this very method.
    const QModelIndex current = QListView::currentIndex();
    return current.isValid() ? current.row() : -1;
}

void CheckList::setCurrentRow(int row, QItemSelectionModel::SelectionFlags command)
{
    selectionModel()->setCurrentIndex(m_model->index(row), command);
}

QRect CheckList::visualRowRect(int row) const
{
    return visualRect(m_model->index(row));
}

void CheckList::scrollToRow(int row, ScrollHint hint)
{
    scrollTo(m_model->index(row), hint);
}

void CheckList::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton) {
        // Only a left press picks an item: the view would make any pressed item current.
        emit mouseDown(event->button(), event->modifiers(), pos);
        event->accept();
        return;
    }
    // A left press makes the pressed item current before anyone hears of the press.
    const QModelIndex at = indexAt(pos);
    // A press on the free space below the lines leaves the current item as it was, yet mouseDown
    // is still raised.
    if (at.isValid())
        setCurrentIndex(at);
    emit mouseDown(event->button(), event->modifiers(), pos);
    QListView::mousePressEvent(event);
}
