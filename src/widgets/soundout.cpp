#include "soundout.h"

#include "platform/sound.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QThread>

#include <cstdio>

namespace video
{

namespace
{
#ifdef CAMVIEWER_SOUND_MODULE
constexpr char kModuleName[] = CAMVIEWER_SOUND_MODULE;
// The installed module folder relative to the program's (configured from the install folders).
constexpr char kInstalledFolder[] = CAMVIEWER_SOUND_DIR;
#endif
// The system's own output (Windows: waveOut), for a build without the module.
class SystemSoundOut final : public SoundOut
{
  public:
    using SoundOut::SoundOut;

    bool start(const QByteArray *pcm16mono, int rate, qint64 byteOffset) override
    {
        m_output.stop();
        if (byteOffset < 0 || byteOffset >= pcm16mono->size())
            return false;
        return m_output.start(pcm16mono->constData() + byteOffset,
                              std::size_t(pcm16mono->size() - byteOffset), rate);
    }
    void stop() override { m_output.stop(); }

  private:
    platform::PcmOutput m_output;
};

} // namespace

QString soundModuleName()
{
#ifdef CAMVIEWER_SOUND_MODULE
    return QString::fromUtf8(kModuleName);
#else
    return {};
#endif
}

QStringList soundModuleFolders(const QString &programFolder)
{
#ifdef CAMVIEWER_SOUND_MODULE
    return {programFolder, QDir::cleanPath(programFolder + QLatin1Char('/') +
                                           QString::fromUtf8(kInstalledFolder))};
#else
    Q_UNUSED(programFolder);
    return {};
#endif
}

SoundOutCreate loadSoundModule(const QStringList &folders, QString *error)
{
    const QString name = soundModuleName();
    if (name.isEmpty()) {
        *error = QStringLiteral("built without Qt Multimedia");
        return nullptr;
    }
    QString failed;
    for (const QString &folder : folders) {
        // Only by its full path: loaded code comes from the program's own folders, never from
        // wherever the system's library search would find a file of that name.
        const QString path = QDir(folder).absoluteFilePath(name);
        if (!QFileInfo(path).isFile())
            continue;
        QLibrary module(path);
        if (!module.load()) {
            if (failed.isEmpty())
                failed = module.errorString();
            continue;
        }
        if (auto create = reinterpret_cast<SoundOutCreate>(module.resolve(kSoundOutCreate)))
            return create; // the module stays loaded until the program ends
        if (failed.isEmpty())
            failed = QStringLiteral("%1 lacks %2").arg(path, QLatin1String(kSoundOutCreate));
        module.unload();
    }
    *error =
        !failed.isEmpty()
            ? failed
            : QStringLiteral("%1 not found in %2").arg(name, folders.join(QStringLiteral(", ")));
    return nullptr;
}

SoundOut *createSoundOut(QObject *parent)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    static const SoundOutCreate create = [] {
        if (soundModuleName().isEmpty()) {
            // Built without Qt Multimedia: the system's own output where it has one (Windows),
            // else silent, with nothing to say.
            if (!platform::PcmOutput::exists())
                return SoundOutCreate(nullptr);
            return SoundOutCreate(
                [](QObject *parent) -> SoundOut * { return new SystemSoundOut(parent); });
        }
        QString error;
        const SoundOutCreate found =
            loadSoundModule(soundModuleFolders(QCoreApplication::applicationDirPath()), &error);
        if (!found)
            std::fprintf(stderr, "camviewer: no sound: %s\n", qPrintable(error));
        return found;
    }();
    return create ? create(parent) : nullptr;
}

} // namespace video
