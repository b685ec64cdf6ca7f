#pragma once
// The camera list: address, user and password of up to 20 cameras under a fixed header row;
// passwords painted masked.
#include "core/cameralist.h"

#include <QTableWidget>

class CameraGrid final : public QTableWidget
{
    Q_OBJECT
  public:
    /// The mask character of passwords, here and in the password field.
    static constexpr QChar kPasswordMask{u'*'};

    explicit CameraGrid(QWidget *parent = nullptr);
    /// The text a cell holds (the clear password in the password column).
    QString cell(int row, int col) const;
    void setCell(int row, int col, const QString &text);
    /// The whole content, header row included.
    CameraRows rows() const;
    /// Replaces the whole content; the first row becomes the header row.
    void setRows(const CameraRows &rows);
    /// The text painted for a cell: a password as one mask character per character.
    QString shownText(int row, int col) const;
    /// The row under the mouse, -1 when none.
    int hoverRow() const { return m_hoverRow; }

  signals:
    /// Any mouse button pressed on the grid (also the second press of a double click).
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);

  protected:
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    bool isPasswordCell(int row, int col) const;
    void setHoverRow(int row);

    int m_hoverRow = -1;
};
