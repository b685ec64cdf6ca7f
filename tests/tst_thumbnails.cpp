// Thumbnails: listed at once, decoded off the GUI thread for the items in view, cached.
#include "app/style.h"
#include "media/gallerymodel.h"
#include "media/thumbnailloader.h"
#include "video/convert.h"
#include "videofixture.h"
#include "widgets/thumbnailview.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace
{

// The strip filled as the window fills it.
bool fill(ThumbnailView &view, const QString &dir, galleryfiles::GalleryFill mode)
{
    const galleryfiles::StripFill filled = galleryfiles::stripFill(dir, mode);
    view.fillWith(filled.files);
    return filled.listed;
}

const int kPictures = 300;

QString pictureName(int i)
{
    return QStringLiteral("pic%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
}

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

class TestThumbnails final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(int i) const { return m_dir.filePath(pictureName(i)); }

    // Waits for settled rows until every row in view has one.
    static bool waitForView(const ThumbnailView &view, QSignalSpy &settled)
    {
        const auto done = [&] {
            const GalleryModel *m = view.galleryModel();
            for (int r : rowsInView(view))
                if (!loaded(m, r) && !m->loader()->failed(m->filePath(r)) &&
                    galleryfiles::galleryKindOf(m->filePath(r)) != galleryfiles::GalleryKind::Video)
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

        QVERIFY(fill(view, m_dir.path(), galleryfiles::GalleryFill::PicturesAndVideos));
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

    void lowDepthPicturesLookLikeTheirView_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::addColumn<QColor>("expected");
        // A checkerboard of single pixels: seen from afar it is the mean of its two colours.
        QTest::newRow("1-bit PNG")
            << "mono.png" << int(QImage::Format_Mono) << QColor(128, 128, 128);
        QTest::newRow("1-bit BMP")
            << "mono.bmp" << int(QImage::Format_Mono) << QColor(128, 128, 128);
        QTest::newRow("palette PNG")
            << "palette.png" << int(QImage::Format_Indexed8) << QColor(128, 0, 128);
        QTest::newRow("grey PNG") << "grey.png" << int(QImage::Format_Grayscale8)
                                  << QColor(128, 128, 128);
    }

    // Scaled down, a picture keeps its tones: each thumbnail pixel averages the pixels it
    // stands for, as the picture view shows them, whatever the file's pixel format.
    void lowDepthPicturesLookLikeTheirView()
    {
        QFETCH(QString, name);
        QFETCH(int, format);
        QFETCH(QColor, expected);
        const bool mono = format == QImage::Format_Mono;
        const QColor a = mono || format == QImage::Format_Grayscale8 ? Qt::black : Qt::red;
        const QColor b = mono || format == QImage::Format_Grayscale8 ? Qt::white : Qt::blue;
        QImage board(480, 400, QImage::Format_RGB32);
        for (int y = 0; y < board.height(); ++y)
            for (int x = 0; x < board.width(); ++x)
                board.setPixelColor(x, y, (x + y) % 2 ? a : b);
        const QImage stored = board.convertToFormat(QImage::Format(format), Qt::ThresholdDither);
        QCOMPARE(stored.format(), QImage::Format(format));
        QTemporaryDir dir;
        const QString file = dir.filePath(name);
        QVERIFY(stored.save(file));
        QImageReader check(file);
        QCOMPARE(int(check.imageFormat()), format); // the file keeps its low depth

        const QImage thumb =
            decodeThumbnail(file, QSize(120, 100)).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(thumb.size(), QSize(120, 100));
        int worst = 0;
        for (int y = 0; y < thumb.height(); ++y)
            for (int x = 0; x < thumb.width(); ++x) {
                const QColor c = thumb.pixelColor(x, y);
                worst = std::max({worst, std::abs(c.red() - expected.red()),
                                  std::abs(c.green() - expected.green()),
                                  std::abs(c.blue() - expected.blue())});
            }
        QVERIFY2(worst <= 24, qPrintable(QStringLiteral("off by %1").arg(worst)));
    }

    void captionsShowWhole_data()
    {
        QTest::addColumn<bool>("programStyle");
        QTest::newRow("system style") << false;
        QTest::newRow("program style") << true;
    }

    // Wide, tall and square pictures, a video, a file of unknown kind and an unreadable one
    // all get the same item, with room for the whole caption under the picture box, selected
    // or not.
    void captionsShowWhole()
    {
        QFETCH(bool, programStyle);
        if (programStyle)
            QVERIFY(applyAmethystKamri(*qApp, nullptr));
        QTemporaryDir dir;
        const auto picture = [&](const QString &name, QSize size) {
            QImage img(size, QImage::Format_RGB32);
            img.fill(Qt::darkGreen);
            QVERIFY(img.save(dir.filePath(name)));
        };
        picture(QStringLiteral("a-wide.jpg"), QSize(640, 360));
        picture(QStringLiteral("b-tall.jpg"), QSize(300, 600));
        picture(QStringLiteral("c-square.jpg"), QSize(200, 200));
        for (const char *name : {"d-clip.mp4", "e-record.264", "f-readme", "g-broken.jpg"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("no picture");
        }

        ThumbnailView view;
        view.resize(150, 1200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy settled(view.galleryModel(), &GalleryModel::thumbnailSettled);
        QVERIFY(fill(view, dir.path(), galleryfiles::GalleryFill::GalleryMask));
        QCOMPARE(view.count(), 7);
        view.repaint();
        QVERIFY(waitForView(view, settled));
        view.doItemsLayout(); // the uniform size is taken anew, now from loaded thumbnails
        view.selectItem(3);   // the video
        view.selectItem(5);   // the unknown file

        const QFontMetrics fm(view.font());
        const QRect first = view.visualRect(view.model()->index(0, 0));
        QVERIFY2(first.height() >= 100 + fm.height(), qPrintable(QString::number(first.height())));
        // A camera picture's name fits whole on one line in the program's font, a camera
        // video's on the two caption lines.
        QVERIFY2(first.height() >= 100 + 2 * fm.height(),
                 qPrintable(QString::number(first.height())));
        if (programStyle) {
            QVERIFY(fm.horizontalAdvance(QStringLiteral("a26121706150000.jpg")) + 6 <=
                    first.width());
            QVERIFY(fm.horizontalAdvance(QStringLiteral("P261217_093730_")) + 6 <= first.width());
            QVERIFY(fm.horizontalAdvance(QStringLiteral("093800.264")) + 6 <= first.width());
        }
        const QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int row = 0; row < view.count(); ++row) {
            const QRect r = view.visualRect(view.model()->index(row, 0));
            QCOMPARE(r.size(), first.size());
            QVERIFY(view.viewport()->rect().contains(r));
            // The caption line below the picture box holds the name's ink, and its top and
            // bottom rows (no text there) are not cut by the next item.
            const int top = r.top() + 100;
            const QRgb background = shot.pixel(r.left() + 1, r.bottom() - 1);
            int ink = 0;
            for (int y = top; y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    ink += qGray(shot.pixel(x, y)) < qGray(background) - 60 ||
                                   qGray(shot.pixel(x, y)) > qGray(background) + 60
                               ? 1
                               : 0;
            QVERIFY2(ink > 20, qPrintable(view.fileName(row)));
        }
        if (programStyle)
            qApp->setStyleSheet(QString());
    }

    // Camera videos shaped as a hostile camera delivers them, four at once as the gallery asks
    // for them: a first picture of 200,000 tiny slices is no thumbnail (the decoder would take
    // gigabytes), and the program goes on; a file whose later key picture is whole shows that.
    void hostileVideos()
    {
        if (!video::available())
            QSKIP("built without video support");
        QTemporaryDir dir;
        const QString clip = videofixture::cameraVideo(dir.filePath(QStringLiteral("card")));
        QVERIFY(!clip.isEmpty());
        const videofixture::Bytes bytes = videofixture::readBytes(clip);
        QStringList hostile;
        for (int i = 0; i < 4; ++i) {
            hostile << dir.filePath(QStringLiteral("slices%1.264").arg(i));
            QVERIFY(videofixture::writeBytes(hostile.last(),
                                             videofixture::hostileFile(bytes, 200000, 0)));
        }
        const QString later = dir.filePath(QStringLiteral("later.264"));
        QVERIFY(videofixture::writeBytes(later, videofixture::hostileFile(bytes, 200000, 0, true)));
        ThumbnailLoader loader(QSize(120, 100));
        for (const QString &f : hostile + QStringList{later})
            loader.request(f);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(hostile.begin(), hostile.end(),
                                             [&](const QString &f) { return loader.failed(f); }) &&
                                     !loader.cached(later).isNull(),
                                 20000);
        QCOMPARE(loader.cached(later).width(), 120);
    }

    // A file replaced under the same name is decoded again at the next fill.
    // A progressive picture of many megapixels would make libjpeg keep all its coefficients:
    // it is not decoded, the loader reports it failed, and a small one still shows.
    void costlyJpegsAreNotDecoded()
    {
        QTemporaryDir dir;
        QImage big(4000, 3000, QImage::Format_RGB32);
        big.fill(Qt::darkBlue);
        const QString bigFile = dir.filePath(QStringLiteral("big.jpg"));
        QImageWriter writer(bigFile, "jpeg");
        writer.setProgressiveScanWrite(true);
        QVERIFY(writer.write(big));
        QVERIFY(decodeThumbnail(bigFile, QSize(120, 100)).isNull());
        const QString small = dir.filePath(QStringLiteral("small.jpg"));
        QImageWriter smallWriter(small, "jpeg");
        smallWriter.setProgressiveScanWrite(true);
        QVERIFY(smallWriter.write(big.scaled(800, 600)));
        QCOMPARE(decodeThumbnail(small, QSize(120, 100)).size(), QSize(120, 90));
        ThumbnailLoader loader(QSize(120, 100));
        QSignalSpy failed(&loader, &ThumbnailLoader::failedToLoad);
        loader.request(bigFile);
        QVERIFY(failed.wait(5000));
        QVERIFY(loader.failed(bigFile));
    }

    void replacedFileIsReloaded()
    {
        ThumbnailLoader loader(QSize(120, 100));
        QSignalSpy ready(&loader, &ThumbnailLoader::ready);
        loader.request(path(7));
        QVERIFY(ready.wait(10000));
        QVERIFY(!loader.cached(path(7)).isNull());
        QFile f(path(7));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(3600),
                              QFileDevice::FileModificationTime));
        f.close();
        QVERIFY(!loader.cached(path(7)).isNull()); // same fill: not looked at again
        loader.reset();
        QVERIFY(loader.cached(path(7)).isNull());
    }
};

QTEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
