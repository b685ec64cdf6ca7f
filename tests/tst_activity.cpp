// Activity: the change score, events from scores, the per-day cache, the recording times read
// from file names, and "camviewer --activity".
#include "activityfixture.h"
#include "core/filetimes.h"
#include "media/activity.h"
#include "media/jpegprobe.h"
#include "testenv.h"
#include "video/firstframe.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <sys/stat.h>

using namespace activityfixture;
using activity::Event;

// Checks how pictures and camera videos of one day are turned into change scores and events. Most
// tests write a small day of files into a temporary folder, run it through listing, decoding and
// scoring, and compare the scores with the threshold for a sensitivity; synthetic headers, cache
// texts and file names test the parsers directly. Tests that use the cache score the same folder
// again and read from the counts of reused and freshly scored items what was taken from it. The
// last tests run the same path through the background scorer and the command line program. The
// test class has no data members, so no test relies on another having run. The metatype
// declarations let the test tables carry these types as columns.
Q_DECLARE_METATYPE(filetimes::Span)
Q_DECLARE_METATYPE(activityfixture::Shot)

namespace
{

// Encodes in memory at quality 80, as baseline or progressive JPEG. A failed write gives an empty
// array, so callers must check for that before using the bytes as a picture.
QByteArray jpegOf(const QImage &image, bool progressive)
{
    // The buffer writes straight into this array, so the bytes are complete once the writer
    // returns, without closing the buffer first.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    writer.setProgressiveScanWrite(progressive);
    return writer.write(image) ? bytes : QByteArray();
}

// The markers up to the first scan of a JPEG with these components (sampling 1x1 each).
QByteArray jpegHeader(int marker, int width, int height, int components, int inFirstScan)
{
    // Start of image; there are no tables or application segments before the frame header, so the
    // header alone has to be enough for the probe.
    QByteArray b("\xff\xd8", 2);
    b += char(0xff);
    b += char(marker);
    // The segment length counts its own two bytes, then precision (1), height (2), width (2), the
    // component count (1) and three bytes per component. With 3 components that is 8 + 9 = 17,
    // stored as 0x00 0x11, high byte first.
    const int length = 8 + 3 * components;
    b += char(length >> 8);
    b += char(length & 255);
    // Eight bits per sample. Height comes before width in a JPEG frame header, the reverse of this
    // function's parameters.
    b += char(8);
    b += char(height >> 8);
    b += char(height & 255);
    b += char(width >> 8);
    b += char(width & 255);
    b += char(components);
    for (int c = 0; c < components; ++c) {
        // Per component: its id counted from 1, the sampling factors 1x1 packed into one byte, and
        // quantisation table 0. With 1x1 sampling each component has the full picture size, which
        // keeps the expected coefficient sizes in the table a plain product.
        b += char(c + 1);
        b += char(0x11);
        b += char(0);
    }
    b += QByteArray("\xff\xda", 2);
    b += char(0);
    // The scan header's length again counts itself: 2 for the length, 1 for the count, 2 per
    // component in the scan and 3 for the spectral range. With 3 components it is 12. Fewer
    // components here than in the frame header mean that further scans must follow.
    b += char(6 + 2 * inFirstScan);
    b += char(inFirstScan);
    b += QByteArray(2 * inFirstScan + 3, '\0'); // the scan's components and spectral range
    return b;
}

// Hidden entries are included so that a stray dot file would show up as well. The names come
// sorted, so two listings of an unchanged folder compare equal.
QStringList dirListing(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

// Each private slot is a test that Qt Test finds through the meta-object; a slot with the suffix
// _data fills the table for the test of the same name, which then runs once per row. Temporary
// folders are locals of the tests and vanish when a test ends, even when a failed check returns
// early.
class TestActivity final : public QObject
{
    Q_OBJECT

  private slots:
    // What light does to a picture is no event; something of person size entering, moving or
    // leaving is one, however small or short.
    void score_data()
    {
        QTest::addColumn<Shot>("before");
        QTest::addColumn<Shot>("after");
        QTest::addColumn<bool>("event");
        // The reference picture of most rows. Fixed seeds make the noise, and with it the scores,
        // the same on each run.
        Shot quiet;
        quiet.noise = 3;
        quiet.noiseSeed = 99;
        Shot later = quiet; // the same scene, another picture's noise
        later.noiseSeed = 100;
        // Copies the later picture and applies one change to the copy. Such a picture differs from
        // the quiet one by its noise as well as by the named change, and nothing carries over from
        // row to row.
        auto with = [&](auto change) {
            Shot s = later;
            change(s);
            return s;
        };
        // Built from the quiet shot, so it has the noise of the first picture. Rows that use it as
        // the earlier picture take their later one from the other seed.
        Shot person = quiet;
        person.personWidth = 16; // a fifteenth of the width
        person.personX = 60;
        QTest::newRow("identical") << quiet << quiet << false;
        QTest::newRow("noise only") << quiet << later << false;
        // Both sides are built from the later shot here, so the second one needs a seed of its
        // own; otherwise the two pictures would be identical and the row would test nothing.
        QTest::newRow("heavy noise") << with([](Shot &s) { s.noise = 9; }) << with([](Shot &s) {
            s.noise = 9;
            s.noiseSeed = 7;
        }) << false;
        QTest::newRow("darker, gain") << quiet << with([](Shot &s) { s.gain = 0.55; }) << false;
        QTest::newRow("brighter by 15") << quiet << with([](Shot &s) { s.offset = 15; }) << false;
        QTest::newRow("darker by 15") << quiet << with([](Shot &s) { s.offset = -15; }) << false;
        QTest::newRow("bright cloud, clipping") << quiet << with([](Shot &s) {
            s.gain = 1.5;
            s.offset = 40;
        }) << false;
        QTest::newRow("dark cloud, clipping") << quiet << with([](Shot &s) {
            s.gain = 0.4;
            s.offset = -20;
        }) << false;
        // The edge is a fraction of the picture width: 0.5 is column 120 of 240.
        QTest::newRow("shadow over the left half")
            << quiet << with([](Shot &s) { s.shadowEdge = 0.5; }) << false;
        QTest::newRow("sharp shadow edge") << quiet << with([](Shot &s) {
            s.shadowEdge = 0.41; // through the middle of blocks
            s.penumbra = 0.002;
            s.shadowDepth = 0.6;
        }) << false;
        QTest::newRow("exposure and tone curve") << quiet << with([](Shot &s) {
            s.gain = 1.3;
            s.gamma = 0.7;
        }) << false;
        QTest::newRow("infrared") << quiet << with([](Shot &s) { s.infrared = true; }) << false;
        QTest::newRow("person appears") << quiet << person << true;
        // The reverse of the row before: the score has to react to a disappearance as much as to
        // an arrival, since the order of the two pictures must not decide whether something is an
        // event.
        QTest::newRow("person leaves") << person << later << true;
        // The person goes from x 60 to x 90 with a width of 16, so the old and the new place do
        // not overlap.
        QTest::newRow("person moves") << person << with([](Shot &s) {
            s.personWidth = 16;
            s.personX = 90;
        }) << true;
        // 12 of 240 columns, the smallest person in the table. Raising the threshold or smoothing
        // the frames more strongly would show here first.
        QTest::newRow("small person, a twentieth of the width") << quiet << with([](Shot &s) {
            s.personWidth = 12;
            s.personX = 150;
        }) << true;
        QTest::newRow("dark object appears") << quiet << with([](Shot &s) {
            s.objectSide = 30;
            s.objectX = 100;
        }) << true;
        // Light and person change together: compensating for the darker, shifted picture must not
        // also remove the person from the difference.
        QTest::newRow("person under a cloud") << quiet << with([](Shot &s) {
            s.personWidth = 16;
            s.personX = 60;
            s.gain = 0.6;
            s.offset = 10;
        }) << true;
    }

    // Frames as the 1/8 decode gives them for a 1920 x 1080 picture.
    void score()
    {
        QFETCH(Shot, before);
        QFETCH(Shot, after);
        QFETCH(bool, event);
        // 1920 / 8 = 240 and 1080 / 8 = 135. Building the scene at that size leaves out the JPEG
        // step, so a failure here points to the score itself and not to the decoder.
        const QImage base = scene(240, 135);
        const double s = activity::changeScore(activity::frameFromImage(shot(base, before)),
                                               activity::frameFromImage(shot(base, after)));
        // An event row must reach this value and the others must stay under it; a score equal to
        // the threshold counts as an event, the same rule that the grouping into events follows.
        // The score is printed on failure to show how far off it was.
        const double bar = activity::thresholdFor(activity::kDefaultSensitivity);
        QVERIFY2(event ? s >= bar : s < bar, qPrintable(QString::number(s)));
        // A change of light stays below even the most sensitive setting.
        if (!event)
            QVERIFY2(s < activity::thresholdFor(10), qPrintable(QString::number(s)));
    }

    // The same through JPEG files and the scaled decode, and what cannot be read.
    void scoreFromFiles()
    {
        QTemporaryDir dir;
        // Three pictures, with the object in the one at index 2. The pair 0 and 1 therefore
        // differs by next to nothing and the pair 1 and 2 by the object.
        const QStringList paths = writeDay(dir.path(), 3, {2}, QSize(1920, 1080));
        const activity::Frame a = activity::decodeFrame(paths[0]);
        QCOMPARE(a.width, 240); // 1/8 of 1920 x 1080
        QCOMPARE(a.height, 135);
        const activity::Frame b = activity::decodeFrame(paths[1]);
        const activity::Frame c = activity::decodeFrame(paths[2]);
        const double active = activity::thresholdFor(activity::kDefaultSensitivity);
        // 0.02 is a ceiling for an unchanged scene after JPEG coding, used again in later tests.
        // It is a fixed number, independent of the sensitivity setting.
        QVERIFY(activity::changeScore(a, b) < 0.02);
        QVERIFY(activity::changeScore(b, c) >= active);

        QFile broken(dir.filePath(QStringLiteral("broken.jpg")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        QFile whole(paths[0]);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        // 300 bytes are far too few for the picture data of this size. The decoder may return a
        // null frame or a partial one; the check below accepts both, as long as the score is not
        // negative.
        broken.write(whole.read(300)); // a picture cut short after its header
        broken.close();
        const activity::Frame cut = activity::decodeFrame(broken.fileName());
        QCOMPARE(activity::changeScore(a, cut) >= 0, true); // no crash, some answer
        QVERIFY(activity::decodeFrame(dir.filePath(QStringLiteral("missing.jpg"))).isNull());
        // A null frame gives a score of zero, not an error, so comparing with nothing can never
        // create an event.
        QCOMPARE(activity::changeScore(a, {}), 0.0);
    }

    // Events hold the first and the last index of a run, both included. A single hit at index 1 is
    // {1, 1}, and the scores 0.3, 0.2, 0.1 at indexes 1 to 3 give {1, 3}.
    void events_data()
    {
        QTest::addColumn<QVector<double>>("scores");
        QTest::addColumn<QVector<Event>>("events");
        QTest::newRow("none") << QVector<double>{0, 0.01, 0.05} << QVector<Event>{};
        QTest::newRow("one item") << QVector<double>{0, 0.5, 0} << QVector<Event>{{1, 1}};
        QTest::newRow("consecutive join")
            << QVector<double>{0, 0.3, 0.2, 0.1, 0.05} << QVector<Event>{{1, 3}};
        // One score under the threshold is enough to end an event: index 1 is 0, so index 0 stands
        // alone and indexes 2 and 3 form the second event.
        QTest::newRow("a gap splits")
            << QVector<double>{0.2, 0, 0.2, 0.2} << QVector<Event>{{0, 0}, {2, 3}};
        QTest::newRow("at the threshold counts") << QVector<double>{0.1} << QVector<Event>{{0, 0}};
        QTest::newRow("empty") << QVector<double>{} << QVector<Event>{};
    }

    // The threshold is fixed at 0.1 here, so the grouping is tested apart from the sensitivity
    // scale. The row with a score of exactly 0.1 pins the comparison to "at least", not "more
    // than".
    void events()
    {
        QFETCH(QVector<double>, scores);
        QFETCH(QVector<Event>, events);
        QCOMPARE(activity::findEvents(scores, 0.1), events);
    }

    // A higher sensitivity means a lower threshold. Settings outside 1 to 10 take the value of the
    // nearest end, and the lowest threshold stays above zero, because at zero a picture without
    // any change would already count as an event.
    void sensitivityMovesThreshold()
    {
        QVERIFY(activity::thresholdFor(10) < activity::thresholdFor(5));
        QVERIFY(activity::thresholdFor(5) < activity::thresholdFor(1));
        QCOMPARE(activity::thresholdFor(0), activity::thresholdFor(1));   // clamped
        QCOMPARE(activity::thresholdFor(99), activity::thresholdFor(10)); // clamped
        QVERIFY(activity::thresholdFor(10) > 0);
    }

    void fileNameTimes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("known");
        QTest::addColumn<filetimes::Span>("span");
        // Seconds since midnight, the unit of both ends of a span: 09:30:15 is 9 * 3600 + 30 * 60
        // + 15 = 34215. The date in a name is checked but does not enter the span.
        auto at = [](int h, int m, int s) { return h * 3600 + m * 60 + s; };
        QTest::newRow("picture") << "A251217093015 00.jpg" << false << filetimes::Span{};
        // The letter is followed by the date 251217, the time 093015 and two more digits. A
        // picture is a moment, so start and end are equal.
        QTest::newRow("picture, camera pattern")
            << "A25121709301500.jpg" << true << filetimes::Span{at(9, 30, 15), at(9, 30, 15)};
        QTest::newRow("picture, lower case")
            << "a25121723595900.jpg" << true << filetimes::Span{at(23, 59, 59), at(23, 59, 59)};
        QTest::newRow("video") << "P251217_093000_093130.264" << true
                               << filetimes::Span{at(9, 30, 0), at(9, 31, 30)};
        QTest::newRow("video as mp4")
            << "p251217_093000_093130.mp4" << true << filetimes::Span{at(9, 30, 0), at(9, 31, 30)};
        // The end time 00:01:00 lies before the start, so the recording ran into the next day. The
        // span is cut at 23:59:59 (86399), which keeps the end from falling before the start
        // within one day.
        QTest::newRow("video over midnight") << "P251217_235900_000100.264" << true
                                             << filetimes::Span{at(23, 59, 0), at(23, 59, 59)};
        // From here on the names must give no span at all: a field out of range is refused, not
        // wrapped or clamped to a nearby time.
        QTest::newRow("hour 24") << "A25121724000000.jpg" << false << filetimes::Span{};
        QTest::newRow("month 13") << "A25131709301500.jpg" << false << filetimes::Span{};
        QTest::newRow("letters in the time") << "A2512170930x500.jpg" << false << filetimes::Span{};
        QTest::newRow("video, one time") << "P251217_093000.264" << false << filetimes::Span{};
        QTest::newRow("other name") << "holiday.jpg" << false << filetimes::Span{};
        QTest::newRow("empty") << "" << false << filetimes::Span{};
    }

    void fileNameTimes()
    {
        QFETCH(QString, name);
        QFETCH(bool, known);
        QFETCH(filetimes::Span, span);
        // An empty optional means that the name tells no time. The span column of those rows is a
        // filler and is not compared.
        const std::optional<filetimes::Span> got = filetimes::spanFromName(name);
        QCOMPARE(got.has_value(), known);
        if (known)
            QCOMPARE(*got, span);
    }

    // Named files go by their names, others by their modification time, all in time order.
    void itemsInTimeOrder()
    {
        QTemporaryDir dir;
        const QStringList paths = writeDay(dir.path(), 2, {}); // 08:00 and 08:05
        const QString other = dir.filePath(QStringLiteral("other.jpg"));
        // The copy gets a name without a time, so its place in the order can come from nothing but
        // the modification time set below.
        QVERIFY(QFile::copy(paths[0], other));
        QFile f(other);
        // Qt sets file times on an open file, hence the open without any reading or writing.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime(QDate(2026, 5, 10), QTime(8, 2, 0)),
                              QFileDevice::FileModificationTime));
        f.close();
        bool ok = false;
        const QVector<activity::Item> items = activity::listDay(dir.path(), &ok);
        QVERIFY(ok);
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0].path, paths[0]);
        QCOMPARE(items[1].name, QStringLiteral("other.jpg"));
        // 08:02 is 28800 + 120 = 28920 seconds and lies between the named pictures at 28800 and
        // 29100. Sorting by name would have put this file last.
        QCOMPARE(items[1].start, 8 * 3600 + 120);
        QCOMPARE(items[2].path, paths[1]);
        // A folder that is not there must be told apart from an empty one, which the list alone
        // could not do; the flag was true before this call, so it has to be reset actively.
        activity::listDay(dir.filePath(QStringLiteral("gone")), &ok);
        QVERIFY(!ok);
    }

    // A camera video is scored from its first key frame, at its recording time.
    void videoFromItsFirstKeyFrame()
    {
        QTemporaryDir dir;
        QProcess sim;
        // The simulator writes its files and ends because of --generate-only. The fixed --today
        // gives the folder name used below, and --hours 9-9 with one video per hour leaves a
        // single video to find.
        sim.start(QStringLiteral(CAMSIM_EXE),
                  {"--generate", "1", "--generate-only", "--today", "20261217", "--root",
                   dir.path(), "--hours", "9-9", "--pictures-per-hour", "2", "--videos-per-hour",
                   "1"});
        QVERIFY(sim.waitForFinished(60000) && sim.exitCode() == 0);
        const QString day = dir.filePath(QStringLiteral("20261217/record000"));
        const QVector<activity::Item> items = activity::listDay(day);
        QCOMPARE(items.size(), 1);
        QVERIFY(items[0].video);
        QVERIFY(items[0].end > items[0].start);
        // Listing and times need no decoder and are checked before this point; what follows needs
        // the video's picture, which a build without video support cannot deliver.
        if (!video::hasFirstFrame(items[0].path))
            QSKIP("built without video support");
        const activity::Frame frame = activity::decodeFrame(items[0].path);
        QVERIFY(!frame.isNull());
        // The bound applies to the longer side, so it holds for upright pictures too. Comparing
        // the frame with itself then shows that decoded video frames can be scored at all.
        QVERIFY(std::max(frame.width, frame.height) <= activity::kFrameSide);
        QCOMPARE(activity::changeScore(frame, frame), 0.0);
    }

    // Days of pictures with one phenomenon each, scored as the window scores them: what is
    // no event, and which picture is the one event where there is one.
    void dayPhenomena_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("eventAt"); // -1: none
        QTest::newRow("clock in the corner, every picture") << "clock" << -1;
        QTest::newRow("blinking sign in the middle") << "sign" << -1;
        QTest::newRow("clock, and a person") << "clock+person" << 7;
        QTest::newRow("compression quality changes") << "quality" << -1;
        QTest::newRow("picture cut short, the person left meanwhile") << "cut" << 7;
        QTest::newRow("picture size changes") << "size" << -1;
        QTest::newRow("picture after a video, the person left meanwhile") << "video" << 7;
    }
    void dayPhenomena()
    {
        QFETCH(QString, kind);
        QFETCH(int, eventAt);
        QTemporaryDir dir;
        const QImage base = scene(640, 360);
        constexpr int count = 12;
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            Shot s;
            s.noise = 6;
            // A different seed for each picture, so neighbours never match exactly and the days
            // without an event still contain noise to be ignored.
            s.noiseSeed = quint32(i + 1);
            // In the days with an event, a person stands there until picture 6 and has gone
            // in picture 7.
            if (eventAt >= 0 && i < eventAt) {
                s.personWidth = 40;
                s.personX = 300;
            }
            QImage img = shot(base, s);
            if (kind.startsWith(QLatin1String("clock")) || kind == QLatin1String("sign")) {
                // White strokes that change with every picture, as a clock's digits do (drawn
                // as segments: these tests run without fonts).
                QPainter p(&img);
                const bool sign = kind == QLatin1String("sign");
                // The clock is 14 small digits near the top left corner; the sign is 4 digits of
                // side 24 further inside the picture, where no rule about corners could excuse
                // them.
                const int x0 = sign ? 80 : 8, y0 = sign ? 140 : 4, side = sign ? 24 : 9;
                // The seed picks which strokes are lit. For the sign it alternates between 0 and
                // 1, so the picture returns to the same two patterns as a blinking sign does; for
                // the clock each picture has a pattern of its own.
                QRandomGenerator segments(sign ? quint32(i % 2) : quint32(i));
                for (int digit = 0; digit < (sign ? 4 : 14); ++digit)
                    for (int segment = 0; segment < 7; ++segment) {
                        if (!segments.bounded(2))
                            continue;
                        const int x = x0 + digit * side * 7 / 10;
                        const int y = y0 + (segment % 3) * side / 2;
                        p.fillRect(segment < 3
                                       ? QRect(x, y, side / 2, 2)
                                       : QRect(x + (segment % 2) * side / 2, y, 2, side / 2),
                                   Qt::white);
                    }
            }
            // From 640 x 360 to 480 x 270 keeps the shape of 16:9, so pictures 5 and 6 show the
            // same scene at different sizes.
            if (kind == QLatin1String("size") && i >= 6)
                img = img.scaled(480, 270, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // One picture every 300 seconds from 08:00, so picture 6 is 08:30, picture 7 is 08:35
            // and picture 8 is 08:40.
            const QString path = dir.filePath(pictureName(8 * 3600 + i * 300));
            // Quality swings between 95 and 20 from picture to picture, so each comparison in that
            // day is between a fine and a coarse coding of the same scene.
            const int quality = kind == QLatin1String("quality") ? (i % 2 ? 20 : 95) : 90;
            QVERIFY(img.save(path, "JPG", quality));
            paths << path;
        }
        if (kind == QLatin1String("cut")) { // the picture where the person left
            QFile f(paths[eventAt]);
            // Half the file cannot be decoded in full. Picture 7 gets no score, and picture 8 is
            // then compared with picture 6, where the person still stood.
            QVERIFY(f.resize(f.size() / 2));
        }
        if (kind == QLatin1String("video")) {
            // A camera video where the person left: the picture after it is compared with the
            // picture before it, not with the video.
            QProcess sim;
            sim.start(QStringLiteral(CAMSIM_EXE),
                      {"--generate", "1", "--generate-only", "--today", "20261217", "--root",
                       dir.filePath(QStringLiteral("sim")), "--hours", "9-9", "--pictures-per-hour",
                       "1", "--videos-per-hour", "1"});
            QVERIFY(sim.waitForFinished(60000) && sim.exitCode() == 0);
            const QStringList videos = QDir(dir.filePath(QStringLiteral("sim/20261217/record000")))
                                           .entryList({QStringLiteral("*.264")});
            QVERIFY(!videos.isEmpty());
            // The name places the video at 08:32:00, after the picture of 08:30. Since the picture
            // of 08:35 is removed below, the next picture in the day is that of 08:40.
            QVERIFY(QFile::copy(dir.filePath(QStringLiteral("sim/20261217/record000/")) +
                                    videos.first(),
                                dir.filePath(QStringLiteral("P260510_083200_083230.264"))));
            // The simulator's folder lies inside the day's folder and is removed so that the day
            // holds its pictures and the one video.
            QVERIFY(QDir(dir.filePath(QStringLiteral("sim"))).removeRecursively());
            QFile::remove(paths[eventAt]); // the picture of 08:35 now follows the video
        }
        QThreadPool pool;
        QVector<activity::Item> items;
        QVERIFY(activity::scoreDay(dir.path(), {}, items, &pool).readable);
        QVector<double> scores;
        // Stays -1 if no item has the expected name; the comparison at the end then fails instead
        // of matching some event by chance.
        int expectedItem = -1;
        for (int i = 0; i < items.size(); ++i) {
            // An item without a score carries -1. Raising it to 0 keeps one score per item, so
            // that the indexes in an event remain indexes into the items.
            scores << std::max(0.0, items[i].score);
            // Where picture 7 is cut or removed, the change shows one picture later, at 28800 +
            // 300 * 8 = 08:40. In the day with clock and person picture 7 is intact, so the event
            // is at 08:35 itself.
            if (eventAt >= 0 && items[i].name == pictureName(8 * 3600 + 300 * (eventAt + 1)) &&
                kind != QLatin1String("clock+person"))
                expectedItem = i;
            if (kind == QLatin1String("clock+person") &&
                items[i].name == pictureName(8 * 3600 + 300 * eventAt))
                expectedItem = i;
        }
        const QVector<Event> events =
            activity::findEvents(scores, activity::thresholdFor(activity::kDefaultSensitivity));
        QString shown;
        for (int i = 0; i < items.size(); ++i)
            shown += QStringLiteral(" %1").arg(scores[i], 0, 'f', 2);
        if (eventAt < 0) {
            QVERIFY2(events.isEmpty(), qPrintable(shown));
        } else {
            // Exactly one event of one item: a second one would mean that the clock, the noise or
            // the video had been counted as well.
            QCOMPARE(events.size(), 1);
            QCOMPARE(events[0], (Event{int(expectedItem), int(expectedItem)}));
        }
    }

    // Walks one day through four visits: an empty cache, an unchanged day, a changed picture and a
    // removed one. A cached score is valid only while both the picture and the one it was compared
    // with are the same.
    void cacheReusedRefreshedAndOutsideThePictures()
    {
        QTemporaryDir dir;
        QTemporaryDir cache;
        const QString day = dir.filePath(QStringLiteral("20260510"));
        const QStringList paths = writeDay(day, 4, {2});
        const QStringList before = dirListing(day);
        QThreadPool pool;
        QVector<activity::Item> first;
        activity::DayStats stats = activity::scoreDay(day, cache.path(), first, &pool);
        QCOMPARE(stats.fromCache, 0);
        QCOMPARE(stats.scored, 4);
        QCOMPARE(dirListing(day), before); // nothing written beside the pictures
        QVERIFY(QFileInfo::exists(activity::cacheFileFor(cache.path(), day)));

        QVector<activity::Item> second;
        stats = activity::scoreDay(day, cache.path(), second, &pool);
        QCOMPARE(stats.fromCache, 4);
        QCOMPARE(stats.scored, 0);
        // The small tolerance leaves room for rounding on the way through the cache's text form.
        for (int i = 0; i < 4; ++i)
            QVERIFY(qAbs(second[i].score - first[i].score) < 0.001);

        // The second picture changes: it and the one compared with it are scored again.
        Shot s;
        s.objectSide = 120;
        QVERIFY(shot(scene(640, 360), s).save(paths[1], "JPG", 70));
        QVector<activity::Item> third;
        stats = activity::scoreDay(day, cache.path(), third, &pool);
        // Pictures 0 and 3 still match their rows. Picture 1 has new content and picture 2 was
        // compared with it, so these two are scored again.
        QCOMPARE(stats.fromCache, 2);
        QCOMPARE(stats.scored, 2);
        QVERIFY(third[1].score > first[1].score);

        // A picture removed: its successor is now compared with another one.
        QVERIFY(QFile::remove(paths[2]));
        QVector<activity::Item> fourth;
        stats = activity::scoreDay(day, cache.path(), fourth, &pool);
        QCOMPARE(fourth.size(), 3);
        // With picture 2 gone, pictures 0 and 1 keep their rows. Picture 3 is unchanged itself but
        // now follows picture 1, so its old score no longer applies.
        QCOMPARE(stats.fromCache, 2);
        QCOMPARE(stats.scored, 1);
    }

    // The fields of a row are separated by tabs: the name, two numbers, the name of the picture
    // compared with (empty for the first) and the score. A bad row is dropped on its own and does
    // not cost the rows around it.
    void cacheFileParsing()
    {
        // The second name has a space and a letter outside ASCII, so the round trip also covers
        // the separator and the encoding.
        const QVector<activity::CacheEntry> entries{
            {QStringLiteral("a.jpg"), 10, 1000, {}, 0},
            {QStringLiteral("b ü.jpg"), 20, 2000, QStringLiteral("a.jpg"), 0.25}};
        const QByteArray text = activity::formatCache(entries);
        QCOMPARE(activity::parseCache(text), entries);
        QByteArray damaged = text;
        damaged += "c.jpg\t1\t2\t\t7\n";   // a score out of range
        damaged += "d.jpg\tx\t2\t\t0.1\n"; // no size
        damaged += "e.jpg\t1\t2\t0.1\n";   // a field missing
        damaged += "\t1\t2\t\t0.1\n";      // no name
        damaged += "f.jpg\t1\t2\t\t0.5";   // the last line without its line break
        const QVector<activity::CacheEntry> read = activity::parseCache(damaged);
        // Two rows from the valid text plus the one of f.jpg; the four damaged rows are gone. That
        // f.jpg comes last shows that reading went on after the bad rows.
        QCOMPARE(read.size(), 3);
        QCOMPARE(read.last().name, QStringLiteral("f.jpg"));
        // The row here would be well formed, but the text does not begin as a cache does, so
        // nothing in it is taken.
        QVERIFY(activity::parseCache("not a cache\na.jpg\t1\t2\t\t0.1\n").isEmpty());
        QVERIFY(activity::parseCache({}).isEmpty());
    }

    // A cache file anybody may have put in the cache folder counts as none: the day is scored
    // again and the file replaced, never read through or written through.
    void hostileCacheFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("larger than the writer writes") << "huge";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link planted for the write") << "link";
        QTest::newRow("folder") << "folder";
    }
    void hostileCacheFiles()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QTemporaryDir cache;
        const QString day = dir.filePath(QStringLiteral("20260510"));
        writeDay(day, 3, {1});
        const QString file = activity::cacheFileFor(cache.path(), day);
        // Lies beside the day's folder, not in it, so it is not listed as one of the day's items.
        const QString victim = dir.filePath(QStringLiteral("victim"));
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep me");
        v.close();
        QThreadPool pool;
        QVector<activity::Item> items;
        // A valid cache first, so that a reader through the link or past the bound would find
        // rows.
        activity::scoreDay(day, cache.path(), items, &pool);
        const QByteArray valid = activity::formatCache(activity::cacheEntries(items));
        QVERIFY(QFile::remove(file));
        if (kind == QLatin1String("huge")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(valid);
            // The file begins with valid rows and is then extended to one byte over the limit. A
            // reader that stopped at the limit and used what it had would report rows from the
            // cache.
            QVERIFY(f.resize(activity::kMaxCacheFileBytes + 1));
        } else if (kind == QLatin1String("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
        } else if (kind == QLatin1String("fifo")) {
            // Opening a FIFO for reading normally blocks until a writer appears, so a plain open
            // here would hang the test instead of failing it.
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (kind == QLatin1String("link")) {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The link's target holds valid rows, so following the link on reading would show up
            // as scores from the cache, and following it on writing as a changed target.
            f.write(valid);
            f.close();
            QVERIFY(QFile::link(victim, file));
        } else {
            // A folder cannot be replaced by a file as simply as the others, so for this kind the
            // test asks just for the right scores, not for a new cache file.
            QVERIFY(QDir().mkdir(file));
        }
        // Read after the setup, because the link case has just given the file new contents.
        const QByteArray victimBefore = [&] {
            QFile f(victim);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const activity::DayStats stats = activity::scoreDay(day, cache.path(), items, &pool);
        QVERIFY(stats.readable);
        QCOMPARE(stats.fromCache, 0);
        // The rows were valid for this very day, so three fresh scores show that the planted entry
        // was not used.
        QCOMPARE(stats.scored, 3);
        QFile after(victim);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), victimBefore); // the link's target untouched
        if (kind != QLatin1String("folder")) {
            // Replaced by a regular file of the scores, which the next visit takes.
            QVERIFY(!QFileInfo(file).isSymLink());
            QVERIFY(QFileInfo(file).isFile());
            // Three items from the cache prove that the file written in its place is complete and
            // readable.
            QCOMPARE(activity::scoreDay(day, cache.path(), items, &pool).fromCache, 3);
        }
    }

    // Costly layouts above a few megapixels are not decoded; the estimate is libjpeg's.
    void jpegLayouts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("costly");
        QTest::addColumn<bool>("worth");
        QTest::addColumn<qlonglong>("coefficients");
        // The expected size is width * height * components * 2 bytes per coefficient: 8000 * 5000
        // * 3 * 2 = 240,000,000. Both sides are multiples of 8 in each row, so no padding to whole
        // blocks is added.
        QTest::newRow("baseline YCbCr 40 MP")
            << jpegHeader(0xC0, 8000, 5000, 3, 3) << false << true << 8000LL * 5000 * 6;
        // Marker 0xC2 is progressive, 0xC0 baseline. At about 8.3 megapixels this costly layout is
        // still accepted, while the same layout at 12 is not, so the limit for costly pictures
        // lies between the two.
        QTest::newRow("progressive 4K")
            << jpegHeader(0xC2, 3840, 2160, 3, 1) << true << true << 3840LL * 2160 * 6;
        QTest::newRow("progressive 12 MP")
            << jpegHeader(0xC2, 4000, 3000, 3, 1) << true << false << 4000LL * 3000 * 6;
        // Costly although a single scan carries all four components: the fourth component is
        // enough.
        QTest::newRow("CMYK 12 MP, one scan")
            << jpegHeader(0xC0, 4000, 3000, 4, 4) << true << false << 4000LL * 3000 * 8;
        // The first scan carries one of three components, so the file needs several scans and
        // counts as costly even though it is baseline.
        QTest::newRow("baseline, components in scans of their own")
            << jpegHeader(0xC0, 4000, 3000, 3, 1) << true << false << 4000LL * 3000 * 6;
        // 45 megapixels in one cheap scan: the general size limit applies whatever the layout,
        // while exactly 40 in the first row still passes.
        QTest::newRow("beyond 40 MP")
            << jpegHeader(0xC0, 9000, 5000, 1, 1) << false << false << 9000LL * 5000 * 2;
    }
    void jpegLayouts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, costly);
        QFETCH(bool, worth);
        QFETCH(qlonglong, coefficients);
        const auto layout = activity::probeJpeg(
            reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size()));
        QVERIFY(layout);
        QCOMPARE(layout->costly(), costly);
        QCOMPARE(activity::worthDecoding(*layout), worth);
        QCOMPARE(layout->coefficientBytes, coefficients);
        // Memory for the whole picture's coefficients is estimated just for files of several
        // scans, where they must be kept until the last scan; otherwise the estimate is zero.
        QCOMPARE(activity::decodeBytes(*layout) > 0, layout->multiScan);
        // Cut anywhere before the scan's header is whole: no layout.
        for (qsizetype n = 0; n < bytes.size(); ++n)
            QVERIFY(!activity::probeJpeg(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                         std::size_t(n)));
    }

    // Pictures that cannot be decoded, or are not, get no score and no event, only a note; the
    // scored ones beside them keep theirs.
    void hostilePicturesUnscored_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("progressive, 12 MP") << "progressive";
        QTest::newRow("not a picture") << "garbage";
    }
    void hostilePicturesUnscored()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString day = dir.filePath(QStringLiteral("20260510"));
        // No picture holds the object, so any event found later would come from the damaged file.
        const QStringList paths = writeDay(day, 4, {});
        QByteArray bytes;
        // A baseline picture of the same empty scene, cut in half: the header is intact and the
        // size modest, so it is the missing data that must lead to refusal.
        if (kind == QLatin1String("truncated")) {
            Shot s;
            s.objectSide = 0;
            bytes = jpegOf(shot(scene(640, 360), s), false);
            bytes.truncate(bytes.size() / 2);
        } else if (kind == QLatin1String("progressive")) {
            // 4000 x 3000 in progressive form is a complete, valid picture; it is left undecoded
            // because of its cost, the case the layout table marks as not worth decoding.
            QImage big(4000, 3000, QImage::Format_RGB32);
            big.fill(Qt::darkGreen);
            bytes = jpegOf(big, true);
        } else {
            bytes = QByteArray("\xff\xd8\xff\xe0 no picture follows", 21);
        }
        QVERIFY(!bytes.isEmpty());
        QFile f(paths[2]);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // Checked before the day is scored, so a failure shows whether decoding or scoring let the
        // picture through.
        QVERIFY(activity::decodeFrame(paths[2]).isNull());
        QThreadPool pool;
        QVector<activity::Item> items;
        activity::scoreDay(day, {}, items, &pool);
        QCOMPARE(items.size(), 4);
        QVERIFY(items[2].unreadable);
        QCOMPARE(items[2].score, -1.0);
        // The neighbour before the bad picture keeps its ordinary low score.
        QVERIFY(!items[1].unreadable && items[1].score >= 0 && items[1].score < 0.02);
        QVERIFY(items[3].score < 0.02); // compared with the last picture that could be read
        QVector<double> scores;
        for (const activity::Item &item : items)
            scores << std::max(0.0, item.score);
        // Tested at the highest sensitivity, where the threshold is lowest. The -1 of the
        // unreadable picture becomes 0 and so cannot start an event.
        QVERIFY(activity::findEvents(scores, activity::thresholdFor(10)).isEmpty());
    }

    // The modification time of a cache file stands for its last use. Trimming removes the oldest
    // files until the total fits the bound and passes over the file named as in use.
    void cacheBoundDropsLeastRecentlyUsedDays()
    {
        QTemporaryDir cache;
        const QDateTime now = QDateTime::currentDateTime();
        QStringList files;
        for (int i = 0; i < 5; ++i) {
            QFile f(QDir(cache.path()).filePath(QStringLiteral("day%1.tsv").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1000, 'x'));
            // Without the flush the buffered bytes would be written on closing, after the time was
            // set, and the file would look new.
            f.flush();
            // The ages run from 500 seconds for day0 down to 100 for day4, far enough apart for
            // file systems with coarse times.
            QVERIFY(f.setFileTime(now.addSecs(-100 * (5 - i)), QFileDevice::FileModificationTime));
            files << f.fileName();
        }
        // day0 is the oldest, but the one in use stays.
        activity::trimCache(cache.path(), 2500, files[0]);
        QVERIFY(QFileInfo::exists(files[0]));
        QVERIFY(!QFileInfo::exists(files[1]));
        QVERIFY(!QFileInfo::exists(files[2]));
        QVERIFY(!QFileInfo::exists(files[3]));
        QVERIFY(QFileInfo::exists(files[4]));
    }

    // A visit served wholly from the cache counts as use: the day scored first but visited
    // last stays, the day not visited since goes.
    void cacheVisitCountsAsUse()
    {
        QTemporaryDir dir;
        QTemporaryDir cache;
        const QString a = dir.filePath(QStringLiteral("20260510"));
        const QString b = dir.filePath(QStringLiteral("20260511"));
        writeDay(a, 4, {});
        writeDay(b, 4, {});
        QThreadPool pool;
        QVector<activity::Item> items;
        activity::scoreDay(a, cache.path(), items, &pool);
        activity::scoreDay(b, cache.path(), items, &pool);
        const QString fileA = activity::cacheFileFor(cache.path(), a);
        const QString fileB = activity::cacheFileFor(cache.path(), b);
        // The times are set by hand, with the first day's file the older one. Trimming at this
        // point would remove that file first.
        QFile old(fileB);
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                QFileDevice::FileModificationTime));
        old.close();
        QFile older(fileA);
        QVERIFY(older.open(QIODevice::ReadWrite));
        QVERIFY(older.setFileTime(QDateTime::currentDateTime().addSecs(-120),
                                  QFileDevice::FileModificationTime));
        older.close();
        const activity::DayStats again = activity::scoreDay(a, cache.path(), items, &pool);
        // All four from the cache, so no new score gave a reason to write the file; its time must
        // be renewed by the visit itself.
        QCOMPARE(again.fromCache, 4);
        // The bound is exactly the size of the first day's file, so one file has to go and the
        // other just fits. No file is named as in use, which leaves the modification times to
        // decide.
        activity::trimCache(cache.path(), QFileInfo(fileA).size());
        QVERIFY(QFileInfo::exists(fileA));
        QVERIFY(!QFileInfo::exists(fileB));
    }

    // Results arrive by signal, so the test has to let the event loop run while it waits. Starting
    // a new day makes the earlier request void: its result must not be delivered.
    void scorerReportsOffThread()
    {
        QTemporaryDir dir;
        QTemporaryDir cache;
        const QStringList files = writeDay(dir.path(), 5, {3});
        // Declared after both folders, so it is destroyed before they are removed.
        ActivityScorer scorer(cache.path());
        QSignalSpy done(&scorer, &ActivityScorer::finished);
        scorer.start(dir.filePath(QStringLiteral("gone")), {}); // dropped by the next start
        scorer.start(dir.path(), files);
        QVERIFY(done.wait(20000));
        QTRY_COMPARE(done.size(), 1);
        // The first argument names the folder, by which a receiver can tell which request the
        // items belong to.
        QCOMPARE(done[0][0].toString(), dir.path());
        const auto items = done[0][1].value<QVector<activity::Item>>();
        QCOMPARE(items.size(), 5);
        QVERIFY(items[3].score >= activity::thresholdFor(5));
        QVERIFY(items[4].score >= activity::thresholdFor(5)); // the object left
        QVERIFY(items[1].score < 0.02);
    }

    // No display: the lines on stdout, the events on stderr.
    void commandLine()
    {
        QTemporaryDir dir;
        const QString day = dir.filePath(QStringLiteral("20260510"));
        writeDay(day, 6, {2, 3});
        QProcess p;
        // Sandboxed under the temporary folder, so the program's per-user cache ends up there and
        // not in the home of whoever runs the tests. Removing the platform setting as well shows
        // that the mode runs without a display and without being told to use a substitute.
        QProcessEnvironment env = testutils::sandboxProcessEnvironment(dir.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CAMVIEWER_EXE), {QStringLiteral("--activity"), day});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 6);
        // Name, score with three decimals and event number or "-", separated by tabs.
        static const QRegularExpression shape(
            QStringLiteral("^a260510\\d{6}00\\.jpg\\t[01]\\.\\d{3}\\t(\\d+|-)$"));
        QStringList events;
        for (const QString &line : lines) {
            QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
            events << line.section(QLatin1Char('\t'), 2);
        }
        QCOMPARE(lines[0].section(QLatin1Char('\t'), 0, 0), pictureName(8 * 3600));
        // The object is in pictures 2 and 3, and its leaving shows in picture 4, so one event
        // covers three files: from 28800 + 2 * 300 (08:10) to 28800 + 4 * 300 (08:20).
        QCOMPARE(events, (QStringList{"-", "-", "1", "1", "1", "-"}));
        const QString summary = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(summary.contains(QStringLiteral("Ereignis 1: 08:10:00 bis 08:20:00, 3 Dateien")),
                 qPrintable(summary));

        // A second run reads the cache the first one left in the per-user cache folder.
        QVERIFY(!QDir(dir.filePath(QStringLiteral("home/.cache/camviewer/activity")))
                     .entryList({QStringLiteral("*.tsv")})
                     .isEmpty());
        // The process object keeps its environment between starts, so this run finds the same
        // cache folder. Its output must match line for line, which also asks that cached scores
        // print with the same three decimals.
        p.start(QStringLiteral(CAMVIEWER_EXE), {QStringLiteral("--activity"), day});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput())
                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 lines);

        p.start(QStringLiteral(CAMVIEWER_EXE),
                {QStringLiteral("--activity"), dir.filePath(QStringLiteral("gone"))});
        QVERIFY(p.waitForFinished(60000));
        // A folder that cannot be read ends with 1, apart from the 3 for wrong arguments, and
        // leaves stdout empty so that a script reading it gets no rows.
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardOutput().isEmpty());

        // Wrong arguments end with 3 and the German usage line, as in the other modes.
        const QList<QStringList> wrong{
            {QStringLiteral("--activity"), day, QStringLiteral("--bogus")},
            {QStringLiteral("--activity"), day, QStringLiteral("extra")},
            {QStringLiteral("--activity")}};
        for (const QStringList &args : wrong) {
            p.start(QStringLiteral(CAMVIEWER_EXE), args);
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitCode(), 3);
            QVERIFY(p.readAllStandardOutput().isEmpty());
            const QString said = QString::fromUtf8(p.readAllStandardError());
            QVERIFY2(said.contains(QStringLiteral("Aufruf: camviewer --activity")),
                     qPrintable(said));
        }
    }
};

// A main function with a core application and no GUI, so the tests need no display. The moc
// include has to follow because the class with Q_OBJECT is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestActivity)
#include "tst_activity.moc"
