#pragma once
// A file's bytes for the readers: mapped into memory where possible, read otherwise.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <span>

namespace video
{

class MappedFile
{
  public:
    explicit MappedFile(const QString &path) : m_file(path)
    {
        if (!m_file.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("cannot open: %1").arg(m_file.errorString());
            return;
        }
        m_ok = true;
        const qint64 size = m_file.size();
        if (size == 0)
            return;
        if (uchar *p = m_file.map(0, size)) {
            m_bytes = {p, std::size_t(size)};
            return;
        }
        m_copy = m_file.readAll();
        m_bytes = {reinterpret_cast<const std::uint8_t *>(m_copy.constData()),
                   std::size_t(m_copy.size())};
    }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    std::span<const std::uint8_t> bytes() const { return m_bytes; }

  private:
    QFile m_file;
    QByteArray m_copy;
    std::span<const std::uint8_t> m_bytes;
    QString m_error;
    bool m_ok = false;
};

} // namespace video
