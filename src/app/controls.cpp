#include "controls.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

DirectoryEdit::DirectoryEdit(const QString &browseTitle, QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_browse(new QToolButton(this)),
      m_browseTitle(browseTitle)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(m_edit);
    layout->addWidget(m_browse);
    m_browse->setText(QStringLiteral("…"));
    m_browse->setAccessibleName(browseTitle);
    m_browse->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, &DirectoryEdit::textChanged);
    connect(m_browse, &QToolButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, m_browseTitle, text());
        if (!dir.isEmpty())
            setText(dir);
    });
}

QString DirectoryEdit::text() const
{
    return m_edit->text();
}

void DirectoryEdit::setText(const QString &text)
{
    m_edit->setText(text);
}

void SpinEdit::stepBy(int steps)
{
    QSpinBox::stepBy(steps);
    if (steps < 0)
        emit downClicked();
}

void TimePicker::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    if (typed.size() == 1 && typed.front().isDigit() && lineEdit()->hasSelectedText() &&
        lineEdit()->selectedText() == lineEdit()->text())
        setSelectedSection(sectionAt(0));
    QTimeEdit::keyPressEvent(event);
}

void GradientLabel::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().topRight());
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, QColor(0xc0, 0xc0, 0xc0));
    p.fillRect(rect(), g);
    p.end();
    QLabel::paintEvent(event);
}

void GradientLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}
