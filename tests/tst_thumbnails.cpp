// Thumbnails: listed at once, decoded off the GUI thread for the items in view, cached.
#include "media/gallerymodel.h"
#include "media/thumbnailloader.h"
#include "media/thumbnailview.h"
#include "video/convert.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

const int kPictures = 300;

QString pictureName(int i) { return QStringLiteral("pic%1.jpg").arg(i, 4, 10, QLatin1Char('0')); }

bool loaded(const GalleryModel *m, int row)
{
    return m->data(m->index(row), GalleryModel::ThumbnailLoadedRole).toBool();
}

QList<int> rowsInView(const ThumbnailView &view)
{
    QList<int> rows;
    for (int r = 0; r < view.count(); ++r)
        if (view.visualRect(view.model()->index(r, 0)).intersects(view.viewport()->rect()))
            rows << r;
    return rows;
}

} // namespace

class TestThumbnails final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(int i) const { return m_dir.filePath(pictureName(i)); }

    // Waits for settled rows until every row in view has one.
    static bool waitForView(const ThumbnailView &view, QSignalSpy &settled)
    {
        const auto done = [&] {
            const GalleryModel *m = view.galleryModel();
            for (int r : rowsInView(view))
                if (!loaded(m, r) && !m->loader()->failed(m->filePath(r))
                    && galleryKindOf(m->filePath(r)) != GalleryKind::Video)
                    return false;
            return true;
        };
        while (!done())
            if (!settled.wait(10000))
                return false;
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (int i = 0; i < kPictures; ++i) {
            QImage img(320, 240, QImage::Format_RGB32);
            img.fill(QColor::fromHsv(i % 360, 200, 200));
            QPainter(&img).drawText(10, 20, QString::number(i));
            QVERIFY(img.save(path(i), "JPG", 80));
        }
        QFile broken(m_dir.filePath(QStringLiteral("aa-broken.jpg")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(2000, 'z'));
        broken.close();
        QFile clip(m_dir.filePath(QStringLiteral("ab-clip.mp4")));
        QVERIFY(clip.open(QIODevice::WriteOnly));
        clip.write("not a picture");
    }

    // The fill lists the folder only; the rows in view get their thumbnails afterwards, by
    // queued signals on the GUI thread, and rows far below are not decoded at all.
    void fillIsInstantAndOnlyViewedRowsLoad()
    {
        ThumbnailView view;
        view.resize(150, 544);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        GalleryModel *model = view.galleryModel();
        bool offGuiThread = false;
        connect(model->loader(), &ThumbnailLoader::ready, this,
                [&] { offGuiThread = offGuiThread || QThread::currentThread() != qApp->thread(); });
        QSignalSpy settled(model, &GalleryModel::thumbnailSettled);

        QVERIFY(view.fillFrom(m_dir.path(), GalleryFill::PicturesAndVideos));
        QCOMPARE(view.count(), kPictures + 2);
        QCOMPARE(QFileInfo(view.fileName(0)).fileName(), QStringLiteral("aa-broken.jpg"));
        QCOMPARE(QFileInfo(view.fileName(2)).fileName(), pictureName(0));
        view.repaint(); // paints the first screen: placeholders, and requests for what it shows
        QVERIFY(!loaded(model, 2));
        QVERIFY(settled.isEmpty());

        QVERIFY(waitForView(view, settled));
        QVERIFY(!offGuiThread);
        const QPixmap thumb = model->data(model->index(2), Qt::DecorationRole).value<QPixmap>();
        QCOMPARE(thumb.size(), QSize(120, 90));
        QCOMPARE(model->data(model->index(2), Qt::DisplayRole).toString(), pictureName(0));

        // The unreadable files settle with their icons (a video goes to the decoder only where
        // the program can decode videos).
        QVERIFY(model->loader()->failed(view.fileName(0)));
        QVERIFY(!model->data(model->index(0), Qt::DecorationRole).value<QPixmap>().isNull());
        while (video::available() && !model->loader()->failed(view.fileName(1)))
            QVERIFY(settled.wait(10000));
        QCOMPARE(model->loader()->failed(view.fileName(1)), video::available());
        QVERIFY(!loaded(model, 1));
        QVERIFY(!model->data(model->index(1), Qt::DecorationRole).value<QPixmap>().isNull());

        const int far = kPictures; // the last picture
        QVERIFY(!rowsInView(view).contains(far));
        QVERIFY(!loaded(model, far));
        QVERIFY(settled.size() < 40);

        view.scrollItemToTop(far);
        QVERIFY(waitForView(view, settled));
        QVERIFY(loaded(model, far));
    }

    // A new folder drops what was asked for the old one.
    void staleResultsAreDropped()
    {
        ThumbnailLoader loader(QSize(120, 100));
        loader.setThreadCount(2);
        QSignalSpy ready(&loader, &ThumbnailLoader::ready);
        for (int i = 0; i < 60; ++i)
            loader.request(path(i));
        loader.reset();
        for (int i = 100; i < 105; ++i)
            loader.request(path(i));
        while (ready.size() < 5)
            QVERIFY(ready.wait(10000));
        loader.waitForIdle();
        QCoreApplication::processEvents(); // deliver whatever the old tasks posted
        QCOMPARE(ready.size(), 5);
        for (const QList<QVariant> &args : ready) {
            const QString p = args.first().toString();
            QVERIFY2(p >= path(100) && p <= path(104), qPrintable(p));
        }
        for (int i = 0; i < 60; ++i)
            QVERIFY(loader.cached(path(i)).isNull());
    }

    void cacheIsBounded()
    {
        ThumbnailLoader loader(QSize(120, 100));
        loader.setCacheBytes(3 * 120 * 90 * 4);
        QSignalSpy ready(&loader, &ThumbnailLoader::ready);
        for (int i = 0; i < 10; ++i)
            loader.request(path(i));
        while (ready.size() < 10)
            QVERIFY(ready.wait(10000));
        int cached = 0;
        for (int i = 0; i < 10; ++i)
            cached += loader.cached(path(i)).isNull() ? 0 : 1;
        QVERIFY(cached >= 1 && cached <= 3);
    }

    // A file replaced under the same name is decoded again at the next fill.
    void replacedFileIsReloaded()
    {
        ThumbnailLoader loader(QSize(120, 100));
        QSignalSpy ready(&loader, &ThumbnailLoader::ready);
        loader.request(path(7));
        QVERIFY(ready.wait(10000));
        QVERIFY(!loader.cached(path(7)).isNull());
        QFile f(path(7));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
        f.close();
        QVERIFY(!loader.cached(path(7)).isNull()); // same fill: not looked at again
        loader.reset();
        QVERIFY(loader.cached(path(7)).isNull());
    }
};

QTEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
