#pragma once
// Synthetic SD card: day folders, hour folders, JPEG pictures that show their time stamp and
// short H.264 videos.

#include "camvideo.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace camsim
{

//! What a generated card holds.
struct CardOptions {
    QString root;      //!< folder that becomes /sd
    int days = 1;      //!< today and the days-1 days before it
    QDate today;       //!< the newest day
    int firstHour = 6; //!< first hour with recordings
    int lastHour = 17; //!< last hour with recordings
    int picturesPerHour = 2;
    int videosPerHour = 1;
    QStringList videoTypes{QStringLiteral("264")}; //!< extensions, used in turn
    qint64 pictureBytes = 0;                       //!< 0: natural JPEG size
    qint64 videoBytes = 0;                         //!< 0: natural clip size
    int videoSlices = 1; //!< slices per picture of the .264 files (the camera writes one)
    ClockFault videoClock = ClockFault::Steady; //!< how the .264 files' clock misbehaves
};

//! One file that a generated day holds.
struct PlannedFile {
    QString folder;  //!< hour folder name, e.g. "images000"
    QString name;    //!< camera file name
    QDateTime stamp; //!< start time
    bool video = false;
};

//! Picture name: "A" YYMMDD HHMMSS and two digits, ".jpg" (19 characters).
QString pictureName(const QDateTime &stamp, int seq);

//! Video name: "P" YYMMDD "_" HHMMSS "_" HHMMSS "." ext (25 characters).
QString videoName(const QDateTime &start, const QDateTime &end, const QString &ext);

//! The files of one day, hour folders numbered from 000 in hour order per kind.
QList<PlannedFile> planDay(const CardOptions &options, const QDate &day);

//! Text that identifies the generated content of a day; a day folder holding the same text
//! in its marker file is reused.
QString daySignature(const CardOptions &options);

//! A JPEG that shows the stamp and the name; padded (comment segments) to targetBytes when
//! that is larger than the picture, otherwise encoded at lower quality to stay near it.
QByteArray renderPicture(const QDateTime &stamp, const QString &name, qint64 targetBytes);

//! Result of a generation run.
struct GenerateReport {
    int daysWritten = 0;
    int daysReused = 0;
    QStringList warnings;
    QString error; //!< non-empty when the card could not be written
    bool realVideo = false;
};

//! Writes the card (creating root if needed). Day folders that hold the same generated content
//! are reused; day folders without a camsim marker are left untouched.
GenerateReport generateCard(const CardOptions &options);

//! Name of the marker file in each generated day folder (hidden from listings).
inline constexpr const char *kDayMarker = ".camsim-day";

} // namespace camsim
