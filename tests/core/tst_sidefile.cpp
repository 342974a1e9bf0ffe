// The one reader of the files a project names beside itself, against real
// files of every kind: only a regular file within the bound is read, and
// nothing waits for a writer or reads without end.

#include "core/sidefile.h"

#include "common/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Lets QtTest hold the enum in a typed column, so read_data() can store it and QFETCH in read()
// can take it back.
Q_DECLARE_METATYPE(SideFile::Status)

class TestSideFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void read_data();
    void read();

private:
    // Removed with everything in it when the test object is destroyed; the rows name their files
    // relative to it.
    QTemporaryDir m_dir;
};

namespace {

// The row for the file past the bound spells this number out in its expected message, so the two
// change together.
constexpr qint64 kBound = 8;

// False if the file can't be opened or is written short. An empty array passes, since 0 bytes
// written equals its size. The destructor closes the file, so the bytes are in place before the
// next step uses them.
bool writeBytes(const QString &strPath, const QByteArray &baBytes)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(baBytes) == baBytes.size();
}

} // namespace

// Runs once before the rows. A failed check here keeps the rows from running, so none is judged
// against a half-made folder. The name "missing" must never be created here.
void TestSideFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString d = m_dir.path() + QLatin1Char('/');
    QVERIFY(writeBytes(d + QStringLiteral("text"), "a\nb\n"));
    QVERIFY(writeBytes(d + QStringLiteral("empty"), QByteArray()));
    QVERIFY(writeBytes(d + QStringLiteral("bound"), QByteArray(kBound, 'x')));
    QVERIFY(writeBytes(d + QStringLiteral("past"), QByteArray(kBound + 1, 'x')));
    QVERIFY(QFile::link(d + QStringLiteral("text"), d + QStringLiteral("link")));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), d + QStringLiteral("zerolink")));
    // No writer ever opens this pipe, so a plain blocking open for reading would hang the test
    // instead of failing it.
    QVERIFY(makeNamedPipe(d + QStringLiteral("fifo")));
    QVERIFY(QDir(d).mkdir(QStringLiteral("folder")));
}

void TestSideFile::read_data()
{
    QTest::addColumn<QString>("strName"); // in the folder, or absolute
    QTest::addColumn<SideFile::Status>("eStatus");
    QTest::addColumn<QByteArray>("baBytes");
    // Empty means that no error text is expected at all.
    QTest::addColumn<QString>("strError"); // after the file's path
    QTest::addColumn<bool>("bRefusal"); // what refusal() says

    using S = SideFile::Status;
    // QtTest stores a bare literal as a QString, which suits the name column; the bytes need an
    // explicit QByteArray to match theirs.
    QTest::newRow("a regular file") << "text" << S::Read << QByteArray("a\nb\n") << QString() << false;
    QTest::newRow("an empty file") << "empty" << S::Read << QByteArray("") << QString() << false;
    QTest::newRow("a link a user made to a file is followed")
        << "link" << S::Read << QByteArray("a\nb\n") << QString() << false;
    // The bound is inclusive: 8 bytes are read, while the 9 of the next row are refused.
    QTest::newRow("a file of the bound") << "bound" << S::Read << QByteArray(kBound, 'x') << QString() << false;
    QTest::newRow("one byte more than the bound")
        << "past" << S::Refused << QByteArray() << " is larger than 8 bytes" << true;
    QTest::newRow("a named pipe nobody writes")
        << "fifo" << S::Refused << QByteArray() << " is a named pipe, not a regular file" << true;
    QTest::newRow("an endless device") << "/dev/zero" << S::Refused << QByteArray()
                                       << " is a character device, not a regular file" << true;
    QTest::newRow("a link to an endless device")
        << "zerolink" << S::Refused << QByteArray() << " is a character device, not a regular file" << true;
    QTest::newRow("a directory") << "folder" << S::Refused << QByteArray() << " is a directory, not a regular file"
                                 << true;
    // read() fails here, yet refusal() stays empty: a file that can't be opened is not one refused
    // for its kind or size.
    QTest::newRow("nothing there: the system's reason, no refusal")
        << "missing" << S::NotOpened << QByteArray() << ": No such file or directory" << false;
}

void TestSideFile::read()
{
    QFETCH(QString, strName);
    QFETCH(SideFile::Status, eStatus);
    QFETCH(QByteArray, baBytes);
    QFETCH(QString, strError);
    QFETCH(bool, bRefusal);
    const QString strPath = strName.startsWith(QLatin1Char('/')) ? strName : QDir(m_dir.path()).filePath(strName);
    const SideFile::Content content = SideFile::read(strPath, kBound);
    QCOMPARE(content.eStatus, eStatus);
    QCOMPARE(content.baBytes, baBytes);
    QCOMPARE(content.isRead(), eStatus == SideFile::Status::Read);
    if (strError.isEmpty()) {
        QVERIFY(content.strError.isEmpty());
    } else {
        // The reason names the file.
        QVERIFY2(content.strError.contains(strPath), qPrintable(content.strError));
        QVERIFY2(content.strError.endsWith(strError), qPrintable(content.strError));
    }
    // Asked separately from read(), refusal() must give the very same text for a refused file, and
    // nothing for a file that was read or not opened.
    const QString strRefusal = SideFile::refusal(strPath, kBound);
    QCOMPARE(!strRefusal.isEmpty(), bRefusal);
    if (bRefusal)
        QCOMPARE(strRefusal, content.strError);
}

QTEST_GUILESS_MAIN(TestSideFile)
#include "tst_sidefile.moc"
