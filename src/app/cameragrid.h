#pragma once
// The camera list: address, user and password of up to 20 cameras; passwords painted masked.
#include <QTableWidget>

class CameraGrid final : public QTableWidget {
    Q_OBJECT
public:
    explicit CameraGrid(QWidget *parent = nullptr);
    QString cell(int row, int col) const;
    void setCell(int row, int col, const QString &text);

signals:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
