#pragma once
// The large picture view: paints one picture scaled to fit.
#include <QImage>
#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>

class PictureView final : public QWidget
{
    Q_OBJECT
  public:
    explicit PictureView(QWidget *parent = nullptr);
    /// Shows the given picture at once (a load still on its way is dropped).
    void setImage(const QImage &image);
    const QImage &image() const { return m_image; }
    /// Reads the file off the GUI thread and shows it (a video its first picture); a file that is
    /// no picture shows its name.
    void showFile(const QString &path);
    /// The file last asked for by showFile (empty after setImage or clear).
    const QString &fileName() const { return m_fileName; }
    /// Shows nothing.
    void clear();

  signals:
    void clicked();
    void doubleClicked();
    /// The file asked for by showFile is on screen now (its picture, or its name).
    void fileShown(const QString &path);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

  private:
    QImage m_image;
    QString m_fileName;
    int m_generation = 0;
    // Read by the decoding thread, so that a picture stepped past before its turn is skipped.
    std::shared_ptr<std::atomic<int>> m_latest = std::make_shared<std::atomic<int>>(0);
};
