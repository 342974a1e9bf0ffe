// A project file held in memory while it is open: nothing the program fills
// in reaches the disk, a save rewrites only the lines of the changed keys
// (comments, order, line breaks and Latin-1 text stay), a file that is no
// project is refused, bad values are reported once, a value whose stream
// claims more than its bytes hold is never read by the settings library (and
// the check of such streams walks them as the library reads them), nor is a
// key or group name far longer than any (its lines stay through saves), the
// reading looks for an end by its work, and an interrupted save leaves
// nothing behind that the next open does not remove.

#include "core/initext.h"
#include "core/settings.h"
#include "core/settingsstore.h"
#include "core/settingsvariant.h"
#include "core/stoplook.h"

#include "common/childprocesses.h"
#include "common/deadline.h"
#include "common/peakrss.h"
#include "common/testfiles.h"

#include <QBitArray>
#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLine>
#include <QLocale>
#include <QLockFile>
#include <QMatrix4x4>
#include <QPalette>
#include <QPen>
#include <QPoint>
#include <QPointF>
#include <QPolygon>
#include <QProcess>
#include <QQuaternion>
#include <QRandomGenerator>
#include <QRect>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSizePolicy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextFormat>
#include <QThread>
#include <QTimeZone>
#include <QTransform>
#include <QUrl>
#include <QUuid>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The user entries are given to in the rows that need another user.
constexpr uid_t kAnotherUser = 65534;

// Whether a row's shape gives an entry to another user (a project owner's too).
bool needsAnotherUser(const QString &strShape)
{
    // Rows are recognised by the words "owner" or "another" in their shape; the tests skip such
    // rows unless they run as root. A new shape that gives a file away must hold one of these
    // words.
    return strShape.contains(QLatin1String("owner")) || strShape.contains(QLatin1String("another"));
}

// A value that stands for "remove the key" in the rows.
const QString kRemove = QStringLiteral("<remove>");

// Replaces a file of the same name. Some tests use this while a store is open on the file, to play
// a user who edits it by hand; others write leftovers and locks beside the project under a name of
// their own.
QString writeBytes(const QTemporaryDir &dir, const QByteArray &baContent,
                   const QString &strName = QStringLiteral("p.nvp"))
{
    const QString strPath = dir.filePath(strName);
    QFile file(strPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(baContent);
    return strPath;
}

// A project file of the given text in a temporary folder, opened in a store
// (null, with the reason in strError, where it cannot be).
struct OpenedProject
{
    // Takes the bytes exactly as given, so line breaks, a byte order mark and Latin-1 text reach
    // the store unchanged. Tests look at pStore before they use it and show strError where it is
    // null.
    explicit OpenedProject(const QByteArray &baContent)
        : strFile(writeBytes(dir, baContent))
        , pStore(SettingsStore::open(strFile, false, &strError))
    {
    }

    // The order of these members matters. They are set up from top to bottom: the file needs the
    // folder, and the open writes its reason into strError, which must exist by then. They are
    // destroyed from bottom to top, so the store is closed before its folder is removed.
    QTemporaryDir dir;
    const QString strFile;
    QString strError;
    std::unique_ptr<SettingsStore> pStore;
};

// A file replaced by renaming a new one over it gets another inode, so comparing this number
// before and after tells a replaced file from an untouched one. It is 0 where the file cannot be
// looked at.
ino_t inodeOf(const QString &strPath)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(strPath).constData(), &st) == 0 ? st.st_ino : 0;
}

// Follows links. If the file cannot be looked at, the fields keep the zeros they were set to.
struct stat statOf(const QString &strPath)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(strPath).constData(), &st);
    return st;
}

// Writes or removes ("<remove>") keys through Settings, as the program does.
void apply(const QString &strFile, const QVariantMap &mapWrites)
{
    // The object lives only for this call, so its changes are handed on when the function returns.
    // With a store open on the file they go into the store's memory, otherwise to the disk. The
    // map is sorted, so keys are written in alphabetical order and not in the order of the braces.
    Settings settings(strFile, QSettings::IniFormat);
    for (auto it = mapWrites.cbegin(); it != mapWrites.cend(); ++it) {
        // Removing the name of a group takes the keys in it too, which rows use with "G" and
        // "Project". Values that have no text form, such as a rectangle, give an empty text here
        // and are written.
        if (it.value().toString() == kRemove)
            settings.remove(it.key());
        else
            settings.setValue(it.key(), it.value());
    }
}

// A hand-written project: comments, CRLF, Latin-1 text, keys the program
// fills in left out, values in forms the program writes otherwise.
const QByteArray kHandWritten = "; hand-written project\r\n"
                                "# second comment\r\n"
                                "[Project]\r\n"
                                "ProjectName=Gr\xfc\xdf"
                                "e caf\xe9\r\n"
                                "\r\n"
                                "[ConfigItem1]\r\n"
                                "ItemName=ComDevice1\r\n"
                                "Title=Ger\xe4"
                                "te-Log\r\n"
                                "Position=@Point(100 100)\r\n"
                                "Active=1\r\n"
                                "TargetItem=\r\n";

// Values of many kinds as the settings library writes them, each under its own key.
QVariantMap valuesOfEveryKind()
{
    // The loop wraps the innermost list twelve times, which gives 13 levels. That is well below
    // the 64 levels beyond which a value is refused, so this one has to be read.
    QVariantList lDeep{1};
    for (int i = 0; i < 12; ++i)
        lDeep = QVariantList{lDeep, QStringLiteral("level %1").arg(i)};
    // 13 bits do not fill their second byte, and one bit is set in each of the two bytes, so a
    // walk over the stream has to round the number of bytes up.
    QBitArray bits(13);
    bits.setBit(3);
    bits.setBit(12);
    QJsonObject json{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QJsonArray{true, QStringLiteral("x")}}};
    QVariantMap map;
    map.insert(QStringLiteral("texts"),
               QVariant(QStringList{QStringLiteral("a"), QString(), QStringLiteral("\u00e4,b")}));
    map.insert(QStringLiteral("empty texts"), QVariant(QStringList()));
    map.insert(QStringLiteral("list"),
               QVariant(QVariantList{1, QStringLiteral("two"), QPointF(3, 4), QVariantList{5}}));
    map.insert(QStringLiteral("deep list"), QVariant(lDeep));
    map.insert(
        QStringLiteral("map"),
        QVariant(QVariantMap{{QStringLiteral("k"), QStringList{QStringLiteral("v")}}, {QStringLiteral("n"), 2.5}}));
    map.insert(QStringLiteral("hash"), QVariant(QVariantHash{{QStringLiteral("k"), QByteArray("\0\xff", 2)}}));
    map.insert(QStringLiteral("pair"), QVariant(QVariant::fromValue(QVariantPair(1, QStringLiteral("b")))));
    map.insert(QStringLiteral("byte arrays"), QVariant(QVariant::fromValue(QByteArrayList{"a", QByteArray(300, 'x')})));
    // The bytes hold a NUL and both parentheses, which also delimit the text forms of the settings
    // library. The length is given because a NUL would otherwise end the array.
    map.insert(QStringLiteral("bytes"), QVariant(QByteArray("\0\x01(\xff)", 5)));
    map.insert(QStringLiteral("text with a NUL"), QVariant(QString(QChar(0)) + QStringLiteral("x")));
    map.insert(QStringLiteral("bits"), QVariant(bits));
    map.insert(QStringLiteral("date"), QVariant(QDate(2024, 2, 29)));
    map.insert(QStringLiteral("time"), QVariant(QTime(23, 59, 58, 7)));
    map.insert(QStringLiteral("local time"), QVariant(QDateTime(QDate(2024, 2, 29), QTime(12, 0))));
    map.insert(QStringLiteral("time with an offset"),
               QVariant(QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::OffsetFromUTC, 3600)));
    map.insert(QStringLiteral("time in a zone"),
               QVariant(QDateTime(QDate(2024, 2, 29), QTime(12, 0), QTimeZone(QByteArrayLiteral("Europe/Berlin")))));
    map.insert(QStringLiteral("url"), QVariant(QUrl(QStringLiteral("https://example.invalid/a?b#c"))));
    map.insert(QStringLiteral("uuid"),
               QVariant(QUuid::fromString(QStringLiteral("{67C8770B-44F1-410A-AB9A-F9B5446F13EE}"))));
    map.insert(QStringLiteral("locale"), QVariant(QLocale(QLocale::German, QLocale::Austria)));
    map.insert(QStringLiteral("expression"),
               QVariant(QRegularExpression(QStringLiteral("a(b)+"), QRegularExpression::MultilineOption)));
    map.insert(QStringLiteral("curve"), QVariant(QEasingCurve(QEasingCurve::OutElastic)));
    map.insert(QStringLiteral("json"), QVariant(QJsonDocument(json)));
    map.insert(QStringLiteral("json object"), QVariant(json));
    map.insert(QStringLiteral("json value"), QVariant(QJsonValue(QStringLiteral("v"))));
    map.insert(QStringLiteral("point"), QVariant(QPointF(1.5, -2)));
    map.insert(QStringLiteral("rectangle"), QVariant(QRectF(1, 2, 3.5, 4)));
    map.insert(QStringLiteral("size"), QVariant(QSizeF(5, 6)));
    map.insert(QStringLiteral("line"), QVariant(QLine(1, 2, 3, 4)));
    map.insert(QStringLiteral("line of reals"), QVariant(QLineF(1, 2, 3, 4.5)));
    map.insert(QStringLiteral("character"), QVariant(QChar(0x20ac)));
    map.insert(QStringLiteral("float"), QVariant(1.25f));
    map.insert(QStringLiteral("short"), QVariant(QVariant::fromValue(short(-3))));
    map.insert(QStringLiteral("byte"), QVariant(QVariant::fromValue(qint8(-4))));
    map.insert(QStringLiteral("unsigned long long"), QVariant(QVariant::fromValue(Q_UINT64_C(18446744073709551615))));
    map.insert(QStringLiteral("variant"), QVariant(QVariant::fromValue(QVariant(7))));
    // The kinds of the window's libraries.
    QFont font(QStringLiteral("Sans"), 11);
    font.setBold(true);
    QLinearGradient linear(0, 0, 10, 10);
    linear.setColorAt(0.5, Qt::red);
    QRadialGradient radial(1, 2, 3);
    radial.setColorAt(1, Qt::blue);
    QPen pen(QBrush(linear), 2.5);
    pen.setDashPattern({1, 2, 3, 4});
    QTextCharFormat format;
    format.setFontItalic(true);
    format.setToolTip(QStringLiteral("tip"));
    map.insert(QStringLiteral("font"), QVariant(font));
    map.insert(QStringLiteral("color"), QVariant(QColor(1, 2, 3, 4)));
    map.insert(QStringLiteral("brush"), QVariant(QBrush(Qt::green, Qt::Dense3Pattern)));
    map.insert(QStringLiteral("linear gradient"), QVariant(QBrush(linear)));
    map.insert(QStringLiteral("radial gradient"), QVariant(QBrush(radial)));
    map.insert(QStringLiteral("conical gradient"), QVariant(QBrush(QConicalGradient(1, 2, 30))));
    map.insert(QStringLiteral("palette"), QVariant(QPalette(Qt::darkCyan)));
    map.insert(QStringLiteral("polygon"), QVariant(QPolygon({QPoint(1, 2), QPoint(3, 4)})));
    map.insert(QStringLiteral("polygon of reals"), QVariant(QPolygonF({QPointF(1, 2.5), QPointF(3, 4)})));
    map.insert(QStringLiteral("keys"), QVariant(QKeySequence(QStringLiteral("Ctrl+S, Ctrl+Q"))));
    map.insert(QStringLiteral("pen"), QVariant(pen));
    map.insert(QStringLiteral("text length"), QVariant(QTextLength(QTextLength::PercentageLength, 50)));
    map.insert(QStringLiteral("text format"), QVariant(QTextFormat(format)));
    map.insert(QStringLiteral("transform"), QVariant(QTransform(1, 2, 3, 4, 5, 6)));
    map.insert(QStringLiteral("matrix"), QVariant(QMatrix4x4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)));
    map.insert(QStringLiteral("vector 2"), QVariant(QVector2D(1, 2)));
    map.insert(QStringLiteral("vector 3"), QVariant(QVector3D(1, 2, 3)));
    map.insert(QStringLiteral("vector 4"), QVariant(QVector4D(1, 2, 3, 4)));
    map.insert(QStringLiteral("quaternion"), QVariant(QQuaternion(1, 2, 3, 4)));
    map.insert(QStringLiteral("cursor"), QVariant(QCursor(Qt::IBeamCursor)));
    map.insert(QStringLiteral("size policy"), QVariant(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed)));
    return map;
}

// Two values the library read the same: equal, or of one kind with the same bytes.
bool readTheSame(const QVariant &a, const QVariant &b)
{
    const auto bytesOf = [](const QVariant &v) {
        QByteArray ba;
        QDataStream out(&ba, QIODevice::WriteOnly);
        out << v;
        return ba;
    };
    // The type is compared first, so that 1 and "1" are not taken as the same. The comparison of
    // the streamed bytes is for values that do not compare equal to an identical copy.
    return a.metaType() == b.metaType() && (a == b || bytesOf(a) == bytesOf(b));
}

} // namespace

// The tests share no state: each makes its own folder and store, so they can run alone or in
// another order. They rely on one rule throughout: while a SettingsStore is open on a file, a
// Settings object on that file name works on the store's memory, and a plain QSettings or
// readFileBytes still shows the disk. Comparing the two views tells whether something was only
// held or also saved.
class TestSettingsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void iniTextFindsTheKeysOfTheLibrary_data();
    void iniTextFindsTheKeysOfTheLibrary();
    void otherFormsAreTheSameValue_data();
    void otherFormsAreTheSameValue();
    void fillInsAndOtherFormsAreNoChange_data();
    void fillInsAndOtherFormsAreNoChange();
    void saveRewritesOnlyChangedLines_data();
    void saveRewritesOnlyChangedLines();
    void oddLinesSaveAsTheyRead_data();
    void oddLinesSaveAsTheyRead();
    void notAProjectIsRefused_data();
    void notAProjectIsRefused();
    void controlCharactersInValuesOpenAfterASave_data();
    void controlCharactersInValuesOpenAfterASave();
    void badValuesAreReportedOnce();
    void valuesNotUsedAsWrittenStay_data();
    void valuesNotUsedAsWrittenStay();
    void valuesCutByACommentAreNamed_data();
    void valuesCutByACommentAreNamed();
    void valuesClaimingMoreThanTheirBytesAreNotRead_data();
    void valuesClaimingMoreThanTheirBytesAreNotRead();
    void valuesThatFitReadAsBefore();
    void longNamesAreNotRead_data();
    void longNamesAreNotRead();
    void longNamesStayInATextWrittenAnew();
    void readingLooksForAnEndByWork_data();
    void readingLooksForAnEndByWork();
    void atomicWriteLooksForAnEndByWork_data();
    void atomicWriteLooksForAnEndByWork();
    void variantCheckWalksAsTheLibraryReads();
    void readOnlyProjectIsNeverWritten();
    void revertAndSaveAs();
    void aLookAtPresentKeysWritesNoFillIns_data();
    void aLookAtPresentKeysWritesNoFillIns();
    void aBatchSharesOneSettingsObject();
    void handEditsWhileOpenSurviveASave();
    void writesOfAWorkerThreadCount();
    void leftoversOfAnInterruptedSaveGo();
    void saveKeepsOwnerModeAndLinks_data();
    void saveKeepsOwnerModeAndLinks();
    void unreadableEditOnDiskIsLeftAlone();
    void failedWriteSaysWhy_data();
    void failedWriteSaysWhy();
    void opensWithoutATemporaryDirectory();
    void cutInPlaceWriteIsBroughtBack();
    void leftoversOfOthersAreLeftAlone_data();
    void leftoversOfOthersAreLeftAlone();
    void onlyAStaleLockOfOursGoes_data();
    void onlyAStaleLockOfOursGoes();
    void ownCopyIsWrittenOnlyOverOurs_data();
    void ownCopyIsWrittenOnlyOverOurs();
};

void TestSettingsStore::iniTextFindsTheKeysOfTheLibrary_data()
{
    // The rows have no expected result, because the settings library itself is the measure: the
    // test asks QSettings for the keys of the same text. A new odd form of line can be added as
    // one row with only its bytes.
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("plain") << QByteArray("[A]\nx=1\ny = 2 \n[B]\nz=3\n");
    QTest::newRow("comments, '#' lines with and without '='")
        << QByteArray("; c\n[A]\n# note\n# a=b\nx=1 ; trailing\n;y=2\n");
    QTest::newRow("quotes over lines, ';' and '=' in quotes") << QByteArray("[A]\nx=\"a\nb\"\ny=\"c;d=e\"\nz=3\n");
    QTest::newRow("backslash continues a line") << QByteArray("[A]\nx=a\\\nb\ny=2\n");
    QTest::newRow("escaped keys and subkeys") << QByteArray("[A%20B]\nk%20x=1\nsub\\key=2\n%U00E4=3\n");
    // To the settings library [General] holds the keys without a group, so x is a top key, while
    // [%General] stands for a group really named General.
    QTest::newRow("General and %General") << QByteArray("top=1\n[General]\nx=1\n[%General]\ny=2\n");
    QTest::newRow("a section twice, a key twice") << QByteArray("[A]\nx=1\n[B]\ny=2\n[A]\nx=3\nz=4\n");
    // Mixes CRLF and single CR as line breaks, puts blanks and a tab before keys, starts with a
    // byte order mark and ends without a line break.
    QTest::newRow("CR line breaks, blanks, a byte order mark")
        << QByteArray("\xef\xbb\xbf[A]\r\n  x=1\r\n\r\n\ty=2\r[B]\rz=3");
    QTest::newRow("lines without '='") << QByteArray("[A]\njunk\nx=1\n[B] trailing\ny=2\n");
    QTest::newRow("stray bytes after a section name") << QByteArray("[A]x=1\nk=1\n[B] \x01y=2\nz=3\n");
    QTest::newRow("control bytes in keys and section names")
        << QByteArray("[A\x02]\na\x01b=1\n\x0c=2\n\x0bk=3\n\x0b[B]\nc\x7f=4\n");
    QTest::newRow("empty keys, empty parts of keys")
        << QByteArray("=0\n[A]\n=1\n \t =2\na//b=3\n/c=4\nd/=5\n\\=6\n%2F=7\n");
    QTest::newRow("sections named empty, with slashes, %General")
        << QByteArray("[]\na=1\n[ ]\nb=2\n[A/]\nc=3\n[/A]\nd=4\n[x\\y]\ne=5\n[%General]\nf=6\n[Gen%65ral]\ng=7\n");
    QTest::newRow("keys of other groups at the top") << QByteArray("a\\b=1\nc/d=2\n[a]\nb=3\n");
}

void TestSettingsStore::iniTextFindsTheKeysOfTheLibrary()
{
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QString strFile = writeBytes(dir, text, QStringLiteral("t.ini"));
    // The file is no open project, so QSettings reads it from the disk. Its list is sorted because
    // the library returns keys in its own order and IniText in the order of the text.
    QStringList lLibrary = QSettings(strFile, QSettings::IniFormat).allKeys();
    lLibrary.sort();
    QStringList lFound;
    const IniText ini(text, false);
    for (const IniText::Entry &entry : ini.entries()) {
        // IniText gives an entry for each line, the library a key only once. A key given twice in
        // the text is therefore added only the first time, and entries of other kinds, such as
        // sections, are left out.
        if (entry.eKind == IniText::Entry::Key && !lFound.contains(entry.strKey))
            lFound.append(entry.strKey);
    }
    lFound.sort();
    QCOMPARE(lFound, lLibrary);
    QVERIFY(ini.error().isEmpty());
}

void TestSettingsStore::otherFormsAreTheSameValue_data()
{
    QTest::addColumn<QVariant>("stored");
    // The first column is what the file holds, the second what the program writes. Where "same" is
    // true the write must leave the line alone; where it is false, a wrong answer would lose a
    // change of the user.
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<bool>("same");
    QTest::newRow("1 and true") << QVariant("1") << QVariant(true) << true;
    QTest::newRow("false and false") << QVariant("false") << QVariant(false) << true;
    QTest::newRow("a text and true") << QVariant("yes please") << QVariant(true) << false;
    QTest::newRow("a number as text") << QVariant("42") << QVariant(42) << true;
    // Converted to a number "abc" gives 0, so comparing only the converted values would take the
    // two as equal and drop the write.
    QTest::newRow("a text and 0") << QVariant("abc") << QVariant(0) << false;
    QTest::newRow("a point of integers and of reals") << QVariant(QPoint(1, 1)) << QVariant(QPointF(1, 1)) << true;
    // The same trap with points: a text that is no point converts to (0, 0), which is the stored
    // value here. The rectangle in the next row is the same case.
    QTest::newRow("a point (0, 0) and a text") << QVariant(QPoint()) << QVariant("changed") << false;
    QTest::newRow("an empty rectangle and a text") << QVariant(QRect()) << QVariant("x") << false;
    QTest::newRow("an empty list and an empty text") << QVariant(QStringList()) << QVariant(QString()) << true;
    // A key that is missing means the same as an empty list, but not the same as a zero point or
    // the number 0, which are values of their own.
    QTest::newRow("nothing and an empty list") << QVariant() << QVariant(QStringList()) << true;
    QTest::newRow("nothing and a point") << QVariant() << QVariant(QPointF(0, 0)) << false;
    QTest::newRow("nothing and 0") << QVariant() << QVariant(0) << false;
    QTest::newRow("a list and its items joined") << QVariant(QStringList{"a", "b"}) << QVariant("a,b") << true;
    // The items are joined with a bare comma, so "a,b" is the list again, but "a, b" with a blank
    // is another text.
    QTest::newRow("a list and other text") << QVariant(QStringList{"a", "b"}) << QVariant("a, b") << false;
}

void TestSettingsStore::otherFormsAreTheSameValue()
{
    QFETCH(QVariant, stored);
    QFETCH(QVariant, written);
    QFETCH(bool, same);
    QCOMPARE(sameSettingValue(stored, written), same);
    // The order of the arguments must not matter, so each row is checked both ways round.
    QCOMPARE(sameSettingValue(written, stored), same);
}

void TestSettingsStore::fillInsAndOtherFormsAreNoChange_data()
{
    QTest::addColumn<QVariantMap>("writes");
    QTest::addColumn<bool>("changedBeforeAccept");
    // These are the values of the hand-written file in the forms the program uses: a point of
    // reals for @Point(100 100), true for 1, an empty list for an empty text. None of them may
    // count as a change.
    QTest::newRow("values in another form")
        << QVariantMap{{"ConfigItem1/Position", QPointF(100, 100)},
                       {"ConfigItem1/Active", true},
                       {"ConfigItem1/TargetItem", QStringList()},
                       {"Project/ProjectName", QStringLiteral("Gr\u00fc\u00dfe caf\u00e9")}}
        << false;
    // These keys are not in the file, so the store counts as changed until they are accepted as
    // filled in; after that a save must still leave them out.
    QTest::newRow("keys and groups filled in") << QVariantMap{{"ConfigItem1/TitlePosition", QPointF(16, 1)},
                                                              {"Project/ProjectTreeExpanded", false},
                                                              {"ConfigViewer/Title", QStringLiteral("ConfigViewer")},
                                                              {"ConfigViewer/Geometry", QRect(0, 0, 100, 100)}}
                                               << true;
}

void TestSettingsStore::fillInsAndOtherFormsAreNoChange()
{
    QFETCH(QVariantMap, writes);
    QFETCH(bool, changedBeforeAccept);
    QTemporaryDir dir;
    const QString strFile = writeBytes(dir, kHandWritten);
    // Taken before the open, so that the comparison at the end covers the open, the writes and the
    // save together. An unchanged number shows that the file was not replaced by a copy with the
    // same bytes.
    const ino_t inode = inodeOf(strFile);
    QString strError;
    std::unique_ptr<SettingsStore> pStore = SettingsStore::open(strFile, false, &strError);
    QVERIFY2(pStore, qPrintable(strError));
    // The bytes \xfc and \xdf of the project name are not valid UTF-8 where they stand, so the
    // text has to be read as Latin-1. The two values compared below show that its characters
    // arrive intact.
    QVERIFY(pStore->isLatin1());
    {
        Settings settings(strFile, QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("Project/ProjectName")).toString(),
                 QStringLiteral("Gr\u00fc\u00dfe caf\u00e9"));
        QCOMPARE(settings.value(QStringLiteral("ConfigItem1/Title")).toString(), QStringLiteral("Ger\u00e4te-Log"));
    }
    apply(strFile, writes);
    // Written into memory only: read back, not on the disk.
    for (auto it = writes.cbegin(); it != writes.cend(); ++it)
        QVERIFY(sameSettingValue(Settings(strFile, QSettings::IniFormat).value(it.key()), it.value()));
    QCOMPARE(pStore->isChanged(), changedBeforeAccept);
    // Takes what the memory holds now as the state to compare with. The filled-in keys stay
    // readable in the store, but a later save writes only what differs from this state, so here it
    // has nothing to do and still succeeds.
    pStore->acceptAsUnchanged();
    QVERIFY(!pStore->isChanged());

    QVERIFY(pStore->save(&strError));
    QCOMPARE(readFileBytes(strFile), kHandWritten);
    QCOMPARE(inodeOf(strFile), inode);
    // Nothing beside it either: no lock, no temporary file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"p.nvp"});
}

void TestSettingsStore::saveRewritesOnlyChangedLines_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QVariantMap>("writes");
    QTest::addColumn<QByteArray>("expected");

    QByteArray baExpected = kHandWritten;
    // The expected file is made from the original by replacing one line. That also proves that the
    // comments, the CRLF line breaks and the other Latin-1 bytes stay, and that the equal point
    // written in another form leaves its line alone.
    baExpected.replace("Title=Ger\xe4te-Log\r\n", "Title=Ger\xe4te-Log 2\r\n");
    QTest::newRow("a changed value in a Latin-1 CRLF file with comments")
        << kHandWritten
        << QVariantMap{{"ConfigItem1/Title", QStringLiteral("Ger\u00e4te-Log 2")},
                       {"ConfigItem1/Position", QPointF(100, 100)}}
        << baExpected;
    QTest::newRow("a key added to its group")
        << kHandWritten << QVariantMap{{"ConfigItem1/Hidden", true}} << kHandWritten + "Hidden=true\r\n";
    // A new group is set off from the text before it by a blank line and uses the line break of
    // the file, CRLF here.
    QTest::newRow("a new group at the end") << kHandWritten << QVariantMap{{"LogViewer1/Title", "Log"}}
                                            << kHandWritten + "\r\n[LogViewer1]\r\nTitle=Log\r\n";
    baExpected = kHandWritten;
    baExpected.replace("Active=1\r\n", "");
    QTest::newRow("a removed key loses its line")
        << kHandWritten << QVariantMap{{"ConfigItem1/Active", kRemove}} << baExpected;
    // The euro sign has no Latin-1 byte, so the whole file changes its encoding, including lines
    // that were not written to: the \xe9 of "café" in the title becomes \xc3\xa9. Otherwise one
    // file would hold two encodings.
    QTest::newRow("a character beyond Latin-1: UTF-8, the same characters")
        << QByteArray("[Project]\nProjectName=Gr\xfc\xdf"
                      "e\nTitle=caf\xe9\n")
        << QVariantMap{{"Project/ProjectName", QStringLiteral("Gr\u00fc\u00dfe \u20ac")}}
        << QByteArray("[Project]\nProjectName=Gr\xc3\xbc\xc3\x9f"
                      "e \xe2\x82\xac\nTitle=caf\xc3\xa9\n");
    // The last of the repeated lines is the one that counts when reading, so that one has to
    // change; a new value in the first would be hidden by the 2 below it.
    QTest::newRow("a key given twice: its last line changes")
        << QByteArray("[Project]\nProjectName=a\n[G]\nk=1\nk=2\n") << QVariantMap{{"G/k", 3}}
        << QByteArray("[Project]\nProjectName=a\n[G]\nk=1\nk=3\n");
    // Removing only the line that counts would bring the earlier k=1 back to life, so both have to
    // go. The line of j between them stays.
    QTest::newRow("a key given twice, removed: both lines go")
        << QByteArray("[Project]\nProjectName=a\n[G]\nk=1\nj=0\nk=2\n") << QVariantMap{{"G/k", kRemove}}
        << QByteArray("[Project]\nProjectName=a\n[G]\nj=0\n");
    QTest::newRow("a comment after the value stays")
        << QByteArray("[Project]\nProjectName=a\n[G]\nk=1 ; the port\n") << QVariantMap{{"G/k", 2}}
        << QByteArray("[Project]\nProjectName=a\n[G]\nk=2 ; the port\n");
    // A key without a group must stand before the first section name, or it would be read as a key
    // of that section. It still goes after the leading comment.
    QTest::newRow("a key at the top, before the first group")
        << QByteArray("; c\n[Project]\nProjectName=a\n") << QVariantMap{{"Top", 1}}
        << QByteArray("; c\nTop=1\n[Project]\nProjectName=a\n");
    // The last line has to be ended first, or the new key would be joined to the value "a".
    QTest::newRow("no line break at the end") << QByteArray("[Project]\nProjectName=a") << QVariantMap{{"Project/x", 1}}
                                              << QByteArray("[Project]\nProjectName=a\nx=1\n");
    // In the INI text the slash between a subgroup and its key is written as a backslash and a
    // blank in a key as %20, so "G/sub/k 1" becomes the line sub\k%201=v in G.
    QTest::newRow("a subkey and a key with a blank")
        << QByteArray("[Project]\nProjectName=a\n[G]\nk=1\n") << QVariantMap{{"G/sub/k 1", "v"}}
        << QByteArray("[Project]\nProjectName=a\n[G]\nk=1\nsub\\k%201=v\n");
    // As Latin-1 the bytes \xc3\xa9 are two characters. The \xff in G kept the text from being
    // valid UTF-8; without it the same two bytes would be read as the single character é. The save
    // therefore writes both characters in UTF-8, as \xc3\x83\xc2\xa9.
    QTest::newRow("Latin-1 that would read as UTF-8 once its other high byte goes: UTF-8, the same characters")
        << QByteArray("[Project]\nProjectName=\xc3\xa9\n[G]\nk=\xff\n") << QVariantMap{{"G/k", kRemove}}
        << QByteArray("[Project]\nProjectName=\xc3\x83\xc2\xa9\n[G]\n");
    QTest::newRow("a byte order mark before Latin-1 text")
        << QByteArray("\xef\xbb\xbf[Project]\nProjectName=caf\xe9\n") << QVariantMap{{"Project/x", 1}}
        << QByteArray("\xef\xbb\xbf[Project]\nProjectName=caf\xe9\nx=1\n");
    // The name of the emptied group stays as a line. Without keys it is no group to the settings
    // library, so the check that the group is gone still holds.
    QTest::newRow("a group removed, its lines go, a comment between groups stays")
        << QByteArray("[Project]\nProjectName=a\n; about G\n[G]\nk=1\nj=2\n[H]\nh=1\n") << QVariantMap{{"G", kRemove}}
        << QByteArray("[Project]\nProjectName=a\n; about G\n[G]\n[H]\nh=1\n");
}

void TestSettingsStore::saveRewritesOnlyChangedLines()
{
    QFETCH(QByteArray, original);
    QFETCH(QVariantMap, writes);
    QFETCH(QByteArray, expected);
    OpenedProject project(original);
    QVERIFY2(project.pStore, qPrintable(project.strError));
    // Accepts the state right after opening, so that isChanged below can only be due to the writes
    // of the row.
    project.pStore->acceptAsUnchanged();
    apply(project.strFile, writes);
    QVERIFY(project.pStore->isChanged());
    QVERIFY2(project.pStore->save(&project.strError), qPrintable(project.strError));
    QCOMPARE(readFileBytes(project.strFile), expected);
    QVERIFY(!project.pStore->isChanged());
    // What the file says now is what the program holds.
    QSettings saved(project.strFile, QSettings::IniFormat);
    for (auto it = writes.cbegin(); it != writes.cend(); ++it) {
        // A removed name may be a key or a group, so both are looked up. For the others, the plain
        // QSettings reads the file as UTF-8 and would get Latin-1 text wrong. Values of a Latin-1
        // file are therefore compared only where both encodings give the same bytes, which is the
        // case for ASCII text.
        if (it.value().toString() == kRemove)
            QVERIFY(!saved.contains(it.key()) && saved.childGroups().indexOf(it.key()) < 0);
        else if (!project.pStore->isLatin1() || it.value().toString().toLatin1() == it.value().toString().toUtf8())
            QVERIFY(sameSettingValue(saved.value(it.key()), it.value()));
    }
    QCOMPARE(QDir(project.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"p.nvp"});
}

void TestSettingsStore::oddLinesSaveAsTheyRead_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QVariantMap>("writes");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray baHead = "[Project]\nProjectName=a\n[G]\n";
    // The open quote would swallow the new line and make n=1 a part of the value. It is closed
    // first, which leaves the value a;b as it was read.
    QTest::newRow("a quote open at the end is closed before added lines")
        << baHead + "k=\"a;b" << QVariantMap{{"G/n", 1}} << baHead + "k=\"a;b\"\nn=1\n";
    // The backslash at the end takes the next line break as a continuation. So the first break is
    // used up by it, the second ends the line, and the third is the blank line before the new
    // group.
    QTest::newRow("a backslash at the end")
        << baHead + "k=a\\" << QVariantMap{{"H/n", 1}} << baHead + "k=a\\\n\n\n[H]\nn=1\n";
    QTest::newRow("a backslash before the last line break, CRLF")
        << QByteArray("[Project]\r\nProjectName=a\\\r\n") << QVariantMap{{"Project/n", 1}}
        << QByteArray("[Project]\r\nProjectName=a\\\r\n\r\nn=1\r\n");
    // The file breaks its lines with CR, but its last break is an LF after a backslash. The CR
    // added next forms one break with that LF and is swallowed too, so a second CR is needed to
    // end the line before n=1.
    QTest::newRow("a backslash before a line break that takes the file's line break")
        << QByteArray("[Project]\rProjectName=a\\\n") << QVariantMap{{"Project/n", 1}}
        << QByteArray("[Project]\rProjectName=a\\\n\r\rn=1\r");
    // Both are still open: the line break is there for the backslash to take, and only then can
    // the quote be closed. Written the other way round, the backslash would escape the quote and
    // the value would go on.
    QTest::newRow("a quote and a backslash open at the end")
        << baHead + "k=\"a\\" << QVariantMap{{"G/n", 1}} << baHead + "k=\"a\\\n\"\nn=1\n";
    // The line with the open quote is replaced as a whole, so there is nothing left to close
    // before n=1 is added.
    QTest::newRow("an open last line rewritten needs no closing")
        << baHead + "k=\"a" << QVariantMap{{"G/k", 2}, {"G/n", 1}} << baHead + "k=2\nn=1\n";
    // Writing the key "G" means a key without a group and not the one with the empty name inside
    // [G]. It goes to the top and the odd line stays.
    QTest::newRow("an empty key is no key of its group")
        << (baHead + "=1\n") << QVariantMap{{"G", 2}} << (QByteArray("G=2\n") + baHead + "=1\n");
    QTest::newRow("the empty key, written by the program")
        << (baHead + "k=1\n") << QVariantMap{{"/", 5}} << (QByteArray("=5\n") + baHead + "k=1\n");
    // Names passed by the program have empty parts removed, so they can never mean the keys "a//b"
    // and "c/" of the text. The writes add new lines and leave those two alone.
    QTest::newRow("a key with an empty part is another key")
        << baHead + "a//b=1\nc/=2\n"
        << QVariantMap{{"G/a/b", 3}, {"G/c", 4}} << baHead + "a//b=1\nc/=2\na\\b=3\nc=4\n";
    QTest::newRow("a key in a section named with a slash")
        << QByteArray("[Project]\nProjectName=a\n[a\\b]\nc=1\n") << QVariantMap{{"a/b/c", 2}}
        << QByteArray("[Project]\nProjectName=a\n[a\\b]\nc=2\n");
    QTest::newRow("a key of a group at the top")
        << QByteArray("x\\y=1\n[Project]\nProjectName=a\n") << QVariantMap{{"x/y", 2}}
        << QByteArray("x\\y=2\n[Project]\nProjectName=a\n");
    // The text gives a/b twice, and the library reads the 2 from [a] although the line under
    // [General] comes later. The save has to change the line that counts: with 5 written under
    // [General], the next open would still read 2.
    QTest::newRow("a key in two sections: the later section name holds, not the later line")
        << QByteArray("[Project]\nProjectName=a\n[a]\nb=2\n[General]\na\\b=1\n") << QVariantMap{{"a/b", 5}}
        << QByteArray("[Project]\nProjectName=a\n[a]\nb=5\n[General]\na\\b=1\n");
    // Three lines spell the key a/b/c. [a\b] and [a%2Fb] are two spellings of one section name,
    // and its last line is the one that is read, so the 3 becomes 5 and the other two lines stay.
    QTest::newRow("a key in a section and in one named with a slash")
        << QByteArray("[Project]\nProjectName=a\n[a\\b]\nc=2\n[a]\nb\\c=1\n[a%2Fb]\nc=3\n") << QVariantMap{{"a/b/c", 5}}
        << QByteArray("[Project]\nProjectName=a\n[a\\b]\nc=2\n[a]\nb\\c=1\n[a%2Fb]\nc=5\n");
    QTest::newRow("a group removed with keys of empty parts")
        << baHead + "k=1\n/b=2\n[G/]\nf=3\n"
        << QVariantMap{{"G", kRemove}} << QByteArray("[Project]\nProjectName=a\n[G]\n[G/]\n");
    QTest::newRow("a byte order mark stays before a key added at the top")
        << QByteArray("\xef\xbb\xbf[Project]\nProjectName=a\n") << QVariantMap{{"top", 1}}
        << QByteArray("\xef\xbb\xbftop=1\n[Project]\nProjectName=a\n");
    // The first line is removed and a key is added at the top in one save. The byte order mark
    // belongs to the file and not to the line after it, so it must come before the new key.
    QTest::newRow("a byte order mark stays when the first line goes")
        << QByteArray("\xef\xbb\xbfk=1\n[Project]\nProjectName=a\n") << QVariantMap{{"k", kRemove}, {"top", 1}}
        << QByteArray("\xef\xbb\xbftop=1\n[Project]\nProjectName=a\n");
    QTest::newRow("a byte order mark") << QByteArray("\xef\xbb\xbf[Project]\nProjectName=a\n")
                                       << QVariantMap{{"Project/x", 1}}
                                       << QByteArray("\xef\xbb\xbf[Project]\nProjectName=a\nx=1\n");
}

// A file with lines the settings library reads in its own way: the store
// holds what the library reads, and a save writes what reads back as that.
void TestSettingsStore::oddLinesSaveAsTheyRead()
{
    QFETCH(QByteArray, original);
    QFETCH(QVariantMap, writes);
    QFETCH(QByteArray, expected);
    OpenedProject project(original);
    QVERIFY2(project.pStore, qPrintable(project.strError));
    // A second copy under a name that no store is open on. The same writes go to both, so the
    // settings library working on the copy shows what the store ought to hold.
    const QString strPlain = writeBytes(project.dir, original, QStringLiteral("plain.ini"));
    // Reads the keys with their values through Settings, which means from the store for the
    // project and from the disk for the copy. Comparing the maps covers keys that are missing as
    // well as keys too many.
    const auto stateOf = [](const QString &strPath) {
        Settings settings(strPath, QSettings::IniFormat);
        QVariantMap map;
        const QStringList lKeys = settings.allKeys();
        for (const QString &strKey : lKeys)
            map.insert(strKey, settings.value(strKey));
        return map;
    };
    QCOMPARE(stateOf(project.strFile), stateOf(strPlain));
    apply(project.strFile, writes);
    apply(strPlain, writes);
    const QVariantMap mapHeld = stateOf(project.strFile);
    QCOMPARE(mapHeld, stateOf(strPlain));
    QVERIFY2(project.pStore->save(&project.strError), qPrintable(project.strError));
    QCOMPARE(readFileBytes(project.strFile), expected);
    // The old store is closed before the file is opened again. Assigning the new store directly
    // would open it while the first still held the same file name. What is read afterwards can
    // then only come from the saved bytes.
    project.pStore.reset();
    project.pStore = SettingsStore::open(project.strFile, false, &project.strError);
    QVERIFY2(project.pStore, qPrintable(project.strError));
    QCOMPARE(stateOf(project.strFile), mapHeld);
}

void TestSettingsStore::notAProjectIsRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    QByteArray baRandom(4096, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator random(36);
    for (char &c : baRandom)
        c = char(random.bounded(256));
    QTest::newRow("random bytes") << baRandom << "is not a project file: it holds binary data";
    // The first line has 10 bytes and the second 14, so the NUL stands at offset 24, as the
    // message says. The length 29 is given because the array would otherwise end at the NUL.
    QTest::newRow("a NUL byte") << QByteArray("[Project]\nProjectName=a\n\0x=1\n", 29)
                                << "is not a project file: it holds binary data (a NUL byte at offset 24)";
    QTest::newRow("no [Project] group") << QByteArray("[ConfigItem1]\nItemType=ComObject\n")
                                        << "is not a project file: it has no [Project] group";
    // Groups are saved in alphabetical order here, so [Project] comes last and is the first thing
    // missing when a write was cut off. That makes a missing [Project] a good sign of a damaged
    // file.
    const QByteArray baSaved = "[ComDevice1]\nActive=true\nDeviceName=/bin/cat\nDeviceType=Process\n\n[ConfigItem1]\n"
                               "ItemName=ComDevice1\nItemType=ComObject\n\n[Project]\nProjectName=p\n";
    QTest::newRow("a saved project cut short") << baSaved.left(baSaved.size() / 2) << "is not a project file: it";
    QTest::newRow("a saved project cut after a group")
        << baSaved.left(baSaved.indexOf("[ConfigItem1]")) << "is not a project file: it has no [Project] group";
    QTest::newRow("a section name without ]") << QByteArray("[Project]\nProjectName=a\n[ConfigItem1\nx=1\n")
                                              << "is no INI text (line 3: a section name without \"]\")";
    QTest::newRow("a quote never closed") << QByteArray("[Project]\nProjectName=\"a\nTitle=b\n")
                                          << "is no INI text (line 2: a quote that is never closed)";
    QTest::newRow("an empty file") << QByteArray() << "it has no [Project] group";
    // The bytes from \x01 to \x08 are eight and \x0e and \x0f make ten, the number in the message.
    // They stand on a line of their own, outside a value, unlike those of the next test.
    QTest::newRow("control characters outside keys")
        << QByteArray("[Project]\nProjectName=a\n\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f\n")
        << "is not a project file: it holds binary data (10 control characters)";
}

void TestSettingsStore::controlCharactersInValuesOpenAfterASave_data()
{
    QTest::addColumn<int>("iControls");
    QTest::addColumn<int>("iPadding");
    // Values may hold raw control characters (a send delimiter of ETX, say);
    // a save that drops a key leaves the file smaller, never refused.
    QTest::newRow("just below one in a hundred of the file") << 12 << 1140;
    // 40 of 207 bytes are control characters, so here the share is already high at the first open.
    QTest::newRow("more than one in a hundred") << 40 << 100;
}

void TestSettingsStore::controlCharactersInValuesOpenAfterASave()
{
    QFETCH(int, iControls);
    QFETCH(int, iPadding);
    QTemporaryDir dir;
    const QByteArray baContent = "[Project]\nProjectName=p\n[ComDevice1]\nLineDelimiterSend=\""
        + QByteArray(iControls, '\x03') + "\"\nPadding=" + QByteArray(iPadding, 'x') + "\n";
    const QString strFile = writeBytes(dir, baContent);
    QString strError;
    std::unique_ptr<SettingsStore> pStore = SettingsStore::open(strFile, false, &strError);
    QVERIFY2(pStore, qPrintable(strError));
    {
        Settings settings(strFile, QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("ComDevice1/LineDelimiterSend")).toString(),
                 QString(iControls, QChar(3)));
        // Drops the key that makes up most of the file, so the save below writes a much smaller
        // text with the same number of control characters.
        settings.remove(QStringLiteral("ComDevice1/Padding"));
    }
    QVERIFY2(pStore->save(&strError), qPrintable(strError));
    pStore.reset();
    // The characters must still be there as raw bytes. If the save had turned them into escapes,
    // the second open would prove nothing about raw ones.
    QVERIFY(readFileBytes(strFile).contains(QByteArray(iControls, '\x03')));
    pStore = SettingsStore::open(strFile, false, &strError);
    QVERIFY2(pStore, qPrintable(strError));
    Settings settings(strFile, QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("ComDevice1/LineDelimiterSend")).toString(), QString(iControls, QChar(3)));
    QVERIFY(!settings.contains(QStringLiteral("ComDevice1/Padding")));
}

void TestSettingsStore::notAProjectIsRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString strFile = writeBytes(dir, content);
    QString strError;
    QVERIFY(!SettingsStore::open(strFile, false, &strError));
    QVERIFY2(strError.startsWith(strFile) && strError.contains(reason), qPrintable(strError));
    // The check without opening has to give the very same message as the failed open, so a caller
    // can ask beforehand and show the same reason.
    QCOMPARE(SettingsStore::check(strFile), strError);
    // Nothing of it was read into a store: settings on it go to the file.
    QVERIFY(SettingsStore::memoryPathFor(strFile).isEmpty());
    QCOMPARE(readFileBytes(strFile), content);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"p.nvp"});
}

void TestSettingsStore::badValuesAreReportedOnce()
{
    OpenedProject project("[Project]\nProjectName=a\n[ComDevice1]\nPort=99999\nTitle=x\nTitle=y\nTitle=z\n");
    QVERIFY2(project.pStore, qPrintable(project.strError));
    // Two rounds with a new Settings object each: the bad port is met twice, yet the list below
    // holds it once. That the objects differ shows that the store remembers the report.
    for (int i = 0; i < 2; ++i) {
        Settings settings(project.strFile, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("ComDevice1"));
        QCOMPARE(readInteger(settings, QStringLiteral("Port"), 4000, 0, 65535), qint64(4000));
        QCOMPARE(settings.value(QStringLiteral("Title")).toString(), QStringLiteral("z"));
    }
    // The repeated title comes first although the port stands on an earlier line, because repeated
    // keys are found when the file is opened and a bad value only when a reader asks for it.
    // Taking the list also empties it.
    QCOMPARE(project.pStore->takeProblems(),
             (QStringList{"ComDevice1/Title: given 3 times (lines 5, 6, 7: x, y, z), using z",
                          "ComDevice1/Port: invalid value 99999 (allowed 0 to 65535), using 4000"}));
    // Reported once for as long as the project is open.
    Settings settings(project.strFile, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("ComDevice1"));
    readInteger(settings, QStringLiteral("Port"), 4000, 0, 65535);
    QVERIFY(project.pStore->takeProblems().isEmpty());
}

void TestSettingsStore::valuesNotUsedAsWrittenStay_data()
{
    QTest::addColumn<QByteArray>("value"); // of G/k, as written
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QVariant>("used"); // what the reader gives, written back
    QTest::addColumn<QString>("report"); // "" for none

    QTest::newRow("a truth value that is none") << QByteArray("Mrue") << "bool" << QVariant(true)
                                                << "G/k: invalid value Mrue (allowed true or false), using true";
    // The library reads the value as a list of two items, so the report shows them joined as "a,b"
    // and not with the blank of the file.
    QTest::newRow("a list for a truth value") << QByteArray("a, b") << "bool" << QVariant(true)
                                              << "G/k: invalid value a,b (allowed true or false), using true";
    QTest::newRow("a truth value in capitals") << QByteArray("FALSE") << "bool" << QVariant(false) << "";
    QTest::newRow("a number for a truth value") << QByteArray("2") << "bool" << QVariant(true) << "";
    QTest::newRow("0 for a truth value") << QByteArray("0") << "bool" << QVariant(false) << "";
    QTest::newRow("a point in a malformed variant")
        << QByteArray("@Variant(garbage)") << "point" << QVariant(QPointF(16, 1))
        << "G/k: invalid value @Variant(garbage) (allowed a point), using (16, 1)";
    // The @Point form holds whole numbers only. Cutting 0.5 to 0 would give a point that nobody
    // wrote, so the value is refused as a whole and the default (16, 1) is used.
    QTest::newRow("a real in the integer form of a point")
        << QByteArray("@Point(0.5 3)") << "point" << QVariant(QPointF(16, 1))
        << "G/k: invalid value @Point(0.5 3) (allowed a point), using (16, 1)";
    QTest::newRow("a text for a point") << QByteArray("100,100") << "point" << QVariant(QPointF(16, 1))
                                        << "G/k: invalid value 100,100 (allowed a point), using (16, 1)";
    QTest::newRow("a point with a zero") << QByteArray("@Point(0 3)") << "point" << QVariant(QPointF(0, 3)) << "";
    QTest::newRow("a rectangle of three numbers")
        << QByteArray("@Rect(1 2 3)") << "rect" << QVariant(QRect(0, 0, 100, 100))
        << "G/k: invalid value @Rect(1 2 3) (allowed a rectangle), using (0, 0, 100, 100)";
    QTest::newRow("a rectangle at the origin")
        << QByteArray("@Rect(0 0 10 10)") << "rect" << QVariant(QRect(0, 0, 10, 10)) << "";
    // The right edge is x + width - 1, here -2147483648 - 1 - 1, which is below the smallest
    // 32-bit integer.
    QTest::newRow("a rectangle whose right edge no integer holds")
        << QByteArray("@Rect(-2147483648 -2147483648 -1 -1)") << "rect" << QVariant(QRect(0, 0, 100, 100))
        << "G/k: invalid value @Rect(-2147483648 -2147483648 -1 -1) (allowed a rectangle), using (0, 0, 100, 100)";
    // The counterpart that just fits: 2147483547 + 100 - 1 is 2147483646, one below the largest
    // 32-bit integer, so it must be accepted without a report.
    QTest::newRow("a rectangle at the right end of the integers")
        << QByteArray("@Rect(2147483547 0 100 10)") << "rect" << QVariant(QRect(2147483547, 0, 100, 10)) << "";
    QTest::newRow("a rectangle of reals beyond the integers")
        << QByteArray("@Variant(\\0\\0\\0\\x14\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0"
                      "\\x7e\\x37\\xe4\\x3c\\x88\\0\\x75\\x9c\\x3f\\xf0\\0\\0\\0\\0\\0\\0)")
        << "rect" << QVariant(QRect(0, 0, 100, 100))
        << "G/k: invalid value @Variant(\\0\\0\\0\\x14\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0"
           "\\0\\0\\x7e\\x37\\xe4\\x3c\\x88\\0\\x75\\x9c\\x3f\\xf0\\0\\0\\0\\0\\0\\0) (allowed a "
           "rectangle), using (0, 0, 100, 100)";
    QTest::newRow("a point in a variant cut short")
        << QByteArray("@Variant(\\0\\0\\0\\x1a@P\\0\\0\\0\\0\\0\\0)") << "point" << QVariant(QPointF(16, 1))
        << "G/k: invalid value @Variant(\\0\\0\\0\\x1a@P\\0\\0\\0\\0\\0\\0) (allowed a point), using (16, 1)";
    QTest::newRow("a point in a whole variant")
        << QByteArray("@Variant(\\0\\0\\0\\x1a@P\\0\\0\\0\\0\\0\\0@P\\0\\0\\0\\0\\0\\0)") << "point"
        << QVariant(QPointF(64, 64)) << "";
    QTest::newRow("a truth value in a variant cut short")
        << QByteArray("@Variant(\\0\\0\\0\\x1)") << "bool" << QVariant(true)
        << "G/k: invalid value @Variant(\\0\\0\\0\\x1) (allowed true or false), using true";
    QTest::newRow("a number that is none") << QByteArray("12ab") << "integer" << QVariant(qint64(4000))
                                           << "G/k: invalid value 12ab (allowed 0 to 65535), using 4000";
    QTest::newRow("a number in a malformed variant")
        << QByteArray("@Variant(garbage)") << "integer" << QVariant(qint64(4000))
        << "G/k: invalid value @Variant(garbage) (allowed 0 to 65535), using 4000";
    // An empty value counts as not set. The reader gives its default, but the user made no
    // mistake, so nothing is reported.
    QTest::newRow("an empty truth value: unset") << QByteArray("") << "bool" << QVariant(true) << "";
    QTest::newRow("an empty number: unset") << QByteArray("") << "integer" << QVariant(qint64(4000)) << "";
    QTest::newRow("a truth value the library reads nothing of")
        << QByteArray("@ByteArray(\\x)") << "bool" << QVariant(true)
        << "G/k: invalid value @ByteArray(\\x) (allowed true or false), using true";
    QTest::newRow("a text the library reads nothing of")
        << QByteArray("@ByteArray(\\x)") << "text" << QVariant(QStringLiteral("dflt"))
        << "G/k: invalid value @ByteArray(\\x) (allowed a text), using dflt";
    QTest::newRow("a point for a text") << QByteArray("@Point(1 2)") << "text" << QVariant(QStringLiteral("dflt"))
                                        << "G/k: invalid value @Point(1 2) (allowed a text), using dflt";
    QTest::newRow("a text with commas") << QByteArray("a, b") << "text" << QVariant(QStringLiteral("a,b")) << "";
    // An empty byte array is a text that was set to nothing, so the result is an empty text and
    // not the default.
    QTest::newRow("an empty byte array") << QByteArray("@ByteArray()") << "text" << QVariant(QString()) << "";
}

// A value a reader cannot use is reported once and stays in the file: the
// program writing back what it used in its place is no change, any other
// value is one.
void TestSettingsStore::valuesNotUsedAsWrittenStay()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, reader);
    QFETCH(QVariant, used);
    QFETCH(QString, report);
    const QByteArray baContent = "; mine\n[Project]\nProjectName=a\n[G]\nk=" + value + "\nj=1\n";
    OpenedProject project(baContent);
    QVERIFY2(project.pStore, qPrintable(project.strError));
    // Opens new settings for each reading and picks the reader by its name in the row. The
    // defaults here are the values that the rows expect after "using", so both must be changed
    // together. A name that is not listed falls through to the integer reader.
    const auto read = [&]() -> QVariant {
        Settings settings(project.strFile, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("G"));
        if (reader == QLatin1String("bool"))
            return readBool(settings, QStringLiteral("k"), true);
        if (reader == QLatin1String("point"))
            return readPoint(settings, QStringLiteral("k"), QPointF(16, 1));
        if (reader == QLatin1String("rect"))
            return readRect(settings, QStringLiteral("k"), QRect(0, 0, 100, 100));
        if (reader == QLatin1String("text"))
            return readText(settings, QStringLiteral("k"), QStringLiteral("dflt"));
        return readInteger(settings, QStringLiteral("k"), 4000, 0, 65535);
    };
    for (int i = 0; i < 2; ++i)
        QVERIFY(sameSettingValue(read(), used));
    QCOMPARE(project.pStore->takeProblems(), report.isEmpty() ? QStringList() : QStringList{report});

    // Written back, in another form too, the value leaves the text.
    apply(project.strFile, {{"G/k", used}});
    // The program may hold the point it was given in whole numbers. (16, 1) as integers is the
    // same value and must not count as a change either.
    if (used.typeId() == QMetaType::QPointF)
        apply(project.strFile, {{"G/k", used.toPointF().toPoint()}});
    // The store remembers which value a reader used in place of the bad text. Getting this value
    // back means that nobody changed anything, so the text of the file is kept for its author to
    // mend.
    QVERIFY(!project.pStore->isChanged());
    QVERIFY2(project.pStore->save(&project.strError), qPrintable(project.strError));
    QCOMPARE(readFileBytes(project.strFile), baContent);
    // A change of another key keeps it too.
    apply(project.strFile, {{"G/j", 2}});
    QVERIFY2(project.pStore->save(&project.strError), qPrintable(project.strError));
    QByteArray baExpected = baContent;
    baExpected.replace("j=1", "j=2");
    QCOMPARE(readFileBytes(project.strFile), baExpected);

    // Another value is a change; the one used before is then one as well,
    // unless it means what the file holds.
    apply(project.strFile, {{"G/k", QStringLiteral("other")}});
    QVERIFY(project.pStore->isChanged());
    apply(project.strFile, {{"G/k", used}});
    // Nothing was saved since k was written, so a plain QSettings still finds the original value
    // on the disk. For "Mrue" the value used, true, differs from it and is now a real change; for
    // "0" the value false means the same as the file, and the store is unchanged again.
    const QVariant original = QSettings(project.strFile, QSettings::IniFormat).value(QStringLiteral("G/k"));
    QCOMPARE(project.pStore->isChanged(), !sameSettingValue(original, used));
}

void TestSettingsStore::valuesCutByACommentAreNamed_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("report"); // "" for none

    QTest::newRow("a ';' for a value") << QByteArray("LineDelimiterReceive=;")
                                       << "G/LineDelimiterReceive: an unquoted ';' starts a comment in ;, using \"\"";
    // Without quotes the value ends at the semicolon, so "a" is used. The report shows both the
    // text as written and what is left of it, since the reader alone could not know that something
    // was lost.
    QTest::newRow("a ';' inside a value") << QByteArray("MetaDataReceive=a;b")
                                          << "G/MetaDataReceive: an unquoted ';' starts a comment in a;b, using \"a\"";
    QTest::newRow("a comment after no value")
        << QByteArray("LineDelimiterSend= ; none")
        << "G/LineDelimiterSend: an unquoted ';' starts a comment in ; none, using \"\"";
    // A value followed by a blank and a comment is ordinary use and must not be reported, or
    // hand-written files with notes would give a message for each such line.
    QTest::newRow("a comment after a value and a blank") << QByteArray("Active=1 ; the only device") << "";
    QTest::newRow("a ';' in quotes") << QByteArray("LineDelimiterReceive=\";\"") << "";
    QTest::newRow("a comment line") << QByteArray("; LineDelimiterReceive=;") << "";
}

void TestSettingsStore::valuesCutByACommentAreNamed()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, report);
    const QByteArray baContent = "[Project]\nProjectName=a\n[G]\n" + line + "\nk=1\n";
    OpenedProject project(baContent);
    QVERIFY2(project.pStore, qPrintable(project.strError));
    QCOMPARE(project.pStore->takeProblems(), report.isEmpty() ? QStringList() : QStringList{report});
    // What the key means is as before.
    QSettings plain(project.strFile, QSettings::IniFormat);
    // The report must not alter what is read: for each key of the file the store has to agree with
    // the settings library reading the same text.
    Settings settings(project.strFile, QSettings::IniFormat);
    for (const QString &strKey : plain.allKeys())
        QCOMPARE(settings.value(strKey), plain.value(strKey));
}

void TestSettingsStore::valuesClaimingMoreThanTheirBytesAreNotRead_data()
{
    QTest::addColumn<QByteArray>("value"); // of G/k, as written
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QVariant>("used"); // what the reader gives
    QTest::addColumn<QString>("why"); // in the report

    // The claim is the number in the four bytes after the type, \x7f\xff\xff\xff or 2147483647.
    // The one byte said to be left is the closing parenthesis, which still counts as part of the
    // stream.
    const QByteArray baTexts31 = "@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)";
    const QString strItems31 = QStringLiteral("claims 2147483647 items with 1 byte left");
    // Reading the item count as given would make the library reserve room for two thousand million
    // items before it notices that none follow. The check therefore compares the count with the
    // bytes that are left before the library sees the value.
    QTest::newRow("a list of 2^31 texts, read as a point")
        << baTexts31 << "point" << QVariant(QPointF(16, 1)) << strItems31;
    QTest::newRow("a list of variants in the form \\t(-2143(")
        << QByteArray("@Variant(\\0\\0\\0\\t(-2143()") << "text" << QVariant(QStringLiteral("dflt"))
        << "claims 674050609 items with 4 bytes left";
    QTest::newRow("a map of 2^32 - 1 pairs") << QByteArray("@Variant(\\0\\0\\0\\b\\xff\\xff\\xff\\xff)") << "bool"
                                             << QVariant(true) << "claims 4294967295 items with 1 byte left";
    // The count \0\x1\0\0 is 65536. The four zero bytes after it and the closing parenthesis are
    // the five bytes left.
    QTest::newRow("a hash of 65536 pairs in 5 bytes")
        << QByteArray("@Variant(\\0\\0\\0\\x1c\\0\\x1\\0\\0\\0\\0\\0\\0)") << "integer" << QVariant(qint64(4000))
        << "claims 65536 items with 5 bytes left";
    // From here on the claim sits inside another value whose own count is honest, so the check has
    // to go into lists, maps and variants and cannot stop at the first count.
    QTest::newRow("a list of 2^31 texts in a list")
        << QByteArray("@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)") << "point"
        << QVariant(QPointF(16, 1)) << strItems31;
    QTest::newRow("a list of 4096 variants in a map")
        << QByteArray("@Variant(\\0\\0\\0\\b\\0\\0\\0\\x1\\0\\0\\0\\x2\\0k\\0\\0\\0\\t\\0\\0\\x10\\0)") << "text"
        << QVariant(QStringLiteral("dflt")) << "claims 4096 items with 1 byte left";
    QTest::newRow("a list of 2^31 texts in a variant in a variant")
        << QByteArray("@Variant(\\0\\0\\0\\x29\\0\\0\\0\\x29\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)") << "point"
        << QVariant(QPointF(16, 1)) << strItems31;
    QTest::newRow("a byte array of 2^31 bytes")
        << QByteArray("@Variant(\\0\\0\\0\\f\\x7f\\xff\\xff\\xff)") << "text" << QVariant(QStringLiteral("dflt"))
        << "claims 2147483647 bytes with 1 byte left";
    QTest::newRow("a text of 2^31 bytes")
        << QByteArray("@Variant(\\0\\0\\0\\n\\x7f\\xff\\xff\\xfe)") << "text" << QVariant(QStringLiteral("dflt"))
        << "claims 2147483646 bytes of text with 1 byte left";
    QTest::newRow("the form of a date and time") << QByteArray("@DateTime(\\0\\0\\0\\v\\0\\x7f\\xff\\xff\\xff)")
                                                 << "point" << QVariant(QPointF(16, 1)) << strItems31;
    // The harmful form is only the second item of a list. Items have to be checked one by one, and
    // the whole value is left unread if one of them fails.
    QTest::newRow("an item of a list") << QByteArray("a, " + baTexts31) << "text" << QVariant(QStringLiteral("dflt"))
                                       << strItems31;
    QTest::newRow("in quotes") << QByteArray('"' + baTexts31 + '"') << "point" << QVariant(QPointF(16, 1))
                               << strItems31;
    // \x40 is the escaped form of "@". The library undoes the escape before it looks for
    // "@Variant(", so a check of the raw text alone would miss this spelling.
    QTest::newRow("with an escaped @") << QByteArray("\\x40" + baTexts31.mid(1)) << "point" << QVariant(QPointF(16, 1))
                                       << strItems31;
    // Each level is harmless by itself, but reading nested variants goes one call deeper for each.
    // 70 levels are more than the 64 allowed, so the value is refused for its depth.
    QTest::newRow("variants nested 70 deep")
        << QByteArray("@Variant(" + QByteArray("\\0\\0\\0\\x29").repeated(70) + "\\0\\0\\0\\x1\\x1)") << "bool"
        << QVariant(true) << "nests values more than 64 deep";
    // Some kinds are refused whatever their bytes say, since the check does not walk through their
    // content. The report then names the kind instead of a count.
    QTest::newRow("a region") << QByteArray("@Variant(\\0\\0\\0H\\0\\0\\0\\0)") << "text"
                              << QVariant(QStringLiteral("dflt"))
                              << "holds a value of the kind QRegion, which is not read";
    QTest::newRow("an image") << QByteArray("@Variant(\\0\\0\\0\\x46\\0\\0\\0\\0)") << "text"
                              << QVariant(QStringLiteral("dflt"))
                              << "holds a value of the kind QImage, which is not read";
    QTest::newRow("a polygon of 2^28 points") << QByteArray("@Variant(\\0\\0\\0\\xb7\\x10\\0\\0\\0)") << "point"
                                              << QVariant(QPointF(16, 1)) << "claims 268435456 items with 1 byte left";
    QTest::newRow("a CBOR value") << QByteArray("@Variant(\\0\\0\\0\\x35\\0\\0\\0\\x1\\x80)") << "text"
                                  << QVariant(QStringLiteral("dflt"))
                                  << "holds a value of the kind QCborValue, which is not read";
    // The library would read it at once, for seconds, while the program serves nothing else.
    QTest::newRow("a value of 17 MiB") << QByteArray(17 * 1024 * 1024, 'x') << "text"
                                       << QVariant(QStringLiteral("dflt"))
                                       << "is 17825792 bytes long (allowed up to 16777216)";
}

// A value whose stream states more items or bytes than follow is never read
// by the library: the open finishes, the value is named once, a reader takes
// its default without another word, and the text stays through writes back
// and saves of other keys.
void TestSettingsStore::valuesClaimingMoreThanTheirBytesAreNotRead()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, reader);
    QFETCH(QVariant, used);
    QFETCH(QString, why);
    const QByteArray baContent = "; mine\n[Project]\nProjectName=a\n[G]\nk=" + value + "\nj=1\n";
    // A long value is shown by its start.
    const QString strShown =
        value.size() > 200 ? QString::fromLatin1(value.left(200)) + QStringLiteral("...") : QString::fromLatin1(value);
    // The expected report is built from the value as it stands in the file, with its escapes, and
    // from the reason of the row. Only the first 200 characters of a longer value are shown.
    const QString strReport = QStringLiteral("G/k: %1 %2, not read").arg(strShown, why);
    OpenedProject project(baContent);
    QVERIFY2(project.pStore, qPrintable(project.strError));
    const auto read = [&]() -> QVariant {
        Settings settings(project.strFile, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("G"));
        if (reader == QLatin1String("bool"))
            return readBool(settings, QStringLiteral("k"), true);
        if (reader == QLatin1String("point"))
            return readPoint(settings, QStringLiteral("k"), QPointF(16, 1));
        if (reader == QLatin1String("text"))
            return readText(settings, QStringLiteral("k"), QStringLiteral("dflt"));
        return readInteger(settings, QStringLiteral("k"), 4000, 0, 65535);
    };
    for (int i = 0; i < 2; ++i)
        QVERIFY(sameSettingValue(read(), used));
    // Named once, by the store: the reader adds nothing.
    QCOMPARE(project.pStore->takeProblems(), QStringList{strReport});
    // To a direct question the value does not exist at all, so code that does not use one of the
    // checked readers gets its own default too.
    QVERIFY(!Settings(project.strFile, QSettings::IniFormat).value(QStringLiteral("G/k")).isValid());

    // What the reader used, written back, is no change; a save of another key keeps the text.
    apply(project.strFile, {{"G/k", used}});
    QVERIFY(!project.pStore->isChanged());
    apply(project.strFile, {{"G/j", 2}});
    QVERIFY2(project.pStore->save(&project.strError), qPrintable(project.strError));
    QByteArray baExpected = baContent;
    baExpected.replace("j=1", "j=2");
    QCOMPARE(readFileBytes(project.strFile), baExpected);
    // Closing the store must not write anything either, so the file is compared once more
    // afterwards.
    project.pStore.reset();
    QCOMPARE(readFileBytes(project.strFile), baExpected);

    // Named again at the next open; a value the user sets replaces it.
    project.pStore = SettingsStore::open(project.strFile, false, &project.strError);
    QVERIFY2(project.pStore, qPrintable(project.strError));
    QCOMPARE(project.pStore->takeProblems(), QStringList{strReport});
    // A text different from the default is a real change by the user. It replaces the unreadable
    // value and only that line.
    apply(project.strFile, {{"G/k", QStringLiteral("mine")}});
    QVERIFY2(project.pStore->save(&project.strError), qPrintable(project.strError));
    baExpected.replace(QByteArray("k=" + value), QByteArray("k=mine"));
    QCOMPARE(readFileBytes(project.strFile), baExpected);
}

// Values of every kind the library writes read through the store as the
// library reads them from the file, and none is named.
void TestSettingsStore::valuesThatFitReadAsBefore()
{
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("p.nvp"));
    const QVariantMap mapValues = valuesOfEveryKind();
    {
        // A plain QSettings writes the file, so the values stand there in exactly the forms the
        // library itself chooses. The block ends before the file is copied, because the writer
        // saves when it is destroyed.
        QSettings writer(strFile, QSettings::IniFormat);
        writer.setValue(QStringLiteral("Project/ProjectName"), QStringLiteral("a"));
        for (auto it = mapValues.cbegin(); it != mapValues.cend(); ++it)
            writer.setValue(QStringLiteral("V/") + it.key(), it.value());
    }
    // The library reads its own copy afresh (it keeps what it wrote under the file's name).
    const QString strCopy = dir.filePath(QStringLiteral("copy.ini"));
    QVERIFY(QFile::copy(strFile, strCopy));
    QString strError;
    std::unique_ptr<SettingsStore> pStore = SettingsStore::open(strFile, false, &strError);
    QVERIFY2(pStore, qPrintable(strError));
    QCOMPARE(pStore->takeProblems(), QStringList());
    const QSettings plain(strCopy, QSettings::IniFormat);
    Settings settings(strFile, QSettings::IniFormat);
    for (auto it = mapValues.cbegin(); it != mapValues.cend(); ++it) {
        const QString strKey = QStringLiteral("V/") + it.key();
        // Both sides are read back from text, so a detail that the library loses in writing is
        // missing on both and does not fail the test. What counts is that the store changes
        // nothing.
        QVERIFY2(readTheSame(settings.value(strKey), plain.value(strKey)), qPrintable(it.key()));
        QVERIFY(!SettingsStore::isNotRead(strFile, strKey));
    }
}

void TestSettingsStore::longNamesAreNotRead_data()
{
    QTest::addColumn<QByteArray>("head"); // the text before the name
    QTest::addColumn<QByteArray>("tail"); // after it
    QTest::addColumn<QString>("named"); // the report, "%1" for the start of the name

    const QByteArray baTop = "; mine\n[Project]\nProjectName=a\n[G]\nj=1\n";
    QTest::newRow("a key name of 100 MB in the middle")
        << baTop + "\n" << QByteArray("=1\nafter=2\n[H]\nk=2\n")
        << "G/%1: a key name of 104857600 bytes (allowed up to 65536) on line 7, not read";
    QTest::newRow("a key name of 100 MB at the end, in quotes, no line break")
        << baTop + "[H]\nk=2\n[G]\n" << QByteArray("=\"1")
        << "G/%1: a key name of 104857600 bytes (allowed up to 65536) on line 9, not read";
    QTest::newRow("a group name of 100 MB in the middle")
        << baTop + "[" << QByteArray("]\nlost=1\n[H]\nk=2\n")
        << "[%1]: a group name of 104857600 bytes (allowed up to 65536) on line 6, not read, nor its keys";
    // The blanks inside the brackets are not counted as part of the name, the line breaks before
    // and after are CRLF, and the last key has no line break, so a save has to keep these bytes as
    // they are.
    QTest::newRow("a group name of 100 MB at the end, a key in it")
        << baTop + "[H]\nk=2\n\r\n[  " << QByteArray("  ]\r\nlost=1")
        << "[%1]: a group name of 104857600 bytes (allowed up to 65536) on line 9, not read, nor its keys";
}

// A key or group whose name is far longer than any (a corrupted file) is
// named once and never given to the settings library: the open takes about
// the time and memory of reading the file, the other keys read as written,
// the keys of a long group are none, and the text stays through saves.
void TestSettingsStore::longNamesAreNotRead()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    QFETCH(QString, named);
    const qsizetype kNameBytes = 100 * 1024 * 1024;
    QByteArray baContent;
    // Reserves the full size first, so that the 100 MB are not copied again while the text is put
    // together.
    baContent.reserve(head.size() + kNameBytes + tail.size());
    baContent += head;
    baContent += QByteArray(kNameBytes, 'n');
    baContent += tail;
    QTemporaryDir dir;
    const QString strFile = writeBytes(dir, baContent);

    // The peak is reset only now, after the test has built its own copy of the text and written
    // it, so that this memory is not charged to the open.
    QVERIFY(resetPeakRss());
    const qint64 iRssBefore = peakRss();
    QElapsedTimer timer;
    timer.start();
    QString strError;
    std::unique_ptr<SettingsStore> pStore = SettingsStore::open(strFile, false, &strError);
    QVERIFY2(pStore, qPrintable(strError));
    // And a first look at its keys, as the program's readers take.
    QStringList lKeys = Settings(strFile, QSettings::IniFormat).allKeys();
    const qint64 iOpenMs = timer.elapsed();
    const qint64 iGrowth = peakRss() - iRssBefore;
    qInfo("opened in %lld ms, peak memory %lld MB above the start", iOpenMs, iGrowth / (1024 * 1024));
    // About the reading of the file: before, seconds and many times its size.
    QVERIFY2(iOpenMs < scaledMs(4000), qPrintable(QStringLiteral("opened in %1 ms").arg(iOpenMs)));
    // The open may need up to twice the file size, enough to hold the text and work on it, but not
    // a converted copy of the name for each step.
    QVERIFY2(iGrowth < 2 * baContent.size(), qPrintable(QStringLiteral("%1 bytes more").arg(iGrowth)));

    QCOMPARE(pStore->takeProblems(), QStringList{named.arg(QString(200, QLatin1Char('n')) + QStringLiteral("..."))});
    lKeys.sort();
    // The tails that begin with "=1" belong to a long key, and the key "after" in the same group
    // must still be read. In the other rows "lost" belongs to the long group and must not appear,
    // not even as a key of the group before it.
    const QStringList lExpected = tail.startsWith("=1")
        ? QStringList{"G/after", "G/j", "H/k", "Project/ProjectName"}
        : QStringList{"G/j", "H/k", "Project/ProjectName"};
    QCOMPARE(lKeys, lExpected);

    // A save of another key and of a new one changes their lines only.
    apply(strFile, {{"G/j", 2}, {"H/new", 3}});
    QVERIFY2(pStore->save(&strError), qPrintable(strError));
    pStore.reset();
    QByteArray baExpected = baContent;
    // The new key goes to the end of its group H, right after k. The long name, its quotes or
    // brackets and its line breaks must come through byte for byte.
    baExpected.replace("j=1\n", "j=2\n").replace("k=2\n", "k=2\nnew=3\n");
    QVERIFY(readFileBytes(strFile) == baExpected);

    // Named again at the next open, the new key read.
    pStore = SettingsStore::open(strFile, false, &strError);
    QVERIFY2(pStore, qPrintable(strError));
    QCOMPARE(pStore->takeProblems().size(), 1);
    QCOMPARE(Settings(strFile, QSettings::IniFormat).value(QStringLiteral("H/new")).toInt(), 3);
}

// A save that cannot place its changes into the file's lines writes the text
// anew as the settings library writes it: the lines of long names are kept,
// each under its group.
void TestSettingsStore::longNamesStayInATextWrittenAnew()
{
    // 70 * 1024 is 71680 bytes, just beyond the allowed 65536, so the names are long enough to be
    // skipped and the test stays quick.
    const QByteArray baLongKey = QByteArray(70 * 1024, 'n') + "=1\r\n";
    const QByteArray baLongGroup = "[" + QByteArray(70 * 1024, 's') + "]\r\nlost=1\r\n; its note\r\n";
    const QByteArray baContent = "[Project]\r\nProjectName=a\r\n[G]\r\nj=1\r\n" + baLongKey + baLongGroup
        + "[H]\r\nk=\"2\"\r\n";
    OpenedProject project(baContent);
    QVERIFY2(project.pStore, qPrintable(project.strError));
    QCOMPARE(project.pStore->takeProblems().size(), 2);
    // A key the program names beyond the bound reads back as such a line.
    const QString strProgramKey = QStringLiteral("G/") + QString(70 * 1024, QLatin1Char('p'));
    // The name made up by the program is itself beyond the bound. Such a line would not read back
    // as the key, so the changes cannot be placed into the existing lines and the text is written
    // anew.
    apply(project.strFile, {{strProgramKey, 3}, {"G/j", 2}});
    QVERIFY2(project.pStore->save(&project.strError), qPrintable(project.strError));
    project.pStore.reset();
    const QByteArray baSaved = readFileBytes(project.strFile);
    // The original starts with [Project] and CRLF. A text in the library's own form does not, so
    // this proves that the case under test was really reached.
    QVERIFY(!baSaved.startsWith("[Project]\r\n")); // written anew
    QVERIFY(baSaved.contains(QByteArray(QByteArray("[G]\n") + baLongKey)));
    QVERIFY(baSaved.contains(baLongGroup));

    project.pStore = SettingsStore::open(project.strFile, false, &project.strError);
    QVERIFY2(project.pStore, qPrintable(project.strError));
    // Two names from the original file and the one the program wrote. It is now unreadable like
    // the others, which is why it is missing from the keys below.
    QCOMPARE(project.pStore->takeProblems().size(), 3);
    Settings settings(project.strFile, QSettings::IniFormat);
    QStringList lKeys = settings.allKeys();
    lKeys.sort();
    QCOMPARE(lKeys, (QStringList{"G/j", "H/k", "Project/ProjectName"}));
    QCOMPARE(settings.value(QStringLiteral("G/j")).toInt(), 2);
    QCOMPARE(settings.value(QStringLiteral("H/k")).toString(), QStringLiteral("2"));
}

void TestSettingsStore::readingLooksForAnEndByWork_data()
{
    QTest::addColumn<QByteArray>("text"); // followed by a group End

    // Four times the work after which the reader has to look, all in one piece, so a reader that
    // looked only between lines would be found out.
    const qsizetype kBytes = 4 * StopLook::kLookBytes;
    QTest::newRow("a key name") << "[P]\n" + QByteArray(kBytes, 'k') + "=1\n";
    QTest::newRow("a value") << "[P]\nk=" + QByteArray(kBytes, 'v') + "\n";
    QTest::newRow("a group name") << "[" + QByteArray(kBytes, 'g') + "]\nk=1\n";
    QTest::newRow("a comment") << "; " + QByteArray(kBytes, 'c') + "\n[P]\n";
    QTest::newRow("a comment after a value") << "[P]\nk=1 ; " + QByteArray(kBytes, 'c') + "\n";
    QTest::newRow("blank lines") << QByteArray(kBytes, '\n') + "[P]\n";
    QTest::newRow("blanks before a key") << "[P]\n" + QByteArray(kBytes, ' ') + "k=1\n";
    // Each line has 4 bytes, so the lines together make one full stretch of work. No line is long
    // here: the work has to be added up across lines.
    QTest::newRow("short keys") << "[P]\n" + QByteArray("k=1\n").repeated(StopLook::kLookBytes / 4);
}

// The INI reader looks whether it is to stop after every mebibyte of work,
// however the text is cut into lines, and stops at once when it is.
void TestSettingsStore::readingLooksForAnEndByWork()
{
    QFETCH(QByteArray, text);
    const QByteArray baText = text + "[End]\nlast=1\n";
    int iLooks = 0;
    // The last argument is asked again and again during the reading and says whether to stop.
    // Answering false counts the looks and lets the reading go on to the End group, whose key
    // proves that nothing was skipped.
    const IniText whole(baText, false, nullptr, [&iLooks] {
        ++iLooks;
        return false;
    });
    QVERIFY(whole.error().isEmpty());
    QCOMPARE(whole.entries().last().strKey, QStringLiteral("End/last"));
    // A lower bound only, since looking more often does no harm: four looks for the rows of four
    // stretches, one for the short keys.
    QVERIFY2(iLooks >= int(text.size() / StopLook::kLookBytes), qPrintable(QString::number(iLooks)));

    int iStopLooks = 0;
    const IniText stopped(baText, false, nullptr, [&iStopLooks] {
        ++iStopLooks;
        return true;
    });
    // Exactly one look: after the first yes the reader must not go on to the next stretch. It has
    // to report an error as well, or a caller would take the part that was read for the whole
    // file.
    QCOMPARE(iStopLooks, 1);
    QVERIFY(!stopped.error().isEmpty());
    QVERIFY(stopped.entries().isEmpty() || stopped.entries().last().strKey != QStringLiteral("End/last"));
}

void TestSettingsStore::atomicWriteLooksForAnEndByWork_data()
{
    QTest::addColumn<QByteArray>("old"); // the file before, or null: none
    // A second name: written in place after a copy of the old text; only
    // that copy gives way, the file's own bytes are written whole.
    QTest::addColumn<bool>("linked");
    QTest::newRow("a new file") << QByteArray() << false;
    QTest::newRow("a file replaced by a new one") << QByteArray("old text\n") << false;
    QTest::newRow("a file with two names") << QByteArray("old text\n") << true;
}

// A write given a stop looks at it after every mebibyte it writes; asked to
// end, it fails with the stop's reason and leaves the folder as it was (a
// file with two names is written whole once its old text is copied).
void TestSettingsStore::atomicWriteLooksForAnEndByWork()
{
    QFETCH(QByteArray, old);
    QFETCH(bool, linked);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString strFile = dir.filePath(QStringLiteral("big.nvp~"));
    // Sets the folder up afresh: both names are removed, then the old text is written and, if
    // wanted, given a second name by a hard link. A null text means that there was no file at all,
    // which is different from an empty one.
    const auto prepare = [&] {
        QFile::remove(strFile);
        QFile::remove(dir.filePath(QStringLiteral("second")));
        if (old.isNull())
            return true;
        QFile file(strFile);
        return file.open(QIODevice::WriteOnly) && file.write(old) == old.size() && file.flush()
            && (!linked
                || ::link(QFile::encodeName(strFile).constData(),
                          QFile::encodeName(dir.filePath(QStringLiteral("second"))).constData()) == 0);
    };
    const QByteArray baNew(4 * StopLook::kLookBytes, 'n');

    QVERIFY(prepare());
    // The list taken before is compared with the one after the write, so a temporary file left
    // behind by the abandoned write shows up, also a hidden one.
    const QStringList lBefore = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    int iStopLooks = 0;
    QString strError;
    const bool bWritten = writeFileAtomically(strFile, baNew, &strError, [&iStopLooks] {
        ++iStopLooks;
        return true;
    });
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), lBefore);
    // With two names the file's own bytes are overwritten. Stopping in the middle would leave half
    // a text under both, so the write runs to its end even though the stop says yes. The old text
    // to be copied is only a few bytes long.
    if (linked) {
        QVERIFY2(bWritten, qPrintable(strError));
        QCOMPARE(readFileBytes(strFile), baNew);
    } else {
        QVERIFY(!bWritten);
        QCOMPARE(iStopLooks, 1);
        QVERIFY(!strError.isEmpty());
        if (!old.isNull())
            QCOMPARE(readFileBytes(strFile), old);
    }

    // The second write runs with a stop that never asks to end. The text is four stretches long,
    // so at least four looks are expected, also for the file written in place.
    int iLooks = 0;
    QVERIFY2(writeFileAtomically(strFile, baNew, &strError, [&iLooks] {
        ++iLooks;
        return false;
    }), qPrintable(strError));
    QVERIFY2(iLooks >= 4, qPrintable(QString::number(iLooks)));
    QCOMPARE(readFileBytes(strFile), baNew);
}

// The check walks a stream as the library reads it: a whole stream of every
// kind fits and ends where the library's reading ends; a stream cut short or
// with a byte changed either fits and reads as far and with the same status
// as in the library, or is refused before the library reads it.
void TestSettingsStore::variantCheckWalksAsTheLibraryReads()
{
    const QVariantMap mapValues = valuesOfEveryKind();
    int iRefused = 0;
    int iCompared = 0;
    // The two versions of the stream format that the settings library uses, the older for its
    // @Variant form and the newer for @DateTime. The same value can have different bytes in them.
    for (const int iVersion : {int(QDataStream::Qt_4_0), int(QDataStream::Qt_5_6)}) {
        for (auto it = mapValues.cbegin(); it != mapValues.cend(); ++it) {
            QByteArray baWhole;
            {
                QDataStream out(&baWhole, QIODevice::WriteOnly);
                out.setVersion(iVersion);
                out << it.value();
            }
            const VariantCheck whole = checkVariantStream(baWhole, iVersion);
            QVERIFY2(whole.eVerdict == VariantCheck::Fits,
                     qPrintable(it.key() + QLatin1String(": ") + whole.strReason));
            // The walk has to end exactly behind the last byte. Ending earlier or later would mean
            // that it took a field for another length than the library does, and a value after it
            // in a list would be checked from the wrong place.
            QCOMPARE(whole.iEnd, baWhole.size());
            QCOMPARE(whole.iStatus, int(QDataStream::Ok));
            QList<QByteArray> lOthers;
            // For each position one stream is cut there and three have that byte changed: the
            // lowest bit, the highest bit and all bits. A value of n bytes thus gives 4n damaged
            // streams, with wrong types, counts and lengths among them.
            for (qsizetype i = 0; i < baWhole.size(); ++i) {
                lOthers.append(baWhole.left(i));
                for (const char cFlip : {'\x01', '\x80', '\xff'}) {
                    QByteArray baChanged = baWhole;
                    baChanged[i] = char(baChanged[i] ^ cFlip);
                    lOthers.append(baChanged);
                }
            }
            for (const QByteArray &baStream : std::as_const(lOthers)) {
                const VariantCheck check = checkVariantStream(baStream, iVersion);
                // To refuse a damaged stream is allowed and needs no comparison, because the
                // library then never reads it. Only streams let through have to behave as
                // predicted.
                if (check.eVerdict != VariantCheck::Fits) {
                    ++iRefused;
                    continue;
                }
                ++iCompared;
                QByteArray baRead = baStream;
                QDataStream in(&baRead, QIODevice::ReadOnly);
                in.setVersion(iVersion);
                QVariant value;
                in >> value;
                const QByteArray baWhat =
                    it.key().toUtf8() + " version " + QByteArray::number(iVersion) + ": " + baStream.toHex();
                // The position and the status after the library's own reading are the truth that
                // the check is held against. On failure the message holds the value's name, the
                // version and the bytes, enough to repeat the case alone.
                QVERIFY2(check.iEnd == in.device()->pos(), baWhat.constData());
                QVERIFY2(check.iStatus == int(in.status()), baWhat.constData());
            }
        }
    }
    QVERIFY(iRefused > 0);
    // A check that refused nearly everything would pass the loop without comparing much. More
    // streams must have been compared than refused.
    QVERIFY(iCompared > iRefused);
}

void TestSettingsStore::readOnlyProjectIsNeverWritten()
{
    QTemporaryDir dir;
    const QByteArray baContent = "[Project]\nProjectName=a\n";
    const QString strFile = writeBytes(dir, baContent);
    // Taking away the write permission does not stop root, so under root this shows that the store
    // itself looks at the permission bits.
    QVERIFY(QFile::setPermissions(strFile, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QString strError;
    std::unique_ptr<SettingsStore> pStore = SettingsStore::open(strFile, false, &strError);
    QVERIFY2(pStore, qPrintable(strError));
    apply(strFile, {{"Project/ProjectName", "b"}});
    QVERIFY(pStore->isChanged());
    QVERIFY(!pStore->save(&strError));
    QVERIFY2(strError.contains(QStringLiteral("is read-only")), qPrintable(strError));
    QCOMPARE(readFileBytes(strFile), baContent);
    // A failed save must not drop the change, or the user could not save it elsewhere.
    QVERIFY(pStore->isChanged()); // still to be saved
}

void TestSettingsStore::aLookAtPresentKeysWritesNoFillIns_data()
{
    QTest::addColumn<QVariantMap>("writes");
    QTest::addColumn<bool>("changed");
    QTest::newRow("the same values, and keys the file lacks")
        << QVariantMap{{"ConfigItem1/Position", QPointF(100, 100)}, {"ConfigItem1/TitlePosition", QPointF(16, 1)}}
        << false;
    QTest::newRow("a value changed") << QVariantMap{{"ConfigItem1/Position", QPointF(5, 5)},
                                                    {"ConfigItem1/TitlePosition", QPointF(16, 1)}}
                                     << true;
}

// While a look at the keys the file holds lives, a write of a key the file
// does not hold is left out (no fill-in is made), one of a key it holds
// goes in as ever: the look tells a change as a whole write would.
void TestSettingsStore::aLookAtPresentKeysWritesNoFillIns()
{
    QFETCH(QVariantMap, writes);
    QFETCH(bool, changed);
    OpenedProject project(kHandWritten);
    QVERIFY2(project.pStore, qPrintable(project.strError));
    const quint64 uRevision = project.pStore->revision();
    {
        // The look is in force while this object lives. Its block ends before the checks, because
        // the later write of the same keys has to work as usual.
        const SettingsPresentOnly look(project.strFile);
        apply(project.strFile, writes);
    }
    Settings settings(project.strFile, QSettings::IniFormat);
    QVERIFY(!settings.contains(QStringLiteral("ConfigItem1/TitlePosition")));
    QCOMPARE(project.pStore->isChanged(), changed);
    // The revision must move exactly when a value changed. A key left out by the look may not
    // raise it, or code that watches the number would see a change that is not there.
    QCOMPARE(project.pStore->revision() != uRevision, changed);
    // Outside the look the key the file lacks is written as ever.
    apply(project.strFile, writes);
    QVERIFY(settings.contains(QStringLiteral("ConfigItem1/TitlePosition")));
}

// The settings a batch gives out on its file are one object while nobody
// else uses it, at its top group for each user; a user beside it, or on
// another file, gets one of its own.
void TestSettingsStore::aBatchSharesOneSettingsObject()
{
    OpenedProject project(kHandWritten);
    QVERIFY2(project.pStore, qPrintable(project.strError));
    // Sharing works only while a batch for the file is alive, so it is made before the first
    // SharedSettings and outlives them all.
    const SettingsBatch batch(project.strFile);
    Settings *pFirst = nullptr;
    {
        SharedSettings shared(project.strFile);
        pFirst = &*shared;
        // Leaves a group open on purpose. The next user of the same object must start at the top
        // again, or its keys would be looked up below ConfigItem1.
        shared->beginGroup(QStringLiteral("ConfigItem1"));
        // In use: a second user gets another.
        SharedSettings beside(project.strFile);
        QVERIFY(&*beside != pFirst);
        QCOMPARE(beside->group(), QString());
    }
    SharedSettings again(project.strFile);
    // The first user is gone, so its object is given out again. The same address shows that no new
    // one was made.
    QCOMPARE(&*again, pFirst);
    QCOMPARE(again->group(), QString());
    QCOMPARE(again->value(QStringLiteral("ConfigItem1/Position")).toPoint(), QPoint(100, 100));
    QTemporaryDir other;
    SharedSettings elsewhere(other.filePath(QStringLiteral("o.ini")));
    QVERIFY(&*elsewhere != pFirst);
}

void TestSettingsStore::revertAndSaveAs()
{
    const QByteArray baContent = "; mine\n[Project]\nProjectName=a\n[G]\nk=1\n";
    OpenedProject project(baContent);
    QVERIFY2(project.pStore, qPrintable(project.strError));
    apply(project.strFile, {{"G/k", 2}, {"G/new", 1}, {"Project", kRemove}});
    // Three changes: G/k has a new value, G/new is added, and the removed group Project held one
    // key.
    QCOMPARE(project.pStore->changes(10).size(), 3);
    project.pStore->revert();
    QVERIFY(!project.pStore->isChanged());
    QCOMPARE(Settings(project.strFile, QSettings::IniFormat).value(QStringLiteral("G/k")).toInt(), 1);
    QVERIFY(!Settings(project.strFile, QSettings::IniFormat).contains(QStringLiteral("G/new")));

    apply(project.strFile, {{"G/k", 5}});
    const QString strOther = project.dir.filePath(QStringLiteral("other.nvp"));
    // Saving under another name writes the original text with the change to the new file and
    // leaves the old file as it was. From then on the store belongs to the new name.
    QVERIFY2(project.pStore->save(&project.strError, strOther), qPrintable(project.strError));
    QCOMPARE(readFileBytes(project.strFile), baContent);
    QCOMPARE(readFileBytes(strOther), QByteArray("; mine\n[Project]\nProjectName=a\n[G]\nk=5\n"));
    QCOMPARE(project.pStore->fileName(), strOther);
    // Settings on the new name reach the store, those on the old one the file.
    apply(strOther, {{"G/k", 6}});
    QVERIFY(project.pStore->isChanged());
    QCOMPARE(readFileBytes(strOther), QByteArray("; mine\n[Project]\nProjectName=a\n[G]\nk=5\n"));
    // The old name has no store any more, so settings opened on it work on the file itself.
    QVERIFY(SettingsStore::memoryPathFor(project.strFile).isEmpty());
}

void TestSettingsStore::handEditsWhileOpenSurviveASave()
{
    OpenedProject project("[Project]\nProjectName=a\n[G]\nk=1\nj=1\n");
    QVERIFY2(project.pStore, qPrintable(project.strError));
    // Someone edits the file while the program has it open.
    writeBytes(project.dir, "; edited by hand\n[Project]\nProjectName=a\n[G]\nk=1\nj=2\nh=3\n");
    // The store still knows the old text, in which j was 1. The save may put only its own change,
    // k=5, into the text now on the disk; writing what it has in memory would undo j=2 and drop
    // h=3 and the comment.
    apply(project.strFile, {{"G/k", 5}});
    QVERIFY2(project.pStore->save(&project.strError), qPrintable(project.strError));
    QCOMPARE(readFileBytes(project.strFile),
             QByteArray("; edited by hand\n[Project]\nProjectName=a\n[G]\nk=5\nj=2\nh=3\n"));
}

void TestSettingsStore::writesOfAWorkerThreadCount()
{
    OpenedProject project("[Project]\nProjectName=a\n");
    QVERIFY2(project.pStore, qPrintable(project.strError));
    // The thread gets its own copy of the file name and opens its own settings, so it shares only
    // the store with this thread.
    QThread *pThread = QThread::create([strFile = project.strFile] { apply(strFile, {{"Worker/Done", true}}); });
    pThread->start();
    // The thread must have ended before its changes are looked at, and it must be done before the
    // thread object is deleted.
    QVERIFY(pThread->wait(QDeadlineTimer(testDeadlineMs())));
    delete pThread;
    QVERIFY(project.pStore->isChanged());
    QVERIFY(project.pStore->save(&project.strError));
    QCOMPARE(readFileBytes(project.strFile), QByteArray("[Project]\nProjectName=a\n\n[Worker]\nDone=true\n"));
}

void TestSettingsStore::leftoversOfAnInterruptedSaveGo()
{
    QTemporaryDir dir;
    const QString strFile = writeBytes(dir, "[Project]\nProjectName=a\n");
    // The number in a leftover's name is the process that was saving. One that has ended cannot
    // finish its save, so its file may go; the number of this process stands for a save that is
    // still running.
    const qint64 iEnded = endedProcessId();
    const qint64 iOwn = QCoreApplication::applicationPid();
    writeBytes(dir, "[Project]\nProj", QStringLiteral("p.nvp.saving-%1-1").arg(iEnded));
    writeBytes(dir, "[Project]\n", QStringLiteral("p.nvp.saving-%1-7").arg(iOwn)); // a save still running
    writeBytes(dir, "x", QStringLiteral("other.nvp.saving-%1-1").arg(iEnded)); // another file's
    // The settings library's lock of a program that ended.
    writeBytes(dir, QByteArray::number(iEnded) + "\nnorvex\n" + QSysInfo::machineHostName().toUtf8() + "\n",
               QStringLiteral("p.nvp.lock"));

    QString strError;
    std::unique_ptr<SettingsStore> pStore = SettingsStore::open(strFile, false, &strError);
    QVERIFY2(pStore, qPrintable(strError));
    // The leftover of the ended process and its lock are gone. The file of the running save stays,
    // and so does the one of other.nvp, because an open cleans up only for its own file.
    QStringList lLeft = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    lLeft.sort();
    QCOMPARE(lLeft,
             (QStringList{QStringLiteral("other.nvp.saving-%1-1").arg(iEnded), "p.nvp",
                          QStringLiteral("p.nvp.saving-%1-7").arg(iOwn)}));
}

void TestSettingsStore::saveKeepsOwnerModeAndLinks_data()
{
    QTest::addColumn<bool>("bOtherOwner");
    QTest::addColumn<bool>("bHardLink");
    QTest::addColumn<int>("iMode");
    QTest::newRow("owned by nobody:nogroup, 640") << true << false << 0640;
    QTest::newRow("own file, 600") << false << false << 0600;
    QTest::newRow("own file with a hard link, 664") << false << true << 0664;
    QTest::newRow("owned by nobody:nogroup with a hard link, 640") << true << true << 0640;
}

void TestSettingsStore::saveKeepsOwnerModeAndLinks()
{
    QFETCH(bool, bOtherOwner);
    QFETCH(bool, bHardLink);
    QFETCH(int, iMode);
    const uid_t uNobody = 65534;
    const gid_t uNogroup = 65534;
    if (bOtherOwner && ::geteuid() != 0)
        QSKIP("giving a file to nobody:nogroup needs root");
    QTemporaryDir dir;
    const QString strFile = writeBytes(dir, "; mine\n[Project]\nProjectName=a\n");
    const QByteArray baFile = QFile::encodeName(strFile);
    const QString strLink = dir.filePath(QStringLiteral("link.nvp"));
    // The second name and the owner are set before the mode, and the state to compare with is
    // taken last, when the file looks as the save will find it.
    if (bHardLink)
        QCOMPARE(::link(baFile.constData(), QFile::encodeName(strLink).constData()), 0);
    if (bOtherOwner)
        QCOMPARE(::chown(baFile.constData(), uNobody, uNogroup), 0);
    QCOMPARE(::chmod(baFile.constData(), mode_t(iMode)), 0);
    const struct stat before = statOf(strFile);

    QString strError;
    std::unique_ptr<SettingsStore> pStore = SettingsStore::open(strFile, false, &strError);
    QVERIFY2(pStore, qPrintable(strError));
    apply(strFile, {{"Project/ProjectName", "b"}});
    QVERIFY2(pStore->save(&strError), qPrintable(strError));

    const QByteArray baSaved = "; mine\n[Project]\nProjectName=b\n";
    QCOMPARE(readFileBytes(strFile), baSaved);
    // A save through a new file would give it the owner and mode of this process, so these have to
    // be carried over. The mask 07777 leaves only the permission bits, without the file type that
    // st_mode holds too.
    const struct stat after = statOf(strFile);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode & 07777, mode_t(iMode));
    QCOMPARE(after.st_nlink, before.st_nlink);
    if (bHardLink) {
        // With a second name the inode must stay the same: replacing the file would leave the
        // other name with the old text. So the save writes into the file itself, and the link
        // shows the new text as well.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(readFileBytes(strLink), baSaved);
    }
    // Nothing left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), bHardLink ? 2 : 1);
}

void TestSettingsStore::unreadableEditOnDiskIsLeftAlone()
{
    const QByteArray baOpened = "[Project]\nProjectName=a\n";
    OpenedProject project(baOpened);
    QVERIFY2(project.pStore, qPrintable(project.strError));
    apply(project.strFile, {{"Project/ProjectName", "b"}});
    // The user appends lines, the last one half written, while the project is open.
    const QByteArray baEdited = baOpened + "\n[Mine]\nUserKey=mine\n[Half";
    writeBytes(project.dir, baEdited);
    QVERIFY(!project.pStore->save(&project.strError));
    QVERIFY2(project.strError.contains(project.strFile) && project.strError.contains(QStringLiteral("changed on disk")),
             qPrintable(project.strError));
    // Refusing is the only way that loses nothing: the user's half-written edit stays on the disk
    // and the program's change stays in memory, ready for the next try.
    QCOMPARE(readFileBytes(project.strFile), baEdited);
    QVERIFY(project.pStore->isChanged());
    // Mended, the edit reads and takes the change.
    writeBytes(project.dir, baOpened + "\n[Mine]\nUserKey=mine\n");
    QVERIFY2(project.pStore->save(&project.strError), qPrintable(project.strError));
    QCOMPARE(readFileBytes(project.strFile), QByteArray("[Project]\nProjectName=b\n\n[Mine]\nUserKey=mine\n"));
}

void TestSettingsStore::failedWriteSaysWhy_data()
{
    QTest::addColumn<bool>("bFullDisk");
    QTest::addColumn<bool>("bHardLink");
    QTest::addColumn<bool>("bBigChange");
    QTest::newRow("full disk, new file beside") << true << false << false;
    QTest::newRow("full disk, written in place for a hard link") << true << true << false;
    QTest::newRow("file-size limit, new file beside") << false << false << false;
    QTest::newRow("file-size limit, written in place for a hard link") << false << true << false;
    // The new lines themselves cannot be written (a full temporary folder).
    QTest::newRow("file-size limit, a change larger than the limit") << false << false << true;
}

// A save that runs out of room names the reason and leaves the file as it was.
void TestSettingsStore::failedWriteSaysWhy()
{
    QFETCH(bool, bFullDisk);
    QFETCH(bool, bHardLink);
    QFETCH(bool, bBigChange);
    QTemporaryDir dir;
    QString strFolder = dir.path();
    // Three times the size limit of 8 KiB set further down, so that a write of this text must run
    // into the limit.
    const QByteArray baBig(24 * 1024, 'x');
    const QByteArray baContent =
        "; mine\n[Project]\nProjectName=a\n" + (bBigChange ? QByteArray() : "[Notes]\nn=" + baBig + "\n");
    bool bMounted = false;
    // Declared after the temporary folder, so it runs before the folder is removed: the file
    // system has to be unmounted first. It covers the early returns of a failed check or a skip
    // too, and does nothing if no mount took place.
    auto unmount = qScopeGuard([&] {
        if (bMounted)
            ::umount2(QFile::encodeName(strFolder).constData(), MNT_DETACH);
    });
    QString strReason;
    if (bFullDisk) {
        strFolder = dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(strFolder));
        // Not a folder anyone writes to (a tmpfs is 1777 unless told): there a hard link is refused.
        bMounted = ::mount("tmpfs", QFile::encodeName(strFolder).constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
        if (!bMounted)
            QSKIP("no small file system can be mounted here");
        strReason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    } else {
        strReason = QString::fromLocal8Bit(std::strerror(EFBIG));
    }
    const QString strFile = strFolder + QStringLiteral("/p.nvp");
    {
        QFile file(strFile);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(baContent) == baContent.size());
    }
    if (bHardLink)
        QCOMPARE(::link(QFile::encodeName(strFile).constData(),
                        QFile::encodeName(strFolder + QStringLiteral("/link.nvp")).constData()),
                 0);
    if (bFullDisk) {
        // What is left of the disk goes to a filler.
        QFile filler(strFolder + QStringLiteral("/filler"));
        // Unbuffered, so that a full disk shows in the very write that hits it. Blocks of 512
        // bytes are written until one no longer fits whole.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray baBlock(512, 'f');
        while (filler.write(baBlock) == baBlock.size()) { }
    }
    QString strError;
    // The open happens with the disk already full, so it must work without making a file there.
    std::unique_ptr<SettingsStore> pStore = SettingsStore::open(strFile, false, &strError);
    QVERIFY2(pStore, qPrintable(strError));
    if (bBigChange)
        apply(strFile, {{"Project/Notes", QString::fromLatin1(baBig)}});
    else
        apply(strFile, {{"Project/ProjectName", "b"}});

    bool bSaved = false;
    if (bFullDisk) {
        bSaved = pStore->save(&strError);
    } else {
        // Writes beyond the limit fail with EFBIG instead of ending the process.
        struct rlimit old
        {
        };
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit limit = old;
        // Only the soft limit is lowered; the hard one stays, so the old value can be set again
        // afterwards. Until then nothing in this process can write a file beyond 8 KiB.
        limit.rlim_cur = 8 * 1024;
        // By default the signal sent for a write beyond the limit ends the process. Ignored, it
        // lets the write fail with an error that the save can report.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        bSaved = pStore->save(&strError);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
    }
    QVERIFY(!bSaved);
    QVERIFY2(strError.contains(strFile) && strError.contains(strReason), qPrintable(strError));
    // The old text has to be complete, also for a file written in place, where the failed write
    // may already have touched its bytes.
    QCOMPARE(readFileBytes(strFile), baContent);
    QStringList lLeft = QDir(strFolder).entryList(QDir::Files | QDir::Hidden);
    lLeft.removeAll(QStringLiteral("filler"));
    QCOMPARE(lLeft.size(), bHardLink ? 2 : 1);
    QVERIFY(pStore->isChanged());
}

// No temporary directory (TMPDIR names one where nothing can be made, even by
// root): the projects open all the same, each with its own keys, and a save
// writes only its change, nothing beside the files.
void TestSettingsStore::opensWithoutATemporaryDirectory()
{
    QTemporaryDir dir;
    QStringList lFiles;
    for (int i = 1; i <= 3; ++i)
        lFiles << writeBytes(dir, "; mine\n[Project]\nProjectName=p" + QByteArray::number(i) + "\n[G]\nk=true\n",
                             QStringLiteral("p%1.nvp").arg(i));
    // The store has to be tried in a process of its own, because the variable must be in place
    // from its start. The helper is this same program, run with a first argument that main looks
    // for.
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/proc"));
    helper.setProcessEnvironment(env);
    helper.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--store-helper")} + lFiles);
    QVERIFY(helper.waitForFinished(testDeadlineMs()));
    // The helper has no test framework to report through: it ends with 1 and a line on its error
    // output, which is shown here.
    QVERIFY2(helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0,
             helper.readAllStandardError().constData());
    // The first file saved its change, with what was filled in; the others were not written.
    QCOMPARE(readFileBytes(lFiles.at(0)),
             QByteArray("; mine\n[Project]\nProjectName=p1\n[G]\nk=true\nFilled=true\nOther=p1\n"));
    // The helper writes a key into the second and third project too, but only into memory. Closing
    // a store without a save must not write them.
    for (int i = 2; i <= 3; ++i)
        QCOMPARE(readFileBytes(lFiles.at(i - 1)),
                 "; mine\n[Project]\nProjectName=p" + QByteArray::number(i) + "\n[G]\nk=true\n");
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"p1.nvp", "p2.nvp", "p3.nvp"}));
}

void TestSettingsStore::cutInPlaceWriteIsBroughtBack()
{
    // A save over the file's own bytes (a hard link) ended by kill -9 half-way:
    // the copy of the old text beside it brings it back at the next open.
    QTemporaryDir dir;
    const QByteArray baOld = "; mine\n[Project]\nProjectName=a\n";
    // The state after a crash: a new text cut off in the middle of a section name. The complete
    // old text lies beside it under a name with "previous" and the number of a process that has
    // ended.
    const QString strFile = writeBytes(dir, "; mine\n[Project]\nProjectName=bbbbbbbbbbbbb\n[Ha");
    const qint64 iEnded = endedProcessId();
    writeBytes(dir, baOld, QStringLiteral("p.nvp.previous-%1-3").arg(iEnded));
    QString strError;
    std::unique_ptr<SettingsStore> pStore = SettingsStore::open(strFile, false, &strError);
    QVERIFY2(pStore, qPrintable(strError));
    QCOMPARE(readFileBytes(strFile), baOld);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"p.nvp"});
}

void TestSettingsStore::leftoversOfOthersAreLeftAlone_data()
{
    QTest::addColumn<QString>("strShape"); // what stands at the leftover's name
    QTest::addColumn<bool>("bPrevious"); // the old text of a cut save, or a new text never renamed
    QTest::addColumn<QString>("strWhy"); // why it is left alone; "" when it is ours and taken
    const QList<QPair<const char *, const char *>> lShapes{
        {"ours", ""},
        {"the project owner's", ""},
        {"another user's, in a folder like /tmp", "it is a file of another user"},
        {"another user's, in our own folder", "it is a file of another user"},
        {"our link to a project elsewhere", "it is a link"},
        {"another user's link to a project elsewhere", "it is a link"},
        {"a hard link of a project elsewhere", "it is a file with further hard links"},
        {"a named pipe", "it is not a regular file"},
        {"a folder", "it is not a regular file"},
    };
    // Each shape is tried in both roles a leftover can have, which makes 18 rows. Only the old
    // text is ever brought back over the project; a new text that is ours is just removed.
    for (const bool bPrevious : {true, false}) {
        for (const auto &shape : lShapes)
            QTest::addRow("%s, %s", bPrevious ? "old text" : "new text", shape.first)
                << QString::fromLatin1(shape.first) << bPrevious << QString::fromLatin1(shape.second);
    }
}

// At an open only our own leftover of an interrupted save is used: a regular
// file of the project's owner or ours, with one name. Whatever else stands at
// such a name (another user may have planted it to be written over the
// project) is named and left as it is, and so is what it leads to.
void TestSettingsStore::leftoversOfOthersAreLeftAlone()
{
    QFETCH(QString, strShape);
    QFETCH(bool, bPrevious);
    QFETCH(QString, strWhy);
    const bool bOthers = needsAnotherUser(strShape);
    if (bOthers && ::geteuid() != 0)
        QSKIP("needs root to give an entry to another user");
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QByteArray baProject = "[Project]\nProjectName=mine\n";
    const QByteArray baPlanted = "[Project]\nProjectName=planted\n";
    const QString strFile = writeBytes(dir, baProject);
    // Mode 01777 lets others make entries, while the sticky bit keeps them from removing those of
    // somebody else, as in /tmp.
    if (strShape.contains(QStringLiteral("like /tmp")))
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 01777) == 0);
    if (strShape == QLatin1String("the project owner's"))
        QVERIFY(::chown(QFile::encodeName(strFile).constData(), kAnotherUser, kAnotherUser) == 0);
    // The name carries the number of an ended process, so it looks like a true leftover. Whether
    // it is used then depends only on what kind of entry stands there and who owns it.
    const QString strName =
        QStringLiteral("p.nvp.%1-%2-3").arg(bPrevious ? "previous" : "saving").arg(endedProcessId());
    const QString strLeftover = dir.filePath(strName);
    const QByteArray baLeftover = QFile::encodeName(strLeftover);
    const QString strOther = writeBytes(elsewhere, baPlanted, QStringLiteral("other.nvp"));
    if (strShape.contains(QStringLiteral("link to"))) {
        QVERIFY(QFile::link(strOther, strLeftover));
    } else if (strShape.startsWith(QStringLiteral("a hard link"))) {
        QVERIFY(::link(QFile::encodeName(strOther).constData(), baLeftover.constData()) == 0);
    } else if (strShape == QLatin1String("a named pipe")) {
        QVERIFY(::mkfifo(baLeftover.constData(), 0600) == 0);
    } else if (strShape == QLatin1String("a folder")) {
        QVERIFY(QDir(dir.path()).mkdir(strName));
    } else {
        writeBytes(dir, baPlanted, strName);
    }
    // Changes the owner of the entry itself, and of a link rather than of the file it leads to.
    // That target has to stay ours to show that the link alone is judged.
    if (bOthers)
        QVERIFY(::lchown(baLeftover.constData(), kAnotherUser, kAnotherUser) == 0);

    const bool bTaken = strWhy.isEmpty();
    // The exact warning is announced beforehand, and the test fails if it does not come. A new
    // text that is ours and taken is removed without one.
    if (!bTaken)
        QTest::ignoreMessage(QtWarningMsg,
                             QStringLiteral("SettingsStore: %1 left alone, no leftover of a save of %2: %3")
                                 .arg(strLeftover, strFile, strWhy)
                                 .toUtf8()
                                 .constData());
    else if (bPrevious)
        QTest::ignoreMessage(QtWarningMsg,
                             QStringLiteral("SettingsStore: %1 brought back from %2, left by an interrupted save")
                                 .arg(strFile, strLeftover)
                                 .toUtf8()
                                 .constData());
    QString strError;
    std::unique_ptr<SettingsStore> pStore = SettingsStore::open(strFile, false, &strError);
    QVERIFY2(pStore, qPrintable(strError));
    QCOMPARE(readFileBytes(strFile), bTaken && bPrevious ? baPlanted : baProject);
    // A link is looked for separately, because exists() follows it and would say no for a link
    // that leads nowhere.
    QCOMPARE(QFileInfo(strLeftover).exists() || QFileInfo(strLeftover).isSymLink(), !bTaken);
    QCOMPARE(readFileBytes(strOther), baPlanted);
}

void TestSettingsStore::onlyAStaleLockOfOursGoes_data()
{
    QTest::addColumn<QString>("strShape"); // what stands at the lock's name, an hour old
    QTest::addColumn<bool>("bRemoved");
    QTest::addColumn<QString>("strWhy"); // why it is named and left alone; "" when nothing is said
    QTest::newRow("our stale lock") << QStringLiteral("ours") << true << QString();
    QTest::newRow("our stale lock, in a folder like /tmp") << QStringLiteral("ours, like /tmp") << true << QString();
    QTest::newRow("the project owner's stale lock") << QStringLiteral("the project owner's") << true << QString();
    QTest::newRow("another user's stale lock, in a folder like /tmp")
        << QStringLiteral("another user's, like /tmp") << false << QStringLiteral("it is a file of another user");
    QTest::newRow("another user's stale lock, in our own folder")
        << QStringLiteral("another user's") << false << QStringLiteral("it is a file of another user");
    QTest::newRow("another user's link to a system file, in a folder like /tmp")
        << QStringLiteral("another user's link, like /tmp") << false << QStringLiteral("it is a link");
    QTest::newRow("our link to a system file") << QStringLiteral("our link") << false << QStringLiteral("it is a link");
    QTest::newRow("a hard link of a system file")
        << QStringLiteral("a hard link") << false << QStringLiteral("it is a file with further hard links");
    QTest::newRow("our file that holds no lock")
        << QStringLiteral("no lock") << false << QStringLiteral("it holds no lock");
    QTest::newRow("a live lock of ours") << QStringLiteral("live") << false << QString();
    QTest::newRow("our lock of another machine") << QStringLiteral("another machine") << false << QString();
}

// At an open the settings library's lock beside the project goes only when it
// is a lock of ours whose program has ended on this machine, however old. What
// another user put at its name, a link (to whatever it leads) and a lock that
// still holds are left alone; what is not ours is named. Nothing else is made
// or removed beside the project.
void TestSettingsStore::onlyAStaleLockOfOursGoes()
{
    QFETCH(QString, strShape);
    QFETCH(bool, bRemoved);
    QFETCH(QString, strWhy);
    if (needsAnotherUser(strShape) && ::geteuid() != 0)
        QSKIP("needs root to give an entry to another user");
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QByteArray baProject = "[Project]\nProjectName=mine\n";
    const QString strFile = writeBytes(dir, baProject);
    if (strShape.contains(QStringLiteral("like /tmp")))
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 01777) == 0);
    if (strShape == QLatin1String("the project owner's"))
        QVERIFY(::chown(QFile::encodeName(strFile).constData(), kAnotherUser, kAnotherUser) == 0);
    // A lock holds the process number, the program's name and the machine's name, one to a line. A
    // process number means nothing on another machine, so a lock from there cannot be called
    // stale.
    const QByteArray baHost = strShape == QLatin1String("another machine") ? QByteArrayLiteral("elsewhere.invalid")
                                                                           : QSysInfo::machineHostName().toUtf8();
    const qint64 iPid = strShape == QLatin1String("live") ? QCoreApplication::applicationPid() : endedProcessId();
    const QByteArray baLock = strShape == QLatin1String("no lock")
        ? QByteArrayLiteral("[Project]\nProjectName=planted\n")
        : QByteArray::number(iPid) + "\nnorvex\n" + baHost + "\n";
    // A system file stands in a folder of ours, as the one a link leads to.
    const QString strSystem = writeBytes(elsewhere, baLock, QStringLiteral("passwd"));
    const QString strLock = strFile + QStringLiteral(".lock");
    const QByteArray baLockPath = QFile::encodeName(strLock);
    // The shapes are told apart by their wording: the comma after "link" comes from the shape of
    // the other user's link, while "our link" is compared whole.
    if (strShape.contains(QLatin1String("link,")) || strShape == QLatin1String("our link"))
        QVERIFY(QFile::link(strSystem, strLock));
    else if (strShape == QLatin1String("a hard link"))
        QVERIFY(::link(QFile::encodeName(strSystem).constData(), baLockPath.constData()) == 0);
    else
        writeBytes(dir, baLock, QFileInfo(strLock).fileName());
    if (strShape.startsWith(QLatin1String("another user's")) || strShape == QLatin1String("the project owner's"))
        QVERIFY(::lchown(baLockPath.constData(), kAnotherUser, kAnotherUser) == 0);
    // An hour old: no age makes a lock ours, nor a live one stale.
    const struct timespec anHourAgo = {std::time(nullptr) - 3600, 0};
    // The two times are those of the last access and the last change. The flag sets them on a link
    // itself, so the file it leads to is not touched.
    const struct timespec times[2] = {anHourAgo, anHourAgo};
    QVERIFY(::utimensat(AT_FDCWD, baLockPath.constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
    // Taken just before the open with hidden and special entries included. Only the lock may be
    // missing from it afterwards, and only in rows where it is ours and stale.
    QStringList lBefore =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

    if (!strWhy.isEmpty())
        QTest::ignoreMessage(QtWarningMsg,
                             QStringLiteral("SettingsStore: %1 left alone, no lock of ours on %2: %3")
                                 .arg(strLock, strFile, strWhy)
                                 .toUtf8()
                                 .constData());
    QString strError;
    std::unique_ptr<SettingsStore> pStore = SettingsStore::open(strFile, false, &strError);
    QVERIFY2(pStore, qPrintable(strError));
    if (bRemoved)
        lBefore.removeOne(QFileInfo(strLock).fileName());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             lBefore);
    QCOMPARE(readFileBytes(strFile), baProject);
    // Neither the bytes nor the owner of the file behind a link may change, whatever happened to
    // the entry that leads to it.
    QCOMPARE(readFileBytes(strSystem), baLock);
    QCOMPARE(QFileInfo(strSystem).ownerId(), uint(::geteuid()));
}

void TestSettingsStore::ownCopyIsWrittenOnlyOverOurs_data()
{
    QTest::addColumn<QString>("strShape"); // what stands at the copy's name when it is written
    QTest::addColumn<QString>("strWhy"); // why it is refused; "" when it is written
    const QList<QPair<const char *, const char *>> lShapes{
        {"nothing", ""},
        {"ours", ""},
        {"the project owner's", ""},
        {"our link to ours", ""},
        {"another user's", "it is a file of another user"},
        {"our link to another user's", "it is a file of another user"},
        {"a hard link", "it is a file with further hard links"},
    };
    for (const auto &shape : lShapes)
        QTest::newRow(shape.first) << QString::fromLatin1(shape.first) << QString::fromLatin1(shape.second);
}

// The copy of a project kept beside it is written only over what a read of
// it takes as ours, judged on the entry the write replaces: another user's
// file put there since it was read (where the guard lets us write theirs)
// is neither written nor replaced, and what it leads to keeps its bytes.
void TestSettingsStore::ownCopyIsWrittenOnlyOverOurs()
{
    QFETCH(QString, strShape);
    QFETCH(QString, strWhy);
    if (needsAnotherUser(strShape) && ::geteuid() != 0)
        QSKIP("needs root to give an entry to another user");
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QByteArray baProject = "[Project]\nProjectName=mine\n";
    const QByteArray baThere = "[Project]\nProjectName=there\n";
    const QString strFile = writeBytes(dir, baProject);
    const QString strCopy = strFile + QLatin1Char('~');
    const QByteArray baCopy = QFile::encodeName(strCopy);
    const QString strOther = writeBytes(elsewhere, baThere, QStringLiteral("other"));
    const bool bLink = strShape.contains(QLatin1String("link to"));
    if (strShape == QLatin1String("the project owner's")) {
        QVERIFY(::chown(QFile::encodeName(strFile).constData(), kAnotherUser, kAnotherUser) == 0);
        writeBytes(dir, baThere, QFileInfo(strCopy).fileName());
        QVERIFY(::chown(baCopy.constData(), kAnotherUser, kAnotherUser) == 0);
    } else if (strShape == QLatin1String("ours") || strShape == QLatin1String("another user's")) {
        writeBytes(dir, baThere, QFileInfo(strCopy).fileName());
    } else if (bLink) {
        QVERIFY(QFile::link(strOther, strCopy));
    } else if (strShape == QLatin1String("a hard link")) {
        QVERIFY(::link(QFile::encodeName(strOther).constData(), baCopy.constData()) == 0);
    }
    // The file whose bytes the write would change: behind a symbolic or hard link it is the one in
    // the other folder, otherwise the copy itself. The checks below look at its content and owner.
    const QString strTarget = bLink || strShape == QLatin1String("a hard link") ? strOther : strCopy;
    if (strShape.contains(QLatin1String("another user's")))
        QVERIFY(::chown(QFile::encodeName(strTarget).constData(), kAnotherUser, kAnotherUser) == 0);
    const uint uOwnerBefore = QFileInfo(strTarget).ownerId();

    QString strError;
    const bool bWritten = writeOwnCopy(strCopy, strFile, baProject, &strError);
    QCOMPARE(bWritten, strWhy.isEmpty());
    if (bWritten) {
        QVERIFY2(strError.isEmpty(), qPrintable(strError));
        QCOMPARE(readFileBytes(strTarget), baProject);
        // An existing file must keep its owner. This matters for the copy that belongs to the
        // project's owner when root writes it. With nothing there before, there is no owner to
        // compare.
        if (strShape != QLatin1String("nothing"))
            QCOMPARE(QFileInfo(strTarget).ownerId(), uOwnerBefore);
    } else {
        QCOMPARE(strError, QStringLiteral("%1 refused: %2").arg(strCopy, strWhy));
        QCOMPARE(readFileBytes(strTarget), baThere);
        QCOMPARE(QFileInfo(strTarget).ownerId(), uOwnerBefore);
    }
    // A link must still be one after the write: the new text goes into the file it leads to and
    // does not take the link's place.
    QCOMPARE(QFileInfo(strCopy).isSymLink(), bLink);
    QCOMPARE(readFileBytes(strFile), baProject);
    // Nothing of the write is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

// Run as "<test> --store-helper <file>...", with no temporary directory: opens
// each project in turn, checks what it reads, fills in, changes and saves one
// key, and closes it; says on its error output what went wrong.
static int storeHelper(const QStringList &lFiles)
{
    for (const QString &strFile : lFiles) {
        QString strError;
        std::unique_ptr<SettingsStore> pStore = SettingsStore::open(strFile, false, &strError);
        if (!pStore) {
            std::fprintf(stderr, "%s\n", qPrintable(strError));
            return 1;
        }
        // The project's own keys only: nothing of one read before.
        Settings settings(strFile, QSettings::IniFormat);
        const QString strName = QFileInfo(strFile).baseName();
        // The list must match exactly, so a key left over in memory from the project opened before
        // would fail here. The names of the files and the projects agree: p1.nvp holds the name
        // p1.
        if (settings.allKeys() != QStringList{"G/k", "Project/ProjectName"}
            || settings.value(QStringLiteral("Project/ProjectName")).toString() != strName) {
            std::fprintf(stderr, "%s reads %s\n", qPrintable(strFile), qPrintable(settings.allKeys().join(' ')));
            return 1;
        }
        // Keys written between these two calls count as filled in and not as a change by the user,
        // so the store must still be unchanged afterwards and the save below writes nothing.
        pStore->beginFillIn();
        settings.setValue(QStringLiteral("G/Filled"), true);
        pStore->endFillIn();
        settings.setValue(QStringLiteral("G/k"), true); // "true" in another form
        if (pStore->isChanged() || !pStore->save(&strError)) {
            std::fprintf(stderr, "%s: changed or not saved: %s\n", qPrintable(strFile), qPrintable(strError));
            return 1;
        }
        // A change the next file must not see.
        settings.setValue(QStringLiteral("G/Other"), strName);
        // Only the first project is saved with its change, and the filled-in key goes into the
        // file along with it. The others are closed with the change unsaved.
        if (strName.endsWith(QLatin1Char('1')) && !pStore->save(&strError)) {
            std::fprintf(stderr, "%s\n", qPrintable(strError));
            return 1;
        }
    }
    return 0;
}

int main(int argc, char **argv)
{
    // Has to be looked at before the tests start, because the test framework would take the option
    // for one of its own. At least one file must follow; mid(2) then leaves out the program's name
    // and the option.
    if (argc >= 3 && qstrcmp(argv[1], "--store-helper") == 0) {
        QCoreApplication app(argc, argv);
        return storeHelper(QCoreApplication::arguments().mid(2));
    }
    QCoreApplication app(argc, argv);
    TestSettingsStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsstore.moc"
