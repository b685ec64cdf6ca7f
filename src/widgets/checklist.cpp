#include "checklist.h"

#include <QMouseEvent>

CheckList::CheckList(QWidget *parent) : QListWidget(parent)
{
    // Every line is one line of text beside a check box: with one size for all, filling and
    // scrolling a list of many thousand lines measures no text but that of the lines shown.
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (!m_programmatic)
            emit checkClick(row(item));
    });
}

int CheckList::Add(const QString &text, bool checked)
{
    // Made whole before it joins the list: the view hears of one new line and nothing else.
    auto *item = new QListWidgetItem(text);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    addItem(item);
    return count() - 1;
}

int CheckList::Add(const QStringList &texts, bool checked)
{
    if (texts.isEmpty())
        return count() - 1;
    m_programmatic = true;
    const int first = count();
    insertItems(first, texts);
    for (int i = first; i < count(); ++i) {
        QListWidgetItem *it = item(i);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    m_programmatic = false;
    return count() - 1;
}

QString CheckList::itemText(int index) const
{
    const QListWidgetItem *it = item(index);
    return it ? it->text() : QString();
}

bool CheckList::isChecked(int index) const
{
    const QListWidgetItem *it = item(index);
    return it && it->checkState() == Qt::Checked;
}

bool CheckList::anyChecked() const
{
    for (int i = 0; i < count(); ++i)
        if (isChecked(i))
            return true;
    return false;
}

void CheckList::setChecked(int index, bool checked)
{
    QListWidgetItem *it = item(index);
    if (!it)
        return;
    m_programmatic = true;
    it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    m_programmatic = false;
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
    if (QListWidgetItem *it = itemAt(pos))
        setCurrentItem(it);
    emit mouseDown(event->button(), event->modifiers(), pos);
    QListWidget::mousePressEvent(event);
}
