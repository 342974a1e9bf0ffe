// The pictures rendered at build time: every picture the code names exists,
// no two pictures are the same, and the renderer keeps sizes and reports bad
// tables.

#include "common/deadline.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString s_strImages = QStringLiteral(NORVEX_APP_DIR "/images");

// Every "images/<name>.png" the program's sources name.
QSet<QString> namedPictures()
{
    const QRegularExpression rePicture(QStringLiteral("images/([A-Za-z0-9_.-]+\\.png)"));
    QSet<QString> names;
    const QDir dirSource(QStringLiteral(NORVEX_SOURCE_DIR));
    for (const QString &strFolder : dirSource.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (strFolder == QLatin1String("tests") || strFolder == QLatin1String("bench")
            || strFolder.startsWith(QLatin1String("build")))
            continue;
        QDirIterator it(dirSource.filePath(strFolder), {QStringLiteral("*.cpp"), QStringLiteral("*.h"),
                                                         QStringLiteral("*.ui")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString strText = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch &match : rePicture.globalMatch(strText))
                names.insert(match.captured(1));
        }
    }
    return names;
}

bool writeText(const QString &strFile, const QByteArray &baText)
{
    QFile file(strFile);
    return file.open(QIODevice::WriteOnly) && file.write(baText) == baText.size();
}

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyNamedPictureIsDrawn();
    void picturesAreDistinct();
    void badgesFitTheirCorner();
    void renderer_data();
    void renderer();
};

void TestPictures::everyNamedPictureIsDrawn()
{
    const QSet<QString> names = namedPictures();
    // The scan itself must see the tool bar's pictures.
    QVERIFY(names.contains(QStringLiteral("document-new.png")));
    QVERIFY(names.contains(QStringLiteral("rs232.png")));
    QStringList lMissing;
    for (const QString &strName : names) {
        if (QImage(s_strImages + QLatin1Char('/') + strName).isNull())
            lMissing << strName;
    }
    QVERIFY2(lMissing.isEmpty(), qPrintable(lMissing.join(QLatin1Char(' '))));
}

// Two actions or kinds that show the same picture cannot be told apart.
// The program's own picture is the one drawing at several sizes.
void TestPictures::picturesAreDistinct()
{
    QHash<QByteArray, QString> seen;
    const QStringList lFiles = QDir(s_strImages).entryList({QStringLiteral("*.png")}, QDir::Files);
    QVERIFY(lFiles.size() > 20);
    for (const QString &strFile : lFiles) {
        QImage image(s_strImages + QLatin1Char('/') + strFile);
        QVERIFY2(!image.isNull(), qPrintable(strFile));
        image = image.convertToFormat(QImage::Format_ARGB32).scaled(24, 24, Qt::IgnoreAspectRatio,
                                                                    Qt::SmoothTransformation);
        const QByteArray baKey = QCryptographicHash::hash(
            QByteArray(reinterpret_cast<const char *>(image.constBits()), int(image.sizeInBytes())),
            QCryptographicHash::Sha1);
        if (strFile.startsWith(QLatin1String("norvex"), Qt::CaseInsensitive))
            continue;
        QVERIFY2(!seen.contains(baKey), qPrintable(strFile + QStringLiteral(" looks like ") + seen.value(baKey)));
        seen.insert(baKey, strFile);
    }
}

// An item's tool bar draws the configure or help picture unscaled at (0, 0) of
// a 64 x 64 icon and the item's picture over it at (16, 16): a larger badge
// would hide under the item's picture.
void TestPictures::badgesFitTheirCorner()
{
    for (const char *pszBadge : {"configure.png", "help.png"}) {
        const QImage image(s_strImages + QLatin1Char('/') + QLatin1String(pszBadge));
        QVERIFY(!image.isNull());
        QVERIFY2(image.width() <= 32 && image.height() <= 32, pszBadge);
    }
}

void TestPictures::renderer_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QSize>("size");

    QTest::newRow("square picture") << QByteArray("# comment\n\nout.png  square.svg  48\n") << 0 << QSize(48, 48);
    QTest::newRow("logo in a tall box keeps its shape")
        << QByteArray("out.png square.svg 100x125\n") << 0 << QSize(100, 125);
    QTest::newRow("missing drawing") << QByteArray("out.png nowhere.svg 48\n") << 1 << QSize();
    QTest::newRow("size that is no size") << QByteArray("out.png square.svg big\n") << 1 << QSize();
    QTest::newRow("line without a size") << QByteArray("out.png square.svg\n") << 1 << QSize();
}

void TestPictures::renderer()
{
    QFETCH(QByteArray, table);
    QFETCH(int, exitCode);
    QFETCH(QSize, size);

    QTemporaryDir dir;
    QVERIFY(writeText(dir.filePath(QStringLiteral("square.svg")),
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                      "<rect width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>\n"));
    QVERIFY(writeText(dir.filePath(QStringLiteral("test.icons")), table));
    QProcess imagegen;
    imagegen.start(QStringLiteral(NORVEX_APP_DIR "/../tools/imagegen"),
                   {dir.filePath(QStringLiteral("out")), dir.filePath(QStringLiteral("test.icons"))});
    QVERIFY(imagegen.waitForFinished(testDeadlineMs()));
    QCOMPARE(imagegen.exitCode(), exitCode);
    if (exitCode != 0) {
        QVERIFY(!imagegen.readAllStandardError().isEmpty());
        return;
    }
    const QImage image(dir.filePath(QStringLiteral("out/out.png")));
    QCOMPARE(image.size(), size);
    // The square drawing fills the width and is centred: red in the middle,
    // clear above and below where the box is taller than wide.
    const QPoint center(size.width() / 2, size.height() / 2);
    QCOMPARE(image.pixelColor(center), QColor(Qt::red));
    const int iMargin = (size.height() - size.width()) / 2;
    if (iMargin > 1) {
        QCOMPARE(image.pixelColor(center.x(), iMargin / 2).alpha(), 0);
        QCOMPARE(image.pixelColor(center.x(), size.height() - 1 - iMargin / 2).alpha(), 0);
    }
}

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
