// The camera video container reader: whole files, files cut at every byte, damaged files.
#include "video/container/hxvs.h"
#include "videofixture.h"

#include <QTest>

#include <random>

using hxvs::Block;
using hxvs::BlockKind;
using hxvs::State;
using Bytes = std::vector<std::uint8_t>;

Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(hxvs::State)

namespace
{

Bytes nal(std::initializer_list<std::uint8_t> body)
{
    Bytes b{0, 0, 0, 1};
    b.insert(b.end(), body);
    return b;
}

struct Sample {
    Bytes bytes;
    std::vector<std::size_t> ends; // where each block ends, in file order
    std::size_t indexAt = 0;
};

// Two key frames (SPS, PPS, IDR slice each) with a P slice and audio between them.
Sample sample(std::size_t table = 0)
{
    hxvs::Writer w(320, 180);
    Sample s;
    auto note = [&] { s.ends.push_back(w.bytes().size()); };
    const std::size_t first = w.video(1000, true, nal({0x67, 0x42, 0x00, 0x1e}));
    note();
    w.video(1000, true, nal({0x68, 0xce, 0x3c, 0x80}));
    note();
    w.video(1000, true, nal({0x65, 0x88, 0x84, 0x00, 0x33}));
    note();
    w.audio(1010, Bytes(160, 0xd5));
    note();
    w.video(1100, false, nal({0x41, 0x9a, 0x02}));
    note();
    const std::size_t second = w.video(1200, true, nal({0x67, 0x42, 0x00, 0x1e}));
    note();
    w.video(1200, true, nal({0x65, 0x88, 0x84}));
    note();
    s.indexAt = w.bytes().size();
    w.finish(300, {{std::uint32_t(first), 0}, {std::uint32_t(second), 200}}, table);
    s.bytes = w.take();
    return s;
}

Bytes text(const char *s)
{
    return Bytes(s, s + std::strlen(s));
}

void put32(Bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

// Every block lies inside the good bytes, which lie inside the file.
void checkBounds(const hxvs::File &f, std::size_t size)
{
    QVERIFY(f.goodBytes <= size);
    for (const Block &b : f.blocks) {
        QVERIFY(b.dataOffset >= b.offset + hxvs::kBlockHeaderBytes);
        QVERIFY(b.dataOffset + b.dataSize <= f.goodBytes);
    }
}

// Pictures of four slices each, as cameras cut them (first_mb_in_slice 0, 3, 6 and 9), with
// the offsets of their slice blocks.
struct Slices {
    hxvs::Writer w{320, 180};
    std::vector<std::vector<std::size_t>> pictures; // slice block offsets per picture
    std::uint32_t time = 0;

    // `slices` of the four; `extra` more slices that continue the picture (first_mb 3).
    void picture(bool key, int slices = 4, std::size_t extra = 0)
    {
        static constexpr std::uint8_t kStart[] = {0x88, 0x20, 0x38, 0x14}; // ue 0, 3, 6, 9
        const std::uint8_t type = key ? 0x65 : 0x41;
        if (key) {
            w.video(time, true, nal({0x67, 0x42, 0x00, 0x1e}));
            w.video(time, true, nal({0x68, 0xce, 0x3c, 0x80}));
        }
        pictures.emplace_back();
        for (int s = 0; s < slices; ++s)
            pictures.back().push_back(w.video(time, key, nal({type, kStart[s], 0x84})));
        const Bytes more{0, 0, 1, type, 0x20, 0x84};
        for (std::size_t i = 0; i < extra; ++i)
            w.video(time, key, more);
        time += 40;
    }
};

// The 16-byte block header at `at` made unreadable.
Bytes withDamageAt(Bytes b, std::size_t at)
{
    std::fill_n(b.begin() + std::ptrdiff_t(at), 8, 0xee);
    return b;
}

} // namespace

class TestVideoReader final : public QObject
{
    Q_OBJECT

  private slots:
    void wholeFile()
    {
        const Sample s = sample();
        const hxvs::File f = hxvs::read(s.bytes);
        QCOMPARE(f.state, State::Complete);
        QVERIFY(f.problem.empty());
        QCOMPARE(f.codec, hxvs::Codec::H264);
        QCOMPARE(f.width, 320u);
        QCOMPARE(f.height, 180u);
        QCOMPARE(f.blocks.size(), std::size_t(7));
        QCOMPARE(f.goodBytes, s.bytes.size());
        QVERIFY(f.hasIndex);
        QCOMPARE(f.durationMs, 300u);
        QCOMPARE(f.index.size(), std::size_t(2));
        QCOMPARE(f.index[1].timeMs, 200u);
        QCOMPARE(f.index[1].offset, std::uint32_t(f.blocks[5].offset));

        const Block &sps = f.blocks[0];
        QCOMPARE(sps.kind, BlockKind::Video);
        QVERIFY(sps.key());
        QCOMPARE(sps.timeMs, 1000u);
        QCOMPARE(hxvs::h264NalType({s.bytes.data() + sps.dataOffset, sps.dataSize}), 7);
        QCOMPARE(hxvs::h264NalType({s.bytes.data() + f.blocks[2].dataOffset, f.blocks[2].dataSize}),
                 5);
        QVERIFY(!f.blocks[4].key());

        // Audio: the pseudo header is not part of the samples.
        const Block &audio = f.blocks[3];
        QCOMPARE(audio.kind, BlockKind::Audio);
        QCOMPARE(audio.timeMs, 1010u);
        QCOMPARE(audio.dataSize, std::size_t(160));
        QCOMPARE(s.bytes[audio.dataOffset], std::uint8_t(0xd5));
        QCOMPARE(audio.dataOffset, audio.offset + 20);
    }

    // The camera's own layout: a fixed, zero-filled index table.
    void cameraSizedIndex()
    {
        const Sample s = sample(hxvs::kCameraIndexTableBytes);
        const hxvs::File f = hxvs::read(s.bytes);
        QCOMPARE(f.state, State::Complete);
        QCOMPARE(f.index.size(), std::size_t(2));
        QCOMPARE(s.bytes.size(), s.indexAt + 16 + hxvs::kCameraIndexTableBytes);
    }

    // A power loss can stop the file anywhere: what was whole before the cut is kept, nothing
    // beyond the cut is touched.
    void cutAtEveryByte()
    {
        const Sample s = sample();
        for (std::size_t n = 0; n < s.bytes.size(); ++n) {
            const Bytes cut(s.bytes.begin(), s.bytes.begin() + n);
            const hxvs::File f = hxvs::read(cut);
            checkBounds(f, n);
            if (QTest::currentTestFailed())
                return;
            const std::size_t whole =
                std::count_if(s.ends.begin(), s.ends.end(), [&](std::size_t e) { return e <= n; });
            QVERIFY2(f.blocks.size() == whole, qPrintable(QString::number(n)));
            if (n < 4) {
                QCOMPARE(f.state, State::NotContainer);
            } else if (n == 16 || (whole > 0 && n == s.ends[whole - 1])) {
                QCOMPARE(f.state, State::NoIndex);
                QVERIFY(!f.hasIndex);
            } else {
                QVERIFY2(f.state == State::Truncated, qPrintable(QString::number(n)));
                QVERIFY(!f.problem.empty());
            }
            if (n >= 16)
                QCOMPARE(f.goodBytes, whole ? s.ends[whole - 1] : std::size_t(16));
        }
    }

    void damaged_data()
    {
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("blocks");  // complete blocks kept
        QTest::addColumn<int>("skipped"); // damaged stretches skipped inside the file

        const Sample s = sample();
        const std::size_t third = s.ends[1]; // offset of the third block (the IDR slice)
        QTest::newRow("empty") << Bytes{} << State::NotContainer << 0 << 0;
        QTest::newRow("a JPEG") << Bytes{0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0}
                                << State::NotContainer << 0 << 0;
        QTest::newRow("a raw H.264 stream")
            << nal({0x67, 0x42, 0x00, 0x1e, 0, 0, 0, 1, 0x68}) << State::NotContainer << 0 << 0;
        QTest::newRow("tag in lower case") << text("hxvs") << State::NotContainer << 0 << 0;
        QTest::newRow("header only")
            << Bytes(s.bytes.begin(), s.bytes.begin() + 16) << State::NoIndex << 0 << 0;
        {
            Bytes b = s.bytes;
            b[third] = 'X';
            QTest::newRow("unknown tag") << b << State::Complete << 6 << 1;
        }
        {
            Bytes b = s.bytes;
            put32(b, third + 4, 0xfffffff0u);
            QTest::newRow("length near 4 GiB") << b << State::Complete << 6 << 1;
        }
        {
            Bytes b = s.bytes;
            put32(b, third + 4, 2);
            QTest::newRow("length below the smallest block") << b << State::Complete << 6 << 1;
        }
        {
            Bytes b = s.bytes;
            put32(b, s.ends[2] + 4, 3); // audio without room for its pseudo header
            QTest::newRow("audio shorter than its pseudo header") << b << State::Complete << 6 << 1;
        }
        {
            Bytes b = s.bytes;
            put32(b, third + 4, std::uint32_t(b.size())); // plausible, but past the end
            QTest::newRow("length past the end") << b << State::Complete << 6 << 1;
        }
        {
            Bytes b(s.bytes.begin(), s.bytes.begin() + s.indexAt);
            b.insert(b.end(), {'g', 'a', 'r', 'b', 'a', 'g', 'e'});
            QTest::newRow("a few stray bytes at the end") << b << State::Damaged << 7 << 0;
        }
        {
            Bytes b(s.bytes.begin(), s.bytes.begin() + s.indexAt);
            b.resize(b.size() + 4096, 0);
            QTest::newRow("zeros where the index should be") << b << State::Damaged << 7 << 0;
        }
        {
            Bytes b = s.bytes;
            put32(b, s.indexAt + 4, 1u << 30); // the index claims more than there is
            QTest::newRow("index cut") << b << State::Truncated << 7 << 0;
        }
    }

    void damaged()
    {
        QFETCH(Bytes, bytes);
        QFETCH(State, state);
        QFETCH(int, blocks);
        QFETCH(int, skipped);
        const hxvs::File f = hxvs::read(bytes);
        QCOMPARE(f.state, state);
        QCOMPARE(int(f.blocks.size()), blocks);
        QCOMPARE(int(f.skipped.size()), skipped);
        QCOMPARE(f.problem.empty(),
                 (state == State::NoIndex || state == State::Complete) && !skipped);
        if (skipped) // the stretch ends where the next whole block starts
            QVERIFY(std::any_of(f.blocks.begin(), f.blocks.end(), [&](const Block &b) {
                return b.offset == f.skipped[0].offset + f.skipped[0].bytes;
            }));
        checkBounds(f, bytes.size());
    }

    // Index entries that do not name a video block of the file are dropped, not followed.
    void indexEntriesChecked()
    {
        hxvs::Writer w(64, 64);
        const std::size_t key = w.video(0, true, nal({0x65, 0x88}));
        const std::size_t audio = w.audio(0, Bytes(8, 0xd5));
        w.finish(40, {{std::uint32_t(key + 1), 0},
                      {std::uint32_t(audio), 0},
                      {0xfffffff0u, 0},
                      {std::uint32_t(key), 7}});
        const hxvs::File f = hxvs::read(w.bytes());
        QCOMPARE(f.state, State::Complete);
        QCOMPARE(f.index.size(), std::size_t(1));
        QCOMPARE(f.index[0].timeMs, 7u);
    }

    void h265Header()
    {
        hxvs::Writer w(1920, 1080, hxvs::Codec::H265);
        const hxvs::File f = hxvs::read(w.bytes());
        QCOMPARE(f.codec, hxvs::Codec::H265);
        QCOMPARE(f.width, 1920u);
        QCOMPARE(f.state, State::NoIndex);
    }

    void nalTypes_data()
    {
        QTest::addColumn<Bytes>("payload");
        QTest::addColumn<int>("type");
        QTest::newRow("four-byte start code") << nal({0x67}) << 7;
        QTest::newRow("three-byte start code") << Bytes{0, 0, 1, 0x65} << 5;
        QTest::newRow("start code only") << Bytes{0, 0, 0, 1} << -1;
        QTest::newRow("no start code") << Bytes{0x67, 0x42} << -1;
        QTest::newRow("empty") << Bytes{} << -1;
    }

    void nalTypes()
    {
        QFETCH(Bytes, payload);
        QFETCH(int, type);
        QCOMPARE(hxvs::h264NalType(payload), type);
    }

    // G.711 A-law: the codes for silence and both extremes, and the sign bit.
    void alaw()
    {
        QCOMPARE(hxvs::alawToLinear(0xd5), std::int16_t(8));
        QCOMPARE(hxvs::alawToLinear(0x55), std::int16_t(-8));
        QCOMPARE(hxvs::alawToLinear(0xaa), std::int16_t(32256));
        QCOMPARE(hxvs::alawToLinear(0x2a), std::int16_t(-32256));
        for (int a = 0; a < 128; ++a)
            QCOMPARE(hxvs::alawToLinear(std::uint8_t(a | 0x80)),
                     std::int16_t(-hxvs::alawToLinear(std::uint8_t(a))));
    }

    // Random damage anywhere: whatever the reader keeps lies inside the bytes.
    void randomDamage()
    {
        const Sample s = sample();
        std::mt19937 rng(13);
        for (int round = 0; round < 3000; ++round) {
            Bytes b = s.bytes;
            const int flips = 1 + int(rng() % 4);
            for (int i = 0; i < flips; ++i)
                b[rng() % b.size()] = std::uint8_t(rng());
            b.resize(rng() % (b.size() + 1));
            const hxvs::File f = hxvs::read(b);
            checkBounds(f, b.size());
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Pictures start where the stream says, whatever the time stamps: slices of two pictures
    // under one time stamp are two pictures, slices of one picture under two time stamps one.
    void pictureSplitting_data()
    {
        QTest::addColumn<bool>("h265");
        QTest::addColumn<QList<Bytes>>("nals");
        QTest::addColumn<QList<quint32>>("times");
        QTest::addColumn<QList<int>>("sizes"); // blocks per picture
        const Bytes sps = nal({0x67, 0x42, 0x00, 0x1e}), pps = nal({0x68, 0xce, 0x3c, 0x80});
        const Bytes idrFirst = nal({0x65, 0x88, 0x84}), idrNext = nal({0x65, 0x20, 0x84});
        const Bytes pFirst = nal({0x41, 0x9a, 0x02}), pNext = nal({0x41, 0x20, 0x02});
        QTest::newRow("four slices, two pictures under one time")
            << false << QList<Bytes>{sps,     pps,    idrFirst, idrNext, idrNext,
                                     idrNext, pFirst, pNext,    pNext,   pNext}
            << QList<quint32>(10, 500) << QList<int>{6, 4};
        QTest::newRow("one picture's slices under two times")
            << false << QList<Bytes>{sps, pps, idrFirst, idrNext, pFirst, pNext}
            << QList<quint32>{500, 500, 500, 501, 540, 541} << QList<int>{4, 2};
        QTest::newRow("delimiter and SEI start a picture")
            << false
            << QList<Bytes>{sps, pps, idrFirst, nal({0x09, 0xf0}), nal({0x06, 0x05}), pNext, pNext}
            << QList<quint32>(7, 0) << QList<int>{3, 4};
        QTest::newRow("pictures before the first key picture left out")
            << false << QList<Bytes>{pFirst, pNext, sps, pps, idrFirst, pFirst}
            << QList<quint32>{0, 0, 40, 40, 40, 80} << QList<int>{3, 1};
        const Bytes vps5 = nal({0x40, 0x01}), sps5 = nal({0x42, 0x01}), pps5 = nal({0x44, 0x01});
        QTest::newRow("H.265 slice segments") << true
                                              << QList<Bytes>{vps5,
                                                              sps5,
                                                              pps5,
                                                              nal({0x26, 0x01, 0x80}),
                                                              nal({0x26, 0x01, 0x00}),
                                                              nal({0x02, 0x01, 0x80}),
                                                              nal({0x02, 0x01, 0x40})}
                                              << QList<quint32>(7, 0) << QList<int>{5, 2};
    }

    void pictureSplitting()
    {
        QFETCH(bool, h265);
        QFETCH(QList<Bytes>, nals);
        QFETCH(QList<quint32>, times);
        QFETCH(QList<int>, sizes);
        hxvs::Writer w(320, 180, h265 ? hxvs::Codec::H265 : hxvs::Codec::H264);
        for (qsizetype i = 0; i < nals.size(); ++i)
            w.video(times[i], false, nals[i]);
        const hxvs::File f = hxvs::read(w.bytes());
        QList<int> got;
        for (const hxvs::Picture &p : hxvs::pictures(f, w.bytes()))
            got << int(p.blocks.size());
        QCOMPARE(got, sizes);
    }

    // A picture that cannot be whole is left out and counted among the damaged stretches: one
    // past the bounds (the millions of tiny slices of a hostile file), one that damage or a cut
    // took slices from. What the walk keeps is what the decoder can take whole.
    void pictureBounds_data()
    {
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<QList<int>>("sizes"); // blocks per picture kept
        QTest::addColumn<int>("stretches");    // damaged, with the pictures left out
        QTest::addColumn<qint64>("firstDamage");
        const auto fourPictures = [] {
            Slices s;
            s.picture(true);
            for (int i = 0; i < 3; ++i)
                s.picture(false);
            return s;
        };
        {
            const Slices s = fourPictures();
            QTest::newRow("whole, no index") << s.w.bytes() << QList<int>{6, 4, 4, 4} << 0 << 0ll;
        }
        {
            Slices s = fourPictures();
            s.picture(false, 2);
            QTest::newRow("cut between two slices of the last picture")
                << s.w.bytes() << QList<int>{6, 4, 4, 4} << 1 << qint64(s.pictures.back().front());
        }
        {
            Slices s = fourPictures();
            s.picture(false, 3);
            const std::size_t cut = s.pictures.back().back() + 20; // inside the third slice
            QTest::newRow("cut inside a slice of the last picture")
                << Bytes(s.w.bytes().begin(), s.w.bytes().begin() + std::ptrdiff_t(cut))
                << QList<int>{6, 4, 4, 4} << 1 << qint64(s.pictures.back().front());
        }
        for (int slice : {0, 1, 3}) {
            Slices s = fourPictures();
            const std::size_t at = s.pictures[2][std::size_t(slice)];
            // The first slice lost joins the rest of the picture to the one before.
            const QList<int> kept = slice == 0 ? QList<int>{6, 4} : QList<int>{6, 4, 4};
            QTest::newRow(qPrintable(QStringLiteral("slice %1 of a picture damaged").arg(slice)))
                << withDamageAt(s.w.bytes(), at) << kept << 2
                << qint64(slice == 0 ? s.pictures[1].front() : s.pictures[2].front());
        }
        {
            // The pictures after a key picture left out wait for the next key picture.
            Slices s;
            s.picture(true, 1, 200000);
            s.picture(false);
            s.picture(true);
            s.picture(false);
            QTest::newRow("key picture of 200,000 slices")
                << s.w.bytes() << QList<int>{6, 4} << 1 << 16ll;
        }
        {
            Slices s;
            s.picture(true, 1, hxvs::PictureLimits{}.slices - 1);
            s.picture(false, 1);
            s.w.finish(80, {});
            QTest::newRow("as many slices as allowed")
                << s.w.bytes() << QList<int>{2 + int(hxvs::PictureLimits{}.slices), 1} << 0 << 0ll;
        }
        {
            Slices s;
            Bytes first = nal({0x65, 0x88, 0x84}), next = nal({0x65, 0x20, 0x84});
            first.resize(3 * 1024 * 1024, 0x55);
            next.resize(first.size(), 0x55);
            s.w.video(0, true, nal({0x67, 0x42, 0x00, 0x1e}));
            for (int i = 0; i < 3; ++i)
                s.w.video(0, true, i ? next : first);
            s.time = 40;
            s.picture(true);
            s.picture(false);
            QTest::newRow("key picture of 9 MB") << s.w.bytes() << QList<int>{6, 4} << 1 << 16ll;
        }
    }

    void pictureBounds()
    {
        QFETCH(Bytes, bytes);
        QFETCH(QList<int>, sizes);
        QFETCH(int, stretches);
        QFETCH(qint64, firstDamage);
        QList<int> got;
        for (const hxvs::Picture &p : hxvs::pictures(hxvs::read(bytes), bytes))
            got << int(p.blocks.size());
        QCOMPARE(got, sizes);
        hxvs::Cursor c(bytes);
        hxvs::walkPictures(
            c, bytes, [](const hxvs::PictureSpan &) { return true; },
            [](const hxvs::Block &) { return true; });
        QCOMPARE(int(c.damagedStretches()), stretches);
        if (stretches)
            QCOMPARE(qint64(c.firstDamage()), firstDamage);
    }

    // The picture size is read from the stream's SPS, after its cropping.
    void spsSize_data()
    {
        QTest::addColumn<QString>("size");
        QTest::newRow("320 x 180 (cropped)") << "320x180";
        QTest::newRow("176 x 144") << "176x144";
        QTest::newRow("1920 x 1080 (cropped)") << "1920x1080";
        QTest::newRow("642 x 362") << "642x362";
    }

    void spsSize()
    {
        QFETCH(QString, size);
        const QByteArray stream = videofixture::encodedStream(1, 1, size);
        if (stream.isEmpty())
            QSKIP("ffmpeg with libx264 is needed to make the stream");
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t *>(stream.constData()), std::size_t(stream.size()));
        std::uint32_t w = 0, h = 0;
        QVERIFY(hxvs::spsSize(hxvs::Codec::H264, bytes, &w, &h));
        QCOMPARE(QStringLiteral("%1x%2").arg(w).arg(h), size);
        QVERIFY(!hxvs::spsSize(hxvs::Codec::H264, nal({0x68, 0xce, 0x3c, 0x80}), &w, &h));
        QVERIFY(!hxvs::spsSize(hxvs::Codec::H264, nal({0x67, 0x42}), &w, &h));
    }

    // The camera clock mended: rising steps kept, stalls spread, steps back, leaps and the
    // counter running over taken at the usual step.
    void mendTimes_data()
    {
        QTest::addColumn<QList<quint32>>("raw");
        QTest::addColumn<QList<qint64>>("mended");
        QTest::addColumn<bool>("changed");
        QTest::newRow("steady") << QList<quint32>{7, 47, 87, 127} << QList<qint64>{0, 40, 80, 120}
                                << false;
        QTest::newRow("pictures lost: the gap stays")
            << QList<quint32>{0, 40, 80, 480, 520} << QList<qint64>{0, 40, 80, 480, 520} << false;
        QTest::newRow("stalls, then goes on at the right time")
            << QList<quint32>{0, 40, 80, 80, 80, 200, 240}
            << QList<qint64>{0, 40, 80, 120, 160, 200, 240} << true;
        QTest::newRow("stalls, then goes on from where it stood")
            << QList<quint32>{0, 40, 80, 80, 80, 120, 160}
            << QList<qint64>{0, 40, 80, 120, 160, 200, 240} << true;
        QTest::newRow("stalls at the end")
            << QList<quint32>{0, 40, 80, 80, 80} << QList<qint64>{0, 40, 80, 120, 160} << true;
        QTest::newRow("steps back") << QList<quint32>{1000, 1040, 1080, 580, 620}
                                    << QList<qint64>{0, 40, 80, 120, 160} << true;
        QTest::newRow("leaps ahead") << QList<quint32>{0, 40, 80, 100080, 100120}
                                     << QList<qint64>{0, 40, 80, 120, 160} << true;
        QTest::newRow("counter runs over") << QList<quint32>{4294967216u, 4294967256u, 0, 40}
                                           << QList<qint64>{0, 40, 80, 120} << true;
        QTest::newRow("one time") << QList<quint32>{99} << QList<qint64>{0} << false;
    }

    void mendTimes()
    {
        QFETCH(QList<quint32>, raw);
        QFETCH(QList<qint64>, mended);
        QFETCH(bool, changed);
        const std::vector<std::uint32_t> in(raw.begin(), raw.end());
        bool wasChanged = !changed;
        const std::vector<std::int64_t> out = hxvs::mendTimes(in, &wasChanged);
        QCOMPARE(QList<qint64>(out.begin(), out.end()), mended);
        QCOMPARE(wasChanged, changed);
    }
};

QTEST_APPLESS_MAIN(TestVideoReader)
#include "tst_video_reader.moc"
