#pragma once
// The camera's ".264" files: a raw H.264 stream and A-law audio put into its container.

#include <QByteArray>
#include <QList>

namespace camsim
{

//! One coded picture: its NAL units with start codes, in stream order.
struct AccessUnit {
    QList<QByteArray> nals;
    bool key = false; //!< holds an IDR slice
};

//! Splits an Annex B stream into pictures. Access unit delimiters are dropped.
QList<AccessUnit> splitAnnexB(const QByteArray &stream);

//! G.711 A-law of one 16-bit sample.
quint8 alawFromLinear(qint16 sample);

//! A 2 s tone pattern as 8 kHz A-law, so that converted videos have sound to check.
QByteArray toneAlaw(int milliseconds);

//! How the camera's millisecond clock misbehaves in a written file (real cameras do all three).
enum class ClockFault {
    Steady,
    Stalls,    //!< stands still for 4 of every 10 pictures, then goes on at the right time
    StepsBack, //!< jumps back 1.5 s half-way
    Wraps,     //!< the 32-bit counter runs over half-way
};

//! A camera file of the pictures at `fps`, repeated with rising time stamps while that fits
//! into targetBytes, and the index at the end filling the rest (exact size when the clip fits).
//! targetBytes 0: one pass and the camera's fixed-size index table.
//! `clock` bends every block's time stamp, sound and pictures alike.
QByteArray packCameraVideo(const QList<AccessUnit> &pictures, int width, int height, int fps,
                           qint64 targetBytes, ClockFault clock = ClockFault::Steady);

} // namespace camsim
