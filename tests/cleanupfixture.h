#pragma once
// The retention cleanup's worked example, shared by its planner and window tests.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace cleanupfixture
{

inline const QDate kToday(2026, 5, 10);

inline void writeFile(const QString &path)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("data");
}

// The save directory of the worked example: three old day folders holding five files, and
// today with the two days before it.
inline void workedExample(const QString &root)
{
    writeFile(root + "/20260505/a.jpg");
    writeFile(root + "/20260505/b.jpg");
    writeFile(root + "/20260506/c.264");
    writeFile(root + "/20260507/d.jpg");
    writeFile(root + "/20260507/e.avi");
    writeFile(root + "/20260508/f.jpg");
    writeFile(root + "/20260509/g.jpg");
    writeFile(root + "/20260510/h.jpg");
}

inline bool exists(const QString &root, const QString &rel)
{
    return QFileInfo::exists(root + '/' + rel);
}

} // namespace cleanupfixture
