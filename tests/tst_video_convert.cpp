// Conversion of camera videos to .mp4: whole, cut and damaged files, refusals, the command line.
#include "video/convert.h"
#include "video/firstframe.h"

#include "camvideo.h"
#include "videofixture.h"
#include <QStandardPaths>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;
#endif

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <numeric>

// g++ says AddressSanitizer with __SANITIZE_ADDRESS__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

using namespace videofixture;
using video::ConvertStatus;

Q_DECLARE_METATYPE(videofixture::Bytes)
Q_DECLARE_METATYPE(camsim::ClockFault)

#ifndef _WIN32
namespace
{

long statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Runs `work` in a child process: its result (0 to 255) and how far its memory grew above what
// the child started with, in KB (a fork starts with the parent's pages).
template <typename Work> std::pair<int, long> inChild(Work work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {-1, -1};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const long base = statusKb("VmRSS:");
        const int r = work();
        const long grown = statusKb("VmHWM:") - base;
        (void)!::write(fds[1], &grown, sizeof grown);
        ::_exit(r);
    }
    ::close(fds[1]);
    long grown = -1;
    if (pid < 0 || ::read(fds[0], &grown, sizeof grown) != sizeof grown)
        grown = -1;
    ::close(fds[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return {-1, grown};
    return {WEXITSTATUS(status), grown};
}

} // namespace
#endif

class TestVideoConvert final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_camera; // a whole camera file from the simulator
    // The contents of m_camera, read once in initTestCase and shared by the tests after it. A test
    // that damages or changes the file works on a copy.
    Bytes m_bytes;
    // Number of the last folder made by place().
    int m_case = 0;

    // A fresh folder holding `bytes` as a .264.
    QString place(const Bytes &bytes)
    {
        // The counter gives each call its own folder, though the file name is the same each time.
        // The tests rely on this when they count or list what lies beside the source after a
        // conversion.
        const QString dir = m_dir.filePath(QStringLiteral("case%1").arg(++m_case));
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/P261217_090000_090030.264");
        writeBytes(path, bytes);
        return path;
    }

  private slots:
    // A skip or failure here keeps Qt Test from running any of the test functions, so they can
    // count on m_camera and m_bytes being filled.
    void initTestCase()
    {
        if (!video::available())
            QSKIP("built without video support");
        QVERIFY(m_dir.isValid());
        m_camera = cameraVideo(m_dir.filePath(QStringLiteral("card")));
        QVERIFY(!m_camera.isEmpty());
        m_bytes = readBytes(m_camera);
        // The other tests derive their damaged files and expected counts from this clip, so it
        // must be whole to begin with.
        QCOMPARE(hxvs::read(m_bytes).state, hxvs::State::Complete);
    }

    void paths_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("camera name") << "/a/P261217_090000_090030.264"
                                     << "/a/P261217_090000_090030.mp4";
        QTest::newRow("dots in the folder") << "/a.b/c.264"
                                            << "/a.b/c.mp4";
        // Cutting at the last dot of the whole path would find the one in the folder name and give
        // "/a.mp4"; the search must stay within the file name.
        QTest::newRow("no extension") << "/a.b/c"
                                      << "/a.b/c.mp4";
        QTest::newRow("relative") << "c.264"
                                  << "c.mp4";
    }

    void paths()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(video::mp4PathFor(in), out);
    }

#ifdef CAMVIEWER_VIDEO
    // The pictures go over unchanged with the blocks' time stamps; the sound becomes AAC.
    void wholeFile()
    {
        const QString src = place(m_bytes);
        const QString dst = video::mp4PathFor(src);
        const video::ConvertResult r = video::convertToMp4(src, dst);
        QCOMPARE(r.status, ConvertStatus::Converted);
        QVERIFY(!r.cut);
        QCOMPARE(r.frames, 20);
        const Mp4 m = openMp4(dst);
        QCOMPARE(m.videoCodec, AV_CODEC_ID_H264);
        QCOMPARE(m.width, 320);
        QCOMPARE(m.height, 180);
        QCOMPARE(m.audioCodec, AV_CODEC_ID_AAC);
        QCOMPARE(m.sampleRate, 8000);
        QCOMPARE(m.channels, 1);
        // The clip holds 20 pictures 100 ms apart, so 2 s. AAC codes sound in frames of 1024
        // samples, 128 ms at 8000 Hz, so the length can't be expected to match exactly.
        QVERIFY2(m.audioSeconds > 1.9 && m.audioSeconds < 2.2,
                 qPrintable(QString::number(m.audioSeconds)));
        const QList<Frame> camera = decodeCameraFile(m_bytes);
        QCOMPARE(camera.size(), 20);
        QCOMPARE(m.frames.size(), camera.size());
        for (int i = 0; i < camera.size(); ++i) {
            // The hashes compare the decoded pictures of the .mp4 with those decoded straight from
            // the camera file, so a picture that was re-encoded, dropped or swapped shows up.
            QCOMPARE(m.frames[i].hash, camera[i].hash);
            // The time stamps start at 0 and rise by 100 ms a picture: picture 19 is at 1900.
            QCOMPARE(m.frames[i].ptsMs, qint64(i) * 100);
        }
        // Only the .mp4 is left beside the source.
        QCOMPARE(QDir(QFileInfo(src).path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // The camera's clock as it is: gaps stay gaps, a clock stepping back still gives rising
    // time stamps.
    void timeStamps()
    {
        // Pictures 10 to 19 move 1000 ms later. Picture 9 stays at 900, and picture 10 goes from
        // 1000 to 2000.
        const Bytes gaps = rebuilt(
            m_bytes, [](int picture, std::uint32_t t) { return picture >= 10 ? t + 1000 : t; });
        const QString a = place(gaps);
        QCOMPARE(video::convertToMp4(a, video::mp4PathFor(a)).status, ConvertStatus::Converted);
        const Mp4 ma = openMp4(video::mp4PathFor(a));
        // value() returns 0 for an index outside the list, so a file with too few pictures fails
        // the comparison instead of stopping the program on an assertion.
        QCOMPARE(ma.videoPtsMs.value(9), 900);
        QCOMPARE(ma.videoPtsMs.value(10), 2000);

        // Picture 5 goes from 500 to 250, which is before pictures 3 and 4 at 300 and 400, while
        // picture 6 is back at 600. Copying these times unchanged would break the rising order
        // checked below.
        const Bytes back = rebuilt(
            m_bytes, [](int picture, std::uint32_t t) { return picture == 5 ? t - 250 : t; });
        const QString b = place(back);
        QCOMPARE(video::convertToMp4(b, video::mp4PathFor(b)).status, ConvertStatus::Converted);
        const Mp4 mb = openMp4(video::mp4PathFor(b));
        QCOMPARE(mb.frames.size(), 20);
        for (int i = 1; i < mb.videoPtsMs.size(); ++i)
            QVERIFY(mb.videoPtsMs[i] > mb.videoPtsMs[i - 1]);
    }

    // "HXVT" files hold H.265 in the same layout: converted and shown the same way.
    void h265()
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("no ffmpeg to make an H.265 stream");
        const QString raw = m_dir.filePath("clip.hevc");
        // One second at 10 pictures a second gives the 10 pictures expected below. Without
        // B-frames the stream order is also the display order, so the loop can number pictures as
        // they come and give them rising times.
        const int rc = QProcess::execute("ffmpeg", {"-hide_banner",
                                                    "-loglevel",
                                                    "error",
                                                    "-nostdin",
                                                    "-y",
                                                    "-f",
                                                    "lavfi",
                                                    "-i",
                                                    "testsrc2=size=320x180:rate=10",
                                                    "-t",
                                                    "1",
                                                    "-pix_fmt",
                                                    "yuv420p",
                                                    "-c:v",
                                                    "libx265",
                                                    "-x265-params",
                                                    "keyint=5:bframes=0:log-level=error",
                                                    "-f",
                                                    "hevc",
                                                    raw});
        if (rc != 0)
            QSKIP("ffmpeg cannot encode H.265 here");
        const Bytes stream = readBytes(raw);
        // NAL units by start code; a picture starts at a parameter set or SEI after a slice, or
        // at a slice whose first_slice_segment_in_pic_flag is set.
        hxvs::Writer w(320, 180, hxvs::Codec::H265);
        // State of the picture being collected: its number, whether a slice of it was already
        // seen, and whether it is a key frame. Both flags start over with each new picture.
        int picture = -1;
        bool sliceSeen = false;
        bool key = false;
        std::vector<std::pair<std::size_t, std::size_t>> units;
        // Collects the position just after each three-byte start code. The bound on i leaves at
        // least one byte behind the start code, so the header byte read below exists.
        for (std::size_t i = 0; i + 3 < stream.size(); ++i)
            if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1)
                units.push_back({i + 3, 0});
        for (std::size_t k = 0; k < units.size(); ++k) {
            // A unit ends where the next start code begins, three bytes before the next unit, or
            // at the end of the stream for the last one. Zero bytes before that point are dropped:
            // they belong to a four-byte start code or to padding, as a NAL unit does not end in
            // zero.
            std::size_t end = k + 1 < units.size() ? units[k + 1].first - 3 : stream.size();
            while (end > units[k].first && stream[end - 1] == 0)
                --end;
            const std::size_t at = units[k].first;
            // The H.265 unit type sits in bits 1 to 6 of the first header byte: 0x40 shifted right
            // by one is 32, a parameter set. Types below 32 are slices.
            const int type = (stream[at] >> 1) & 0x3f;
            const bool slice = type < 32;
            if (type == 35)
                continue; // access unit delimiter
            // The H.265 unit header is two bytes long, so the flag is the top bit of the third
            // byte.
            const bool firstSlice = slice && (stream[at + 2] & 0x80);
            // The first unit opens picture 0 whatever its type. Parameter sets followed by their
            // slice stay in that one picture, as sliceSeen is still false; the next first slice or
            // non-slice unit then opens picture 1.
            if (picture < 0 || (sliceSeen && (!slice || firstSlice))) {
                ++picture;
                sliceSeen = false;
                key = false;
            }
            // Types 16 to 23 are the random access pictures of H.265, where decoding can start.
            key = key || (type >= 16 && type <= 23);
            sliceSeen = sliceSeen || slice;
            // Start codes were cut off above, so each unit gets a uniform four-byte one again.
            Bytes nal{0, 0, 0, 1};
            nal.insert(nal.end(), stream.begin() + std::ptrdiff_t(at),
                       stream.begin() + std::ptrdiff_t(end));
            // Units ahead of the slice are written as key too, since key is still false when the
            // parameter sets of a key frame pass by. The clock starts at 7000, so picture 9 is
            // stored as 7900 and must come out as 900: the converter has to subtract the first
            // time.
            w.video(std::uint32_t(7000 + picture * 100), key || !slice, nal);
        }
        const QString src = place(w.take());
        const video::ConvertResult r = video::convertToMp4(src, video::mp4PathFor(src));
        QCOMPARE(r.status, ConvertStatus::Converted);
        QCOMPARE(r.frames, 10);
        const Mp4 m = openMp4(video::mp4PathFor(src));
        QCOMPARE(m.videoCodec, AV_CODEC_ID_HEVC);
        QCOMPARE(m.frames.size(), 10);
        QCOMPARE(m.videoPtsMs.value(9), 900);
        QCOMPARE(video::firstFrame(src).size(), QSize(320, 180));
    }

    // A file cut by a power loss, or damaged on the card, gives its complete frames.
    void cutFile_data()
    {
        QTest::addColumn<Bytes>("bytes");
        const hxvs::File f = hxvs::read(m_bytes);
        const std::vector<hxvs::Picture> pics = hxvs::pictures(f, m_bytes);
        // Inside the slice of picture 13.
        const hxvs::Block &slice = f.blocks[pics[13].blocks.back()];
        // Ten bytes of the slice remain, so its block header promises more data than the file
        // holds. At most pictures 0 to 12 can be whole.
        QTest::newRow("cut inside a slice")
            << Bytes(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(slice.dataOffset + 10));
        // The file ends right after the last block, whose header takes 16 bytes before its data.
        // No block is damaged here, yet the missing rest must still be reported as a loss.
        QTest::newRow("cut before the index")
            << Bytes(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(f.blocks.back().offset + 16 +
                                                                       f.blocks.back().dataSize));
    }

    void cutFile()
    {
        QFETCH(Bytes, bytes);
        const hxvs::File f = hxvs::read(bytes);
        const int complete = int(hxvs::pictures(f, bytes).size());
        const QString src = place(bytes);
        const video::ConvertResult r = video::convertToMp4(src, video::mp4PathFor(src));
        // Bytes were lost: the good part is kept, and the result says it is not whole.
        QCOMPARE(r.status, ConvertStatus::Partial);
        QCOMPARE(r.frames, complete);
        QVERIFY(r.cut);
        QVERIFY(r.lostBytes > 0);
        const Mp4 m = openMp4(video::mp4PathFor(src));
        const QList<Frame> camera = decodeCameraFile(m_bytes);
        QCOMPARE(m.frames.size(), complete);
        for (int i = 0; i < complete; ++i)
            QCOMPARE(m.frames[i].hash, camera[i].hash);
        QVERIFY2(r.reason.contains(QStringLiteral("%1 vollständige Bilder").arg(complete)),
                 qPrintable(r.reason));
        QVERIFY2(r.reason.contains(QStringLiteral("ab Position %1").arg(r.firstLostAt)),
                 qPrintable(r.reason));
        QCOMPARE(ffmpegErrors(video::mp4PathFor(src)), QString());
    }
#endif

    // Nothing to convert: no file is written, the reason says why.
    void refused_data()
    {
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a JPEG") << Bytes{0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F'}
                                << "kein Kameravideo";
        QTest::newRow("empty file") << Bytes{} << "kein Kameravideo";
        QTest::newRow("header only")
            << Bytes(m_bytes.begin(), m_bytes.begin() + 16) << "kein vollständiges Bild";
        const hxvs::File f = hxvs::read(m_bytes);
        const std::vector<hxvs::Picture> pics = hxvs::pictures(f, m_bytes);
        const hxvs::Block &firstSlice = f.blocks[pics[0].blocks.back()];
        QTest::newRow("cut inside the first slice")
            << Bytes(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(firstSlice.dataOffset + 100))
            << "kein vollständiges Bild";
        const Bytes tooManySlices = hostileFile(m_bytes, 5000, 0);
        QTest::newRow("its only picture of 5,000 slices")
            << tooManySlices
            << QStringLiteral("kein vollständiges Bild; %1 Bytes ab Position 16 beschädigt, "
                              "übersprungen")
                   .arg(tooManySlices.size() - 16);
        QTest::newRow("longer than a day")
            << hostileFile(m_bytes, 0, 8700, false, 10000) << "länger als 24 Stunden";
        QTest::newRow("more pictures than a camera writes into a file")
            << hostileFile(m_bytes, 0, hxvs::kMaxPictures)
            << QStringLiteral("mehr als %1 Bilder in einer Datei").arg(hxvs::kMaxPictures);
    }

    void refused()
    {
        QFETCH(Bytes, bytes);
        QFETCH(QString, reason);
        const QString src = place(bytes);
        const video::ConvertResult r = video::convertToMp4(src, video::mp4PathFor(src));
        QCOMPARE(r.status, ConvertStatus::Failed);
        QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
        // Hidden files are listed too, because the converter's temporary files start with a dot
        // and would otherwise go unnoticed.
        QCOMPARE(QDir(QFileInfo(src).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(src).fileName()});
    }

    void existingTargetKept()
    {
        const QString src = place(m_bytes);
        const QString dst = video::mp4PathFor(src);
        // The marker bytes are no video, so the later comparison shows whether the existing file
        // was replaced or written to.
        QVERIFY(writeBytes(dst, Bytes{'k', 'e', 'e', 'p'}));
        const video::ConvertResult r = video::convertToMp4(src, dst);
        QCOMPARE(r.status, ConvertStatus::Exists);
        QCOMPARE(readBytes(dst), (Bytes{'k', 'e', 'e', 'p'}));
        QCOMPARE(video::describe(src, dst, r), "skipped, exists: " + QDir::toNativeSeparators(dst));
    }

    void cancelled()
    {
        const QString src = place(m_bytes);
        // The flag is already set when the conversion starts, so the result does not depend on how
        // fast the machine is.
        std::atomic<bool> cancel{true};
        const video::ConvertResult r = video::convertToMp4(src, video::mp4PathFor(src), &cancel);
        QCOMPARE(r.status, ConvertStatus::Failed);
        QCOMPARE(r.reason, QStringLiteral("abgebrochen"));
        QCOMPARE(QDir(QFileInfo(src).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Several files at once: each reported once, in the order given, one report at a time; the
    // same file twice converts once; the .mp4s are those of one conversion at a time.
    void severalAtOnce()
    {
        Bytes longer = m_bytes; // first and largest, so that it ends last
        // Six more copies of the whole clip are appended, headers included, so the file is seven
        // times as long. The converter is expected to take it as undamaged.
        for (int i = 0; i < 6; ++i)
            longer.insert(longer.end(), m_bytes.begin(), m_bytes.end());
        const QString first = place(longer);
        QStringList files{first};
        for (int i = 0; i < 6; ++i)
            files << place(m_bytes);
        // The list now has nine entries: 0 is the long file, 1 to 6 are plain clips, 7 repeats
        // entry 2, and 8 is a two-byte file that is no video.
        files << files[2] << place(Bytes{'n', 'o'});
        std::vector<qsizetype> order;
        std::vector<ConvertStatus> statuses;
        std::atomic<int> inside{0};
        bool overlapped = false;
        video::convertEach(files, 4, nullptr,
                           [&](qsizetype i, const QString &target, const video::ConvertResult &r) {
                               // fetch_add returns the value before the increment, so anything but
                               // 0 means another report is still inside the callback. The two
                               // vectors have no lock of their own and rely on reports not
                               // overlapping.
                               overlapped = overlapped || inside.fetch_add(1) != 0;
                               QCOMPARE(target, video::mp4PathFor(files[i]));
                               order.push_back(i);
                               statuses.push_back(r.status);
                               inside.fetch_sub(1);
                           });
        QVERIFY(!overlapped);
        std::vector<qsizetype> expected(std::size_t(files.size()));
        std::iota(expected.begin(), expected.end(), 0);
        // The long file comes first and takes longest, so results of files that finish sooner have
        // to wait until it is reported.
        QCOMPARE(order, expected);
        QCOMPARE(statuses[0], ConvertStatus::Converted);
        QCOMPARE(statuses[2], ConvertStatus::Converted);
        // Entries 2 and 7 share one target. The earlier entry must get the conversion and the
        // repeat must find the file there, whatever the threads do.
        QCOMPARE(statuses[7], ConvertStatus::Exists);
        QCOMPARE(statuses[8], ConvertStatus::Failed);
        // One long and one short file are converted again on their own and compared byte by byte,
        // so the output must depend on the input alone and not on what runs beside it.
        for (const QString &src : {first, files[1]}) {
            const QString alone = place(readBytes(src));
            QCOMPARE(video::convertToMp4(alone, video::mp4PathFor(alone)).status,
                     ConvertStatus::Converted);
            QCOMPARE(readBytes(video::mp4PathFor(src)), readBytes(video::mp4PathFor(alone)));
        }

        // Cancelled before the start: nothing is converted or reported, nothing is left.
        const QString untouched = place(m_bytes);
        std::atomic<bool> cancel{true};
        int reports = 0;
        video::convertEach(
            {untouched, untouched}, 2, &cancel,
            [&](qsizetype, const QString &, const video::ConvertResult &) { ++reports; });
        QCOMPARE(reports, 0);
        QCOMPARE(QDir(QFileInfo(untouched).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Without a display: one line per file, exit code 0 only when every file was converted.
    void commandLine()
    {
        const QString good = place(m_bytes);
        const QString other = place(m_bytes);
        const QString bad = place(Bytes{'n', 'o'});
        QVERIFY(writeBytes(video::mp4PathFor(other), Bytes{'x'}));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const auto run = [&](const QStringList &args, QString *out) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(CAMVIEWER_EXE), args);
            if (!p.waitForFinished(60000))
                return -1;
            *out = QString::fromLocal8Bit(p.readAllStandardOutput());
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        QString out;
        QCOMPARE(run({"--convert", good, other, bad}, &out), 1);
        const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], "converted: " + good + " -> " + video::mp4PathFor(good));
        QCOMPARE(lines[1], "skipped, exists: " + video::mp4PathFor(other));
        QVERIFY2(lines[2].startsWith("failed: " + bad + ": kein Kameravideo"),
                 qPrintable(lines[2]));

        const QString again = place(m_bytes);
        QCOMPARE(run({"--convert", again}, &out), 0);
        QVERIFY(QFileInfo::exists(video::mp4PathFor(again)));

        // A file whose tail was damaged: the good part is kept, the exit code says it is not
        // whole.
        Bytes tail = m_bytes;
        const hxvs::Block last = hxvs::read(m_bytes).blocks.back();
        std::fill_n(tail.begin() + std::ptrdiff_t(last.dataOffset + last.dataSize), 8, 0xee);
        const QString damaged = place(tail);
        QCOMPARE(run({"--convert", damaged}, &out), 1);
        QVERIFY2(out.startsWith("converted with losses: " + damaged) &&
                     out.contains(" Bytes ab Position ") &&
                     out.contains("beschädigt, übersprungen"),
                 qPrintable(out));
        QVERIFY(QFileInfo::exists(video::mp4PathFor(damaged)));

        QCOMPARE(run({"--help"}, &out), 0);
        QVERIFY2(out.contains("--convert DATEI..."), qPrintable(out));
        QCOMPARE(run({"--convert"}, &out), 3); // a wrong call, as in the other modes
    }

#ifdef CAMVIEWER_VIDEO
    // Files as cameras write them: one or four slices per picture, and a clock that runs
    // steady, stalls, steps back or wraps. Every picture comes over as the camera coded it, the
    // video lasts as long as its pictures, and the sound ends with them.
    void cameraClocks_data()
    {
        QTest::addColumn<int>("slices");
        QTest::addColumn<camsim::ClockFault>("clock");
        for (int slices : {1, 4}) {
            const QString s = QStringLiteral("%1 slice(s), ").arg(slices);
            QTest::newRow(qPrintable(s + "steady")) << slices << camsim::ClockFault::Steady;
            QTest::newRow(qPrintable(s + "stalls")) << slices << camsim::ClockFault::Stalls;
            QTest::newRow(qPrintable(s + "steps back")) << slices << camsim::ClockFault::StepsBack;
            QTest::newRow(qPrintable(s + "wraps")) << slices << camsim::ClockFault::Wraps;
        }
    }

    void cameraClocks()
    {
        QFETCH(int, slices);
        QFETCH(camsim::ClockFault, clock);
        constexpr int kFrames = 100; // 4 s at 25 a second
        const QByteArray stream = encodedStream(kFrames, slices);
        if (stream.isEmpty())
            QSKIP("ffmpeg with libx264 is needed to make the stream");
        const QList<camsim::AccessUnit> units = camsim::splitAnnexB(stream);
        QCOMPARE(units.size(), kFrames);
        QCOMPARE(units[1].nals.size(), slices);
        const QByteArray packed = camsim::packCameraVideo(units, 320, 180, 25, 0, clock);
        const QString src = place(Bytes(packed.begin(), packed.end()));
        const video::ConvertResult r = video::convertToMp4(src, video::mp4PathFor(src));
        QCOMPARE(r.status, ConvertStatus::Converted);
        QCOMPARE(r.frames, kFrames);
        const bool faulty = clock != camsim::ClockFault::Steady;
        QCOMPARE(r.clockMended, faulty);
        QCOMPARE(r.reason.contains(QStringLiteral("Uhr der Kamera korrigiert")), faulty);

        const Mp4 m = openMp4(video::mp4PathFor(src));
        const QList<Frame> camera = decodeUnits(units);
        QCOMPARE(camera.size(), kFrames);
        QCOMPARE(m.frames.size(), kFrames);
        for (int i = 0; i < kFrames; ++i)
            QVERIFY2(m.frames[i].hash == camera[i].hash, qPrintable(QString::number(i)));
        for (int i = 1; i < m.videoPtsMs.size(); ++i)
            QVERIFY(m.videoPtsMs[i] > m.videoPtsMs[i - 1]);
        const double videoSeconds = (m.videoPtsMs.last() + 40) / 1000.0;
        QVERIFY2(std::abs(videoSeconds - kFrames / 25.0) <= 0.1 * kFrames / 25.0,
                 qPrintable(QString::number(videoSeconds)));
        QVERIFY2(std::abs(m.audioSeconds - videoSeconds) <= 0.1,
                 qPrintable(QStringLiteral("%1 %2").arg(m.audioSeconds).arg(videoSeconds)));
        QCOMPARE(m.width, 320);
        QCOMPARE(m.height, 180);
        QCOMPARE(ffmpegErrors(video::mp4PathFor(src)), QString());
    }

    // The picture size comes from the stream's SPS; the file header is not trusted over it.
    void sizeFromTheStream_data()
    {
        QTest::addColumn<quint32>("width");
        QTest::addColumn<quint32>("height");
        QTest::newRow("0 x 0") << 0u << 0u;
        QTest::newRow("65535 x 65535") << 65535u << 65535u;
    }

    void sizeFromTheStream()
    {
        QFETCH(quint32, width);
        QFETCH(quint32, height);
        Bytes b = m_bytes;
        // Width and height are stored in the file header as little-endian 32-bit numbers at
        // offsets 4 and 8: 65535 becomes ff ff 00 00.
        for (int i = 0; i < 4; ++i) {
            b[4 + i] = std::uint8_t(width >> (8 * i));
            b[8 + i] = std::uint8_t(height >> (8 * i));
        }
        const QString src = place(b);
        QCOMPARE(video::convertToMp4(src, video::mp4PathFor(src)).status, ConvertStatus::Converted);
        const Mp4 m = openMp4(video::mp4PathFor(src));
        // The reference size comes from the clip with its header intact, so both false sizes must
        // lead to the same picture size as the true one.
        const QImage first = video::firstFrame(m_camera);
        QCOMPARE(QSize(m.width, m.height), first.size());
    }

    // A picture that cannot be whole is left out and said as damage: the last one of a cut
    // file of four slices a picture, one that lost a slice in the middle, and a first picture
    // of 200,000 slices (the pictures that need it go with it). Every .mp4 written decodes
    // without a single error.
    void damagedPicturesLeftOut_data()
    {
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<int>("frames");
        QTest::addColumn<qint64>("damageAt");
        constexpr int kFrames = 50; // key pictures at 0 and 25
        const QByteArray stream = encodedStream(kFrames, 4);
        if (stream.isEmpty())
            QSKIP("ffmpeg with libx264 is needed to make the stream");
        const QByteArray packed =
            camsim::packCameraVideo(camsim::splitAnnexB(stream), 320, 180, 25, 0);
        const Bytes clip(packed.begin(), packed.end());
        const hxvs::File f = hxvs::read(clip);
        const std::vector<hxvs::Picture> pics = hxvs::pictures(f, clip);
        QCOMPARE(int(pics.size()), kFrames);
        const auto slice = [&](std::size_t picture, std::size_t k) -> const hxvs::Block & {
            const std::vector<std::size_t> &b = pics[picture].blocks;
            return f.blocks[b[b.size() - 4 + k]];
        };
        const std::size_t lastStart = f.blocks[pics.back().blocks.front()].offset;
        QTest::newRow("cut between slices of the last picture")
            << Bytes(clip.begin(), clip.begin() + std::ptrdiff_t(slice(kFrames - 1, 2).offset))
            << kFrames - 1 << qint64(lastStart);
        QTest::newRow("cut inside a slice of the last picture")
            << Bytes(clip.begin(), clip.begin() + std::ptrdiff_t(slice(kFrames - 1, 2).offset + 30))
            << kFrames - 1 << qint64(lastStart);
        Bytes middle = clip;
        std::fill_n(middle.begin() + std::ptrdiff_t(slice(30, 1).offset), 8, 0xee);
        QTest::newRow("a slice damaged in the middle")
            << middle << kFrames - 1 << qint64(f.blocks[pics[30].blocks.front()].offset);
        QTest::newRow("first picture of 200,000 slices")
            << hostileFile(clip, 200000, 0, true) << kFrames - 25 << qint64(16);
    }

    void damagedPicturesLeftOut()
    {
        QFETCH(Bytes, bytes);
        QFETCH(int, frames);
        QFETCH(qint64, damageAt);
        const QString src = place(bytes);
        const video::ConvertResult r = video::convertToMp4(src, video::mp4PathFor(src));
        QCOMPARE(r.status, ConvertStatus::Partial);
        QCOMPARE(r.frames, frames);
        QCOMPARE(r.firstLostAt, damageAt);
        QVERIFY2(r.reason.contains(QStringLiteral("Bytes ab Position %1").arg(damageAt)) &&
                     r.reason.contains(QStringLiteral("beschädigt, übersprungen")),
                 qPrintable(r.reason));
        QCOMPARE(openMp4(video::mp4PathFor(src)).frames.size(), frames);
        QCOMPARE(ffmpegErrors(video::mp4PathFor(src)), QString());
    }

    // Sound whose clock leaps on after the last picture adds no hours of silence: the sound
    // ends with the pictures.
    void soundEndsWithThePictures()
    {
        const hxvs::File f = hxvs::read(m_bytes);
        hxvs::Writer w(f.width, f.height);
        std::uint32_t last = 0;
        for (const hxvs::Block &b : f.blocks) {
            const std::span<const std::uint8_t> d(m_bytes.data() + b.dataOffset, b.dataSize);
            b.kind == hxvs::BlockKind::Video ? w.video(b.timeMs, b.key(), d) : w.audio(b.timeMs, d);
            last = std::max(last, b.timeMs);
        }
        const Bytes samples(160, 0xd5);
        for (std::uint32_t i = 1; i <= 1000; ++i)
            w.audio(last + i * 2000, samples);
        const QString src = place(w.take());
        QCOMPARE(video::convertToMp4(src, video::mp4PathFor(src)).status, ConvertStatus::Converted);
        const Mp4 m = openMp4(video::mp4PathFor(src));
        QCOMPARE(m.frames.size(), 20);
        QVERIFY2(m.audioSeconds > 1.5 && m.audioSeconds < 3.5,
                 qPrintable(QString::number(m.audioSeconds)));
    }

    // A damaged stretch inside the file is skipped and said; what follows it is kept.
    void damageInsideSkipped()
    {
        const hxvs::File f = hxvs::read(m_bytes);
        const std::vector<hxvs::Picture> pics = hxvs::pictures(f, m_bytes);
        Bytes b = m_bytes;
        const std::size_t at = f.blocks[pics[7].blocks.front()].offset;
        std::fill_n(b.begin() + std::ptrdiff_t(at), 8, 0xee);
        const QString src = place(b);
        const video::ConvertResult r = video::convertToMp4(src, video::mp4PathFor(src));
        QCOMPARE(r.status, ConvertStatus::Partial);
        QCOMPARE(r.firstLostAt, qint64(at));
        QVERIFY2(
            r.reason.contains(QStringLiteral("%1 Bytes ab Position %2 beschädigt, übersprungen")
                                  .arg(r.lostBytes)
                                  .arg(at)),
            qPrintable(r.reason));
        // Only the pictures up to the next key frame are lost, the rest of the file is there.
        QVERIFY2(r.frames > int(pics.size()) / 2 && r.frames < int(pics.size()),
                 qPrintable(QString::number(r.frames)));
        QCOMPARE(ffmpegErrors(video::mp4PathFor(src)), QString());
    }
#endif

#ifndef _WIN32
    // The finished file never goes through a symlink, not even a dangling one, and gets the
    // mode the umask gives.
    void symlinkTargetRefused()
    {
        const QString src = place(m_bytes);
        const QString dst = video::mp4PathFor(src);
        const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere.mp4"));
        QVERIFY(QFile::link(elsewhere, dst));
        const video::ConvertResult r = video::convertToMp4(src, dst);
        QCOMPARE(r.status, ConvertStatus::Exists);
        QVERIFY(!QFileInfo::exists(elsewhere));
        QVERIFY(QFileInfo(dst).isSymLink());
        QCOMPARE(QDir(QFileInfo(src).path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{QFileInfo(src).fileName(), QFileInfo(dst).fileName()}));
    }

    void modeFromUmask_data()
    {
        QTest::addColumn<int>("mask");
        // The masks are octal. A new file asks for 0666, so 022 must give 0644 and 077 must give
        // 0600.
        QTest::newRow("022") << 022;
        QTest::newRow("077") << 077;
    }

    void modeFromUmask()
    {
        QFETCH(int, mask);
        const QString src = place(m_bytes);
        // The umask applies to the whole process. It is put back before the first check, because a
        // failing check leaves the function at once and the later tests would run with the wrong
        // mask.
        const mode_t old = ::umask(mode_t(mask));
        const video::ConvertResult r = video::convertToMp4(src, video::mp4PathFor(src));
        ::umask(old);
        QCOMPARE(r.status, ConvertStatus::Converted);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(video::mp4PathFor(src)).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0666 & ~mask);
    }

    // A FIFO (or any file that is not a regular one) is refused at once with a reason.
    void fifoRefused()
    {
        const QString dir = m_dir.filePath(QStringLiteral("fifo"));
        QDir().mkpath(dir);
        const QString fifo = dir + QStringLiteral("/P261217_090000_090030.264");
        // Opening a FIFO for reading normally blocks until a writer appears, and none does here.
        // The kind of file must be found out without such an open, or the test would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const video::ConvertResult r = video::convertToMp4(fifo, video::mp4PathFor(fifo));
        QCOMPARE(r.status, ConvertStatus::Failed);
        QCOMPARE(r.reason, QStringLiteral("keine gewöhnliche Datei"));
        QVERIFY(video::firstFrame(fifo).isNull());
    }

    // A large file of tiny blocks converts within a bounded memory: nothing is kept per block,
    // and the pages of the mapped file that were read leave the process again.
    void memoryBounded()
    {
#if defined(UNDER_ADDRESS_SANITIZER)
        QSKIP("AddressSanitizer keeps freed memory in quarantine: no figure to compare");
#endif
        const QString dir = m_dir.filePath(QStringLiteral("memory"));
        QDir().mkpath(dir);
        const QString small = dir + QStringLiteral("/small.264");
        QVERIFY(writeBytes(small, m_bytes));
        const QString big = dir + QStringLiteral("/big.264");
        {
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The clip's first picture, then pictures of 1,000 slices of a few bytes each.
            const hxvs::File parsed = hxvs::read(m_bytes);
            hxvs::Writer w(320, 180);
            const std::vector<hxvs::Picture> pics = hxvs::pictures(parsed, m_bytes);
            for (std::size_t i : pics.front().blocks) {
                const hxvs::Block &b = parsed.blocks[i];
                w.video(0, true, {m_bytes.data() + b.dataOffset, b.dataSize});
            }
            const std::vector<std::uint8_t> head = w.take();
            f.write(reinterpret_cast<const char *>(head.data()), qint64(head.size()));
            QByteArray chunk;
            const auto u32 = [&chunk](std::uint32_t v) {
                for (int i = 0; i < 4; ++i)
                    chunk.append(char(v >> (8 * i)));
            };
            constexpr qint64 kBytes = 256 * 1024 * 1024;
            for (std::uint32_t picture = 1; f.size() < kBytes; ++picture) {
                for (int slice = 0; slice < 1000; ++slice) {
                    chunk.append("HXVF", 4);
                    u32(7);
                    u32(picture * 40);
                    u32(0);
                    chunk.append(slice ? QByteArray("\0\0\0\1\x41\x20\x02", 7)
                                       : QByteArray("\0\0\0\1\x41\x9a\x02", 7));
                }
                if (chunk.size() > 8 * 1024 * 1024) {
                    QCOMPARE(f.write(chunk), chunk.size());
                    chunk.clear();
                }
            }
            QCOMPARE(f.write(chunk), chunk.size());
        }
        // Peak memory of `camviewer --convert FILE` in KB.
        const auto peakKb = [](const QString &file) -> long {
            const QByteArray exe = CAMVIEWER_EXE;
            const QByteArray path = QFile::encodeName(file);
            char *argv[] = {const_cast<char *>(exe.constData()), const_cast<char *>("--convert"),
                            const_cast<char *>(path.constData()), nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            const int spawned =
                posix_spawn(&pid, exe.constData(), &actions, nullptr, argv, environ);
            posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0)
                return -1;
            int status = 0;
            struct rusage usage;
            if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0)
                return -1;
            return usage.ru_maxrss;
        };
        const long base = peakKb(small);
        const long large = peakKb(big);
        QFile::remove(big);
        QFile::remove(video::mp4PathFor(big));
        QVERIFY(base > 0);
        QVERIFY(large > 0);
        QVERIFY2(large - base < 64 * 1024,
                 qPrintable(QStringLiteral("%1 KB above %2 KB").arg(large - base).arg(base)));
    }

    // Files shaped as a hostile camera delivers them end with a status of their own in a
    // bounded memory: a file of more pictures than a camera writes is refused before the .mp4
    // writer's table of them grows (it took 190 MB at 3,000,000 pictures, 850 MB at 13.7
    // million), and the first frame of a picture of 200,000 tiny slices (900 MB in the
    // decoder) is no frame. A file of 2,000,000 pictures converts, its figure is printed.
    void memoryOfHostileFiles_data()
    {
        QTest::addColumn<bool>("convert"); // else the first frame
        QTest::addColumn<int>("slices");
        QTest::addColumn<int>("pictures");
        QTest::addColumn<int>("result");  // ConvertStatus, or whether there is a frame
        QTest::addColumn<int>("boundMb"); // 0: only printed
        QTest::newRow("conversion, 2,000,000 pictures")
            << true << 0 << 2000000 << int(ConvertStatus::Converted) << 0;
        QTest::newRow("conversion, 3,000,000 pictures")
            << true << 0 << 3000000 << int(ConvertStatus::Failed) << 100;
        QTest::newRow("first frame, 200,000 slices") << false << 200000 << 0 << 0 << 300;
    }

    void memoryOfHostileFiles()
    {
#if defined(UNDER_ADDRESS_SANITIZER)
        QSKIP("AddressSanitizer keeps freed memory in quarantine: no figure to compare");
#endif
        QFETCH(bool, convert);
        QFETCH(int, slices);
        QFETCH(int, pictures);
        QFETCH(int, result);
        QFETCH(int, boundMb);
        const QString src = place(hostileFile(m_bytes, std::size_t(slices), std::size_t(pictures)));
        const auto [got, grownKb] = inChild([&] {
            if (convert)
                return int(video::convertToMp4(src, video::mp4PathFor(src)).status);
            return int(!video::firstFrame(src, QSize(160, 120)).isNull());
        });
        QFile::remove(src);
        QFile::remove(video::mp4PathFor(src));
        QCOMPARE(got, result);
        qInfo("%s: %ld KB more", QTest::currentDataTag(), grownKb);
        QVERIFY(grownKb >= 0);
        if (boundMb)
            QVERIFY2(grownKb < boundMb * 1024L, qPrintable(QString::number(grownKb)));
    }

    // SIGINT, SIGTERM or SIGHUP during --convert cancel it: the file under way is told as
    // cancelled and leaves nothing behind, the program ends on its own with exit code 1.
    void signalCancelsConversion_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void signalCancelsConversion()
    {
        QFETCH(int, sig);
        // A file large enough that the conversion is still running when the signal comes.
        const hxvs::File f = hxvs::read(m_bytes);
        hxvs::Writer w(f.width, f.height);
        for (std::uint32_t pass = 0; pass < 400; ++pass) {
            for (const hxvs::Block &b : f.blocks) {
                const std::span<const std::uint8_t> d(m_bytes.data() + b.dataOffset, b.dataSize);
                if (b.kind == hxvs::BlockKind::Video)
                    w.video(b.timeMs + pass * 2000, b.key(), d);
                else
                    w.audio(b.timeMs + pass * 2000, d);
            }
        }
        const QString src = place(w.take());
        const QString dir = QFileInfo(src).path();
        QProcess p;
        // The file under way gets a hidden name to wait for (else it has none at all).
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CAMVIEWER_NO_TMPFILE"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CAMVIEWER_EXE), {"--convert", src});
        QVERIFY(p.waitForStarted());
        QElapsedTimer t;
        t.start();
        const QStringList hidden{"." + QFileInfo(video::mp4PathFor(src)).fileName() + ".*"};
        while (QDir(dir).entryList(hidden, QDir::Files | QDir::Hidden).isEmpty() &&
               t.elapsed() < 20000 && p.state() == QProcess::Running)
            QTest::qWait(5);
        QVERIFY2(p.state() == QProcess::Running, "the conversion ended before the signal");
        ::kill(pid_t(p.processId()), sig);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
                 "failed: " + src + ": abgebrochen");
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(src).fileName()});
    }
#endif
};

// The test runs on a QCoreApplication, so it needs no display either.
QTEST_GUILESS_MAIN(TestVideoConvert)
#include "tst_video_convert.moc"
