#pragma once
// Small controls of the main window: directory edit, spin edit with a down-click signal, the
// credit label with its gradient, and the busy-cursor guard.
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>
#include <QWidget>

class QToolButton;

/// A line edit with a browse button that picks a directory.
class DirectoryEdit final : public QWidget
{
    Q_OBJECT
  public:
    DirectoryEdit(const QString &browseTitle, QWidget *parent = nullptr);
    QString text() const;
    /// Sets the text; a change emits textChanged like typing does.
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }

  signals:
    void textChanged(const QString &text);

  private:
    QLineEdit *m_edit;
    QToolButton *m_browse;
    QString m_browseTitle;
};

/// A spin box that also reports a press of its down button after the value was lowered.
class SpinEdit final : public QSpinBox
{
    Q_OBJECT
  public:
    using QSpinBox::QSpinBox;
    void stepBy(int steps) override;

  signals:
    void downClicked();
};

/// A time picker (hours and minutes) that is one tab stop: Tab leaves it instead of moving
/// from the hours to the minutes.
class TimePicker final : public QTimeEdit
{
    Q_OBJECT
  public:
    using QTimeEdit::QTimeEdit;

  protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
    /// Typing over the whole selected text starts at the hours, as in a plain edit ("10:00").
    void keyPressEvent(QKeyEvent *event) override;
};

/// A label painted on a horizontal white-to-grey gradient.
class GradientLabel final : public QLabel
{
    Q_OBJECT
  public:
    using QLabel::QLabel;

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

/// Shows the hourglass cursor for its lifetime, however the scope is left.
class BusyCursor final
{
  public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};
