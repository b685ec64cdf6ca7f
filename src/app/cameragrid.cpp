#include "cameragrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace
{

const QChar kMask = CameraGrid::kPasswordMask;

// Paints password cells masked and the row under the mouse highlighted.
class CameraGridDelegate final : public QStyledItemDelegate
{
  public:
    explicit CameraGridDelegate(CameraGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

  protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = m_grid->shownText(index.row(), index.column());
        if (index.row() > 0 && index.row() == m_grid->hoverRow() &&
            !(option->state & QStyle::State_Selected)) {
            QColor hover = option->palette.color(QPalette::Highlight);
            hover.setAlpha(60);
            option->backgroundBrush = hover;
        }
    }

  private:
    CameraGrid *m_grid;
};

} // namespace

CameraGrid::CameraGrid(QWidget *parent) : QTableWidget(0, cameralist::kColumns, parent)
{
    // Row 0 holds the header texts (it is stored with the list); it is shown as the grid's own
    // header, which stays in view while the rows scroll.
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(24);
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setItemDelegate(new CameraGridDelegate(this));
    setRows(cameralist::designRows());
}

QString CameraGrid::cell(int row, int col) const
{
    const QTableWidgetItem *it = item(row, col);
    return it ? it->text() : QString();
}

void CameraGrid::setCell(int row, int col, const QString &text)
{
    QTableWidgetItem *it = item(row, col);
    if (!it) {
        it = new QTableWidgetItem;
        setItem(row, col, it);
    }
    it->setText(text);
    // Screen readers get the mask, as for the password field.
    it->setData(Qt::AccessibleTextRole,
                isPasswordCell(row, col) ? QVariant(shownText(row, col)) : QVariant());
    if (row == 0) {
        it->setFlags(Qt::ItemIsEnabled);
        QTableWidgetItem *head = horizontalHeaderItem(col);
        if (!head) {
            head = new QTableWidgetItem;
            setHorizontalHeaderItem(col, head);
        }
        head->setText(text);
        QFont bold = font();
        bold.setBold(true);
        head->setFont(bold);
        setRowHidden(0, true);
    }
}

CameraRows CameraGrid::rows() const
{
    CameraRows all;
    for (int r = 0; r < rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < columnCount(); ++c)
            row << cell(r, c);
        all << row;
    }
    return all;
}

void CameraGrid::setRows(const CameraRows &rows)
{
    clearContents();
    int width = cameralist::kColumns;
    for (const QStringList &row : rows)
        width = std::max(width, int(row.size()));
    setColumnCount(width);
    // The last column takes what the others leave of the grid's width, so that they all fit.
    for (int c = 0; c < width; ++c)
        horizontalHeader()->setSectionResizeMode(c, c == width - 1 ? QHeaderView::Stretch
                                                                   : QHeaderView::Interactive);
    setRowCount(int(rows.size()));
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < width; ++c)
            setCell(r, c, rows[r].value(c));
    if (rowCount() > 0)
        setRowHidden(0, true);
}

bool CameraGrid::isPasswordCell(int row, int col) const
{
    return row > 0 && col == cameralist::kPasswordColumn;
}

QString CameraGrid::shownText(int row, int col) const
{
    const QString text = cell(row, col);
    if (!isPasswordCell(row, col))
        return text;
    return QString(text.toUcs4().size(), kMask);
}

void CameraGrid::changeEvent(QEvent *event)
{
    // The colour given to the grid is the colour of its cells' area, also where a style sheet
    // gave the viewport a palette of its own.
    if (event->type() == QEvent::PaletteChange) {
        QPalette inner = viewport()->palette();
        inner.setColor(QPalette::Base, palette().color(QPalette::Base));
        viewport()->setPalette(inner);
    }
    QTableWidget::changeEvent(event);
}

void CameraGrid::mousePressEvent(QMouseEvent *event)
{
    emit mouseDown(event->button(), event->modifiers(), event->position().toPoint());
    // Only the left button selects: the highlighted row stays the one a deletion concerns.
    if (event->button() == Qt::LeftButton)
        QTableWidget::mousePressEvent(event);
}

void CameraGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        QTableWidget::mouseReleaseEvent(event);
}

void CameraGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit mouseDown(event->button(), event->modifiers(), event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        QTableWidget::mouseDoubleClickEvent(event);
}

void CameraGrid::mouseMoveEvent(QMouseEvent *event)
{
    setHoverRow(rowAt(event->position().toPoint().y()));
    QTableWidget::mouseMoveEvent(event);
}

void CameraGrid::leaveEvent(QEvent *event)
{
    setHoverRow(-1);
    QTableWidget::leaveEvent(event);
}

void CameraGrid::keyPressEvent(QKeyEvent *event)
{
    // The view would copy the current cell's text: never a password.
    if (event->matches(QKeySequence::Copy) && isPasswordCell(currentRow(), currentColumn())) {
        event->ignore();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void CameraGrid::setHoverRow(int row)
{
    if (row == m_hoverRow)
        return;
    m_hoverRow = row;
    viewport()->update();
}
