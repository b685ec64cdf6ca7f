// The day as a film: which pictures in which order and size, and the film FFmpeg's own tools
// read back (frames, their order and times, a clean decode), nothing left when it fails.
#include "media/activity.h"
#include "media/timelapseplan.h"
#include "video/timelapse.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>

using timelapse::Frame;
using timelapse::Picture;
using timelapse::TimeSpan;
Q_DECLARE_METATYPE(timelapse::Selection)

namespace
{

// A camera picture's name for 12:mm:ss of 17.12.2026.
QString cameraName(int seconds)
{
    return QStringLiteral("A261217%1%2%3")
               .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
               .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
               .arg(seconds % 60, 2, 10, QLatin1Char('0')) +
           QStringLiteral("00.jpg");
}

// An even grey picture of this level, with a little noise so that it is a real JPEG.
void writePicture(const QString &path, QSize size, int level)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator rng{quint32(level)};
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int v = std::clamp(level + int(rng.bounded(5)) - 2, 0, 255);
            row[x] = qRgb(v, v, v);
        }
    }
    QVERIFY(image.save(path, "JPEG", 90));
}

QStringList run(const QString &program, const QStringList &args, int *code = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    if (code)
        *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The presentation times of the film's frames, as ffprobe reads them.
QVector<double> frameTimes(const QString &film)
{
    QVector<double> times;
    for (const QString &line :
         run("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "frame=pts_time",
                         "-of", "csv=p=0", film}))
        times << line.section(',', 0, 0).toDouble();
    return times;
}

// The mean grey of each frame (decoded by ffmpeg at 8 x 8).
QVector<int> frameLevels(const QString &film)
{
    QProcess p;
    p.start("ffmpeg",
            {"-v", "error", "-i", film, "-vf", "scale=8:8,format=gray", "-f", "rawvideo", "-"});
    p.waitForFinished(120000);
    const QByteArray raw = p.readAllStandardOutput();
    QVector<int> levels;
    for (qsizetype at = 0; at + 64 <= raw.size(); at += 64) {
        int sum = 0;
        for (int i = 0; i < 64; ++i)
            sum += quint8(raw[at + i]);
        levels << sum / 64;
    }
    return levels;
}

bool decodesClean(const QString &film)
{
    int code = -1;
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-xerror", "-i", film, "-f", "null", "-"});
    p.waitForFinished(120000);
    code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return code == 0 && p.readAllStandardError().isEmpty();
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

QVector<Picture> pictures(std::initializer_list<int> seconds)
{
    QVector<Picture> out;
    for (int s : seconds)
        out << Picture{"/d/" + cameraName(s), cameraName(s), s};
    return out;
}

QStringList names(const QVector<Frame> &frames)
{
    QStringList out;
    for (const Frame &f : frames)
        out << (f.gap()     ? QStringLiteral("-")
                : f.video() ? QStringLiteral("v%1").arg(f.videoMs)
                            : f.name.mid(7, 6));
    return out;
}

} // namespace

class TimelapseTest : public QObject
{
    Q_OBJECT
  private slots:
    void chooseFrames_data();
    void chooseFrames();
    void commonSize_data();
    void commonSize();
    void windowAndEvents();
    void dayOrderFromNames();
    void film_data();
    void film();
    void eventWithVideo();
    void cancelAndExisting();
    void fullDisk();
    void signalLeavesNothing();
    void commandLine();
};

void TimelapseTest::chooseFrames_data()
{
    QTest::addColumn<QVector<Picture>>("input");
    QTest::addColumn<timelapse::Selection>("selection");
    QTest::addColumn<int>("fps");
    QTest::addColumn<QStringList>("expected");

    // 12:00:00, 12:00:10, ... as the name's hhmmss.
    const QVector<Picture> day = pictures({43200, 43210, 43220, 43230, 43240, 43250});
    timelapse::Selection all;
    QTest::newRow("whole day") << day << all << 10 << QStringList{"120000", "120010", "120020",
                                                                  "120030", "120040", "120050"};
    timelapse::Selection window;
    window.window = TimeSpan{43210, 43230};
    QTest::newRow("window, both ends in")
        << day << window << 10 << QStringList{"120010", "120020", "120030"};
    timelapse::Selection events;
    events.eventsOnly = true;
    events.events = {TimeSpan{43200, 43210}, TimeSpan{43240, 43240}};
    // Half a second of black between events: 2 frames at 4 per second, 1 at 1.
    QTest::newRow("events, gap between")
        << day << events << 4 << QStringList{"120000", "120010", "-", "-", "120040"};
    QTest::newRow("events, gap of one at 1 fps")
        << day << events << 1 << QStringList{"120000", "120010", "-", "120040"};
    timelapse::Selection eventsInWindow = events;
    eventsInWindow.window = TimeSpan{43205, 86399};
    QTest::newRow("events inside the window")
        << day << eventsInWindow << 10 << QStringList{"120010", "-", "-", "-", "-", "-", "120040"};
    // A video that overlaps an event joins it at its start, at its own pace; one outside the
    // events and any video of a film of all pictures stay out.
    timelapse::Selection withVideos = events;
    withVideos.videos = {
        {"/d/P261217_120005_120007.mp4", "P261217_120005_120007.mp4", {43205, 43207}},
        {"/d/P261217_120038_120042.mp4", "P261217_120038_120042.mp4", {43238, 43242}},
        {"/d/P261217_120100_120101.mp4", "P261217_120100_120101.mp4", {43260, 43261}}};
    QTest::newRow("events with their videos")
        << day << withVideos << 2
        << QStringList{"120000", "v0",    "v500",  "v1000", "v1500", "120010", "-",     "v0",
                       "v500",   "v1000", "v1500", "v2000", "v2500", "v3000",  "v3500", "120040"};
    timelapse::Selection allWithVideos = all;
    allWithVideos.videos = withVideos.videos;
    QTest::newRow("videos not in a film of all pictures")
        << day << allWithVideos << 10
        << QStringList{"120000", "120010", "120020", "120030", "120040", "120050"};
    timelapse::Selection none;
    none.eventsOnly = true;
    QTest::newRow("events only, no events") << day << none << 10 << QStringList{};
}

void TimelapseTest::chooseFrames()
{
    QFETCH(QVector<Picture>, input);
    QFETCH(timelapse::Selection, selection);
    QFETCH(int, fps);
    QFETCH(QStringList, expected);
    QCOMPARE(names(timelapse::chooseFrames(input, selection, fps)), expected);
}

void TimelapseTest::commonSize_data()
{
    QTest::addColumn<QVector<QSize>>("sizes");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("most common wins over larger")
        << QVector<QSize>{{1920, 1080}, {640, 480}, {640, 480}} << QSize(640, 480);
    QTest::newRow("tie: first seen") << QVector<QSize>{{800, 600}, {640, 480}} << QSize(800, 600);
    QTest::newRow("odd sides made even") << QVector<QSize>{{641, 481}} << QSize(640, 480);
    QTest::newRow("invalid ignored")
        << QVector<QSize>{QSize(), {0, 10}, {320, 240}} << QSize(320, 240);
    QTest::newRow("none") << QVector<QSize>{QSize()} << QSize();
}

void TimelapseTest::commonSize()
{
    QFETCH(QVector<QSize>, sizes);
    QFETCH(QSize, expected);
    QCOMPARE(timelapse::commonSize(sizes), expected);
}

void TimelapseTest::windowAndEvents()
{
    // The settings' window: "bis" takes its whole minute.
    QCOMPARE(timelapse::windowOf("08:00", "18:59"), (TimeSpan{8 * 3600, 18 * 3600 + 59 * 60 + 59}));
    QCOMPARE(timelapse::windowOf("x", "18:59"), std::nullopt);
    // An event spans from its first item's start to the end of its longest (a video).
    QVector<activity::Item> items(4);
    items[0].start = items[0].end = 100;
    items[1].start = 200;
    items[1].end = 260; // a video
    items[2].start = items[2].end = 230;
    items[3].start = items[3].end = 400;
    const QVector<TimeSpan> spans = timelapse::eventSpans(
        items, {activity::Event{1, 2}, activity::Event{3, 3}, activity::Event{2, 9}});
    QCOMPARE(spans, (QVector<TimeSpan>{{200, 260}, {400, 400}}));
}

void TimelapseTest::dayOrderFromNames()
{
    // Created out of order, listed by name: recording time decides, a name without a time
    // goes by its modification time.
    QTemporaryDir dir;
    const QStringList created{cameraName(43230), cameraName(43200), cameraName(43215),
                              "snapshot.jpg", "P261217_120000_120100.264"};
    for (const QString &n : created) {
        QFile f(dir.filePath(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QFile snap(dir.filePath("snapshot.jpg"));
    QVERIFY(snap.open(QIODevice::ReadWrite));
    QVERIFY(snap.setFileTime(QDateTime(QDate(2026, 12, 17), QTime(12, 0, 5)),
                             QFileDevice::FileModificationTime));
    snap.close();
    bool ok = false;
    QStringList order;
    for (const Picture &p : timelapse::dayPictures(dir.path(), &ok))
        order << p.name;
    QVERIFY(ok);
    QCOMPARE(order, (QStringList{cameraName(43200), "snapshot.jpg", cameraName(43215),
                                 cameraName(43230)}));
    timelapse::dayPictures(dir.filePath("missing"), &ok);
    QVERIFY(!ok);
}

void TimelapseTest::film_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<QSize>>("sizes"); // per picture, cycled
    QTest::addColumn<QStringList>("broken");   // names of pictures made unreadable
    QTest::addColumn<bool>("eventsOnly");
    QTest::addColumn<QSize>("expectedSize");
    QTest::addColumn<int>("fps");

    QTest::newRow("one picture") << 1 << QVector<QSize>{{320, 240}} << QStringList{} << false
                                 << QSize(320, 240) << 10;
    QTest::newRow("24 pictures") << 24 << QVector<QSize>{{320, 240}} << QStringList{} << false
                                 << QSize(320, 240) << 25;
    QTest::newRow("mixed sizes, most common")
        << 9 << QVector<QSize>{{320, 240}, {320, 240}, {162, 91}} << QStringList{} << false
        << QSize(320, 240) << 5;
    QTest::newRow("odd size") << 4 << QVector<QSize>{{161, 91}} << QStringList{} << false
                              << QSize(160, 90) << 10;
    QTest::newRow("unreadable skipped")
        << 10 << QVector<QSize>{{320, 240}} << QStringList{cameraName(43202), cameraName(43207)}
        << false << QSize(320, 240) << 10;
    QTest::newRow("events only") << 12 << QVector<QSize>{{320, 240}} << QStringList{} << true
                                 << QSize(320, 240) << 4;
}

void TimelapseTest::film()
{
    QFETCH(int, count);
    QFETCH(QVector<QSize>, sizes);
    QFETCH(QStringList, broken);
    QFETCH(bool, eventsOnly);
    QFETCH(QSize, expectedSize);
    QFETCH(int, fps);
    QString why;
    if (!timelapse::available(&why))
        QSKIP(qPrintable(why));

    QTemporaryDir root;
    const QString day = root.filePath("20261217");
    QVERIFY(QDir().mkpath(day));
    // Written in reverse, so that neither creation nor listing order is the recording order;
    // each a step brighter than the one before.
    QVector<int> levelOf(count);
    for (int i = count - 1; i >= 0; --i) {
        levelOf[i] = 30 + i * 190 / std::max(1, count - 1);
        const QString path = day + '/' + cameraName(43200 + i);
        writePicture(path, sizes[i % sizes.size()], levelOf[i]);
    }
    for (const QString &name : broken) {
        QFile f(day + '/' + name);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(f.size() / 2)); // a picture still being written
    }
    timelapse::DayRequest request;
    request.dir = day;
    request.fps = fps;
    request.selection.eventsOnly = eventsOnly;
    bool ok = false;
    timelapse::Plan plan;
    if (eventsOnly) {
        // Two events, as the activity found them: pictures 2-4 and 8-9.
        request.selection.events = {TimeSpan{43202, 43204}, TimeSpan{43208, 43209}};
        plan = timelapse::plan(timelapse::dayPictures(day, &ok), request.selection, fps);
    } else {
        QThreadPool pool;
        plan = timelapse::planDay(request, &pool, &ok);
    }
    QVERIFY(ok);
    QCOMPARE(plan.size, expectedSize);
    QCOMPARE(plan.notes.size(), broken.size());
    for (const QString &name : broken)
        QVERIFY2(plan.notes.filter(name).size() == 1, qPrintable(plan.notes.join('\n')));

    QVector<int> expectedIndex;
    for (int i = 0; i < count; ++i)
        if (!broken.contains(cameraName(43200 + i)) &&
            (!eventsOnly || (i >= 2 && i <= 4) || (i >= 8 && i <= 9)))
            expectedIndex << i;
    QCOMPARE(plan.pictures, int(expectedIndex.size()));
    const int gaps = eventsOnly ? timelapse::gapFrames(fps) : 0;
    QCOMPARE(int(plan.frames.size()), int(expectedIndex.size()) + gaps);

    const QString film = root.filePath("film.mp4");
    int lastProgress = 0;
    const timelapse::Result r = timelapse::writeFilm(plan, timelapse::Look{fps, false}, film,
                                                     nullptr, [&](int done, int total) {
                                                         QCOMPARE(done, lastProgress + 1);
                                                         QCOMPARE(total, int(plan.frames.size()));
                                                         lastProgress = done;
                                                     });
    QVERIFY2(r.status == timelapse::Result::Status::Written, qPrintable(r.reason));
    QCOMPARE(r.frames, int(plan.frames.size()));
    QCOMPARE(lastProgress, r.frames);
    QVERIFY(decodesClean(film));

    const QStringList stream =
        run("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                        "stream=codec_name,pix_fmt,width,height", "-of", "default=nw=1", film});
    QCOMPARE(
        stream,
        (QStringList{"codec_name=h264", QStringLiteral("width=%1").arg(expectedSize.width()),
                     QStringLiteral("height=%1").arg(expectedSize.height()), "pix_fmt=yuv420p"}));
    const QVector<double> times = frameTimes(film);
    QCOMPARE(times.size(), plan.frames.size());
    for (int i = 0; i < times.size(); ++i)
        QVERIFY2(qAbs(times[i] - double(i) / fps) < 1e-3,
                 qPrintable(QStringLiteral("frame %1 at %2").arg(i).arg(times[i])));
    // Order: every picture's grey where it belongs, black in the gap.
    const QVector<int> levels = frameLevels(film);
    QCOMPARE(levels.size(), plan.frames.size());
    for (int i = 0; i < levels.size(); ++i) {
        const int want = plan.frames[i].gap() ? 0 : levelOf[plan.frames[i].seconds - 43200];
        // The encoder blurs the cut into black a little.
        QVERIFY2(qAbs(levels[i] - want) <= (plan.frames[i].gap() ? 8 : 4),
                 qPrintable(
                     QStringLiteral("frame %1: grey %2, not %3").arg(i).arg(levels[i]).arg(want)));
    }
    // The index in front, for players that start before the whole file is there.
    QFile f(film);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.indexOf("moov") >= 0 && bytes.indexOf("moov") < bytes.indexOf("mdat"));
    // Nothing but the day folder and the film.
    QCOMPARE(entries(root.path()), QStringList{"film.mp4"});
}

void TimelapseTest::eventWithVideo()
{
    if (!timelapse::available())
        QSKIP("no H.264 encoder");
    QTemporaryDir root;
    const QString day = root.filePath("20261217");
    QVERIFY(QDir().mkpath(day));
    for (int i = 0; i < 5; ++i)
        writePicture(day + '/' + cameraName(43200 + i), {320, 240}, 40 + i * 10);
    // A camera video of 2 s at 12:00:05, bright bars: its pictures stand after the event's.
    QProcess ff;
    ff.start("ffmpeg",
             {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v",
              "libx264", "-pix_fmt", "yuv420p", day + "/P261217_120005_120007.mp4"});
    QVERIFY(ff.waitForFinished(60000));
    QCOMPARE(ff.exitCode(), 0);
    timelapse::DayRequest request;
    request.dir = day;
    request.fps = 5;
    request.selection.eventsOnly = true;
    request.selection.events = {TimeSpan{43200, 43206}};
    QThreadPool pool;
    bool ok = false;
    const timelapse::Plan plan = timelapse::planDay(request, &pool, &ok);
    QVERIFY(ok);
    QCOMPARE(plan.frames.size(), 5 + 2 * 5);
    const QString film = root.filePath("event.mp4");
    const timelapse::Result r = timelapse::writeFilm(plan, {5, false}, film);
    QVERIFY2(r.status == timelapse::Result::Status::Written, qPrintable(r.reason));
    QVERIFY2(r.notes.isEmpty(), qPrintable(r.notes.join('\n')));
    QVERIFY(decodesClean(film));
    QCOMPARE(frameTimes(film).size(), 15);
    const QVector<int> levels = frameLevels(film);
    for (int i = 0; i < 5; ++i)
        QVERIFY(qAbs(levels[i] - (40 + i * 10)) <= 4);
    // The video's frames: its moving pattern, not a still.
    QSet<int> videoLevels;
    for (int i = 5; i < 15; ++i) {
        QVERIFY(levels[i] > 60);
        videoLevels << levels[i];
    }
    QVERIFY(videoLevels.size() > 1);
}

void TimelapseTest::cancelAndExisting()
{
    if (!timelapse::available())
        QSKIP("no H.264 encoder");
    QTemporaryDir root;
    QVector<Picture> input;
    for (int i = 0; i < 20; ++i) {
        const QString path = root.filePath(cameraName(43200 + i));
        writePicture(path, {320, 240}, 40 + i * 8);
        input << Picture{path, cameraName(43200 + i), 43200 + i};
    }
    const timelapse::Plan plan = timelapse::plan(input, {}, 10);
    const QStringList before = entries(root.path());

    // Cancelled after a few frames: no file of any name stays.
    std::atomic<bool> cancel{false};
    const QString film = root.filePath("film.mp4");
    const timelapse::Result cancelled =
        timelapse::writeFilm(plan, {10, true}, film, &cancel, [&](int done, int) {
            if (done == 3)
                cancel = true;
        });
    QCOMPARE(cancelled.status, timelapse::Result::Status::Cancelled);
    QCOMPARE(entries(root.path()), before);

    // A name that is taken, even by a dangling link, is never written over.
    QVERIFY(QFile::link(root.filePath("nowhere"), film));
    QCOMPARE(timelapse::writeFilm(plan, {10, true}, film).status,
             timelapse::Result::Status::Exists);
    QVERIFY(QFileInfo(film).isSymLink());
    QCOMPARE(entries(root.path()), before + QStringList{"film.mp4"});
}

void TimelapseTest::fullDisk()
{
    if (!timelapse::available())
        QSKIP("no H.264 encoder");
    // The disk fills up halfway: the program run with a file size limit (the signal that
    // would end it ignored, so that the writes fail as on a full disk) ends with 1 and leaves
    // nothing in the folder.
    QTemporaryDir root;
    const QString day = root.filePath("20261217");
    QVERIFY(QDir().mkpath(day));
    for (int i = 0; i < 40; ++i)
        writePicture(day + '/' + cameraName(43200 + i), {640, 480}, 20 + i * 5);
    const QStringList before = entries(root.path());
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // ulimit -f counts blocks of 512 bytes in dash: 160 KB, less than the film.
    p.start("sh", {"-c", "trap '' XFSZ; ulimit -f 320; exec \"$0\" --timelapse \"$1\"",
                   CAMVIEWER_EXE, day});
    QVERIFY(p.waitForFinished(120000));
    const QString output = QString::fromUtf8(p.readAll());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 1, qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("Datenträger voll")), qPrintable(output));
    QCOMPARE(entries(root.path()), before);
    QCOMPARE(entries(day).size(), 40);
    // Without the limit the same day becomes a film larger than it.
    int code = -1;
    run(CAMVIEWER_EXE, {"--timelapse", day}, &code);
    QCOMPARE(code, 0);
    QVERIFY(QFileInfo(root.filePath("20261217.mp4")).size() > 320 * 512);
}

void TimelapseTest::signalLeavesNothing()
{
    if (!timelapse::available())
        QSKIP("no H.264 encoder");
    // A stop while the film is being written (SIGTERM) cancels it: the temporary file goes.
    QTemporaryDir root;
    const QString day = root.filePath("20261217");
    QVERIFY(QDir().mkpath(day));
    for (int i = 0; i < 60; ++i)
        writePicture(day + '/' + cameraName(43200 + i), {1280, 720}, 20 + i * 3);
    const QStringList before = entries(root.path());
    QProcess p;
    // The film under way gets a hidden name to wait for (else it has none at all).
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CAMVIEWER_NO_TMPFILE"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(CAMVIEWER_EXE, {"--timelapse", day});
    QVERIFY(p.waitForStarted());
    QElapsedTimer t;
    t.start();
    while (entries(root.path()) == before && p.state() == QProcess::Running && t.elapsed() < 30000)
        QTest::qWait(2);
    QVERIFY2(p.state() == QProcess::Running, "the film was done before the signal");
    p.terminate();
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(p.readAllStandardError().contains("abgebrochen"), "no word of the cancel");
    QCOMPARE(entries(root.path()), before);
}

void TimelapseTest::commandLine()
{
    QTemporaryDir root;
    const QString day = root.filePath("20261217");
    QVERIFY(QDir().mkpath(day));
    for (int i = 0; i < 5; ++i)
        writePicture(day + '/' + cameraName(43200 + i * 60), {320, 240}, 60 + i * 30);
    int code = -1;
    // Bad arguments: 3, nothing written.
    for (const QStringList &args :
         {QStringList{"--timelapse"}, QStringList{"--timelapse", day, "--fps", "0"},
          QStringList{"--timelapse", day, "--fps", "x"},
          QStringList{"--timelapse", day, "--bogus"}}) {
        run(CAMVIEWER_EXE, args, &code);
        QVERIFY2(code == 3, qPrintable(args.join(' ')));
    }
    QCOMPARE(entries(root.path()), QStringList{});
    run(CAMVIEWER_EXE, {"--timelapse", root.filePath("missing")}, &code);
    QCOMPARE(code, 1);
    if (!timelapse::available())
        QSKIP("no H.264 encoder");
    const QString out = root.filePath("day.mp4");
    const QStringList lines =
        run(CAMVIEWER_EXE, {"--timelapse", day, "--fps", "2", "--out", out}, &code);
    QCOMPARE(code, 0);
    QCOMPARE(lines, QStringList{QStringLiteral("Film: %1 (5 Bilder, 320 x 240, 2 Bilder/s)")
                                    .arg(QDir::toNativeSeparators(out))});
    QCOMPARE(frameTimes(out), (QVector<double>{0, 0.5, 1, 1.5, 2}));
    // Written once, never over.
    run(CAMVIEWER_EXE, {"--timelapse", day, "--out", out}, &code);
    QCOMPARE(code, 1);
    QCOMPARE(frameTimes(out).size(), 5);
    // The events of a day of even pictures: none, so no film.
    run(CAMVIEWER_EXE,
        {"--timelapse", day, "--events-only", "--settings", root.filePath("none.ini")}, &code);
    QCOMPARE(code, 1);
    QVERIFY(!QFile::exists(timelapse::defaultTarget(day, true)));
}

QTEST_GUILESS_MAIN(TimelapseTest)
#include "tst_timelapse.moc"
