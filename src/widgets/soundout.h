#pragma once
// The video player's sound output. Qt Multimedia and the audio libraries behind it (about
// fifteen shared objects) would load at every start of the program; so the output lives in a
// module of its own (camviewer-sound, soundmodule.cpp), which the player loads the first time a
// video has sound. The module and the program come from the same build.
#include <QObject>
#include <QString>
#include <QStringList>

class QByteArray;

namespace video
{

class SoundOut : public QObject
{
  public:
    using QObject::QObject;

    //! Plays 16-bit mono samples at `rate` per second on the default output device, from
    //! `byteOffset` on; the array must stay alive and unchanged until stop(). False when there
    //! is no device, it does not take the format, or nothing is left after the offset.
    virtual bool start(const QByteArray *pcm16mono, int rate, qint64 byteOffset) = 0;
    //! Ends the sound; nothing happens when none plays.
    virtual void stop() = 0;
};

//! The module's entry point, camviewer_sound_create: a new output owned by `parent`.
using SoundOutCreate = SoundOut *(*)(QObject *parent);
inline constexpr char kSoundOutCreate[] = "camviewer_sound_create";

//! The module's file name in this build; empty when it has none (no Qt Multimedia).
QString soundModuleName();
//! Where the program looks for the module, in this order: the folder of the program (the
//! build tree), then the installed module folder relative to it.
QStringList soundModuleFolders(const QString &programFolder);
//! Loads the module from the first folder whose copy loads. Without one, nullptr, and *error
//! says why (not found, or why the copy found does not load).
SoundOutCreate loadSoundModule(const QStringList &folders, QString *error);
//! The player's sound output: the module beside the running program is loaded on the first
//! call (GUI thread) and kept; nullptr when there is none, which is said once on stderr. A
//! build without the module (Windows) plays through the system's own output
//! (platform::PcmOutput) where it has one.
SoundOut *createSoundOut(QObject *parent);

} // namespace video
