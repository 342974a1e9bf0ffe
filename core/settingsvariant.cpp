#include "core/settingsvariant.h"

#include <QByteArray>
#include <QDataStream>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QList>
#include <QMetaType>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace {

// Deeper than any value a program writes, shallow enough for the library's
// reading, which goes down by recursion.
constexpr int kMaxDepth = 64;

// The kinds of QtGui and QtWidgets, by number: this library does not link them,
// the program does.
enum GuiType {
    kFont = 0x1000,
    kPixmap = 0x1001,
    kBrush = 0x1002,
    kColor = 0x1003,
    kPalette = 0x1004,
    kIcon = 0x1005,
    kImage = 0x1006,
    kPolygon = 0x1007,
    kRegion = 0x1008,
    kBitmap = 0x1009,
    kCursor = 0x100a,
    kKeySequence = 0x100b,
    kPen = 0x100c,
    kTextLength = 0x100d,
    kTextFormat = 0x100e,
    kTransform = 0x1010,
    kMatrix4x4 = 0x1011,
    kVector2D = 0x1012,
    kVector3D = 0x1013,
    kVector4D = 0x1014,
    kQuaternion = 0x1015,
    kPolygonF = 0x1016,
    kColorSpace = 0x1017,
    kSizePolicy = 0x2000,
};

// Brush styles and cursor shapes that carry an image.
constexpr int kTexturePattern = 24;
constexpr int kBitmapCursor = 24;

QString bytesLeft(qsizetype iLeft)
{
    return iLeft == 1 ? QStringLiteral("1 byte left") : QStringLiteral("%1 bytes left").arg(iLeft);
}

// Walks a QDataStream as the readers of the library would read it: the same
// reads in the same order, the same status (a read past the end reads zeros
// and takes what is left; only the first failure counts; a container's reader
// starts with a clean status and gives back a failure from before). Nothing
// is built; a count, a length or a nesting beyond what the bytes hold, or a
// kind whose reading they do not bound, stops the walk.
class Walker
{
public:
    Walker(QByteArrayView data, int iVersion)
        : m_data(data)
        , m_iVersion(iVersion)
    {
    }

    VariantCheck check()
    {
        variant();
        VariantCheck result;
        result.eVerdict = m_eVerdict;
        result.strReason = m_strReason;
        result.iEnd = m_iPos;
        result.iStatus = m_eStatus;
        return result;
    }

private:
    // One level of nesting down, while it is entered.
    class Level
    {
    public:
        explicit Level(Walker *pWalker)
            : m_pWalker(pWalker)
        {
            if (++m_pWalker->m_iDepth > kMaxDepth)
                m_pWalker->refuse(VariantCheck::TooDeep,
                                  QStringLiteral("nests values more than %1 deep").arg(kMaxDepth));
        }
        ~Level() { --m_pWalker->m_iDepth; }
        Level(const Level &) = delete;
        Level &operator=(const Level &) = delete;

    private:
        Walker *m_pWalker;
    };

    bool stopped() const { return m_eVerdict != VariantCheck::Fits; }
    qsizetype left() const { return m_data.size() - m_iPos; }

    void refuse(VariantCheck::Verdict eVerdict, const QString &strReason)
    {
        if (stopped())
            return;
        m_eVerdict = eVerdict;
        m_strReason = strReason;
    }
    void notRead(const QString &strKind)
    {
        refuse(VariantCheck::NotRead, QStringLiteral("holds a value of the kind %1, which is not read").arg(strKind));
    }

    void setStatus(QDataStream::Status eStatus)
    {
        if (m_eStatus == QDataStream::Ok)
            m_eStatus = eStatus;
    }

    // n bytes: false when fewer are left (those are taken).
    bool take(qsizetype n)
    {
        const qsizetype iTaken = std::min(n, left());
        m_iPos += iTaken;
        if (iTaken < n) {
            setStatus(QDataStream::ReadPastEnd);
            return false;
        }
        return true;
    }
    void skip(qsizetype n) { take(n); }

    // A big-endian number of iBytes bytes; 0 when it is cut short.
    quint64 number(int iBytes)
    {
        const qsizetype iAt = m_iPos;
        if (!take(iBytes))
            return 0;
        quint64 u = 0;
        for (int i = 0; i < iBytes; ++i)
            u = (u << 8) | quint8(m_data.at(iAt + i));
        return u;
    }

    int floatSize() const { return m_iVersion >= QDataStream::Qt_4_6 ? 8 : 4; }

    // Whether n items of at least iMinBytes each fit into what is left.
    bool countFits(quint64 uCount, qsizetype iMinBytes)
    {
        if (uCount == 0)
            return true;
        if (iMinBytes <= 0) {
            // Items that take no bytes: any count reads without end.
            notRead(QStringLiteral("list of empty items"));
            return false;
        }
        if (uCount * quint64(iMinBytes) <= quint64(left()))
            return true;
        refuse(VariantCheck::Claims, QStringLiteral("claims %1 items with %2").arg(uCount).arg(bytesLeft(left())));
        return false;
    }

    // Whether a length of n bytes fits: the library reads texts and byte
    // arrays in steps, so one cut short takes no more than the bytes there;
    // only a length beyond all the bytes of the value is a claim.
    bool lengthFits(quint64 uLength, const char *pszWhat)
    {
        if (uLength <= quint64(m_data.size()))
            return true;
        refuse(VariantCheck::Claims,
               QStringLiteral("claims %1 %2 with %3").arg(uLength).arg(QLatin1String(pszWhat), bytesLeft(left())));
        return false;
    }

    void string(QString *pstrText = nullptr)
    {
        const quint32 uBytes = quint32(number(4));
        if (uBytes == 0xffffffff || uBytes == 0)
            return;
        if (uBytes & 1) {
            setStatus(QDataStream::ReadCorruptData);
            return;
        }
        if (!lengthFits(uBytes, "bytes of text"))
            return;
        if (uBytes > quint64(left())) {
            skip(uBytes); // cut short: read as nothing
            return;
        }
        if (pstrText) {
            pstrText->resize(qsizetype(uBytes / 2));
            for (qsizetype i = 0; i < pstrText->size(); ++i)
                (*pstrText)[i] =
                    QChar(char16_t((quint8(m_data.at(m_iPos + 2 * i)) << 8) | quint8(m_data.at(m_iPos + 2 * i + 1))));
        }
        skip(uBytes);
    }

    void bytes(QByteArray *pbaBytes = nullptr)
    {
        const quint32 uLength = quint32(number(4));
        if (uLength == 0xffffffff || !lengthFits(uLength, "bytes"))
            return;
        if (pbaBytes && uLength <= quint64(left()))
            *pbaBytes = m_data.sliced(m_iPos, uLength).toByteArray();
        skip(uLength);
    }

    void bitArray()
    {
        const quint64 uBits = m_iVersion < QDataStream::Qt_6_0 ? number(4) : number(8);
        if (uBits == 0)
            return;
        const quint64 uBytes = uBits / 8 + (uBits % 8 != 0 ? 1 : 0);
        if (!lengthFits(uBytes, "bytes of bits"))
            return;
        if (!take(qsizetype(uBytes)))
            return;
        // Bits set beyond the count make the value corrupt.
        if ((uBits & 7) != 0 && (quint8(m_data.at(m_iPos - 1)) >> (uBits & 7)) != 0)
            setStatus(QDataStream::ReadCorruptData);
    }

    // A container reader: a clean status while it reads, a failure from
    // before given back after.
    template <typename Read>
    void container(Read fnRead)
    {
        const Level level(this);
        if (stopped())
            return;
        const QDataStream::Status eBefore = m_eStatus;
        m_eStatus = QDataStream::Ok;
        fnRead();
        if (eBefore != QDataStream::Ok)
            m_eStatus = eBefore;
    }

    // A list, a set: a count, then the items; the reading stops at the first that fails.
    void list(qsizetype iMinBytes, const std::function<void()> &fnItem)
    {
        container([&] {
            const quint32 uCount = quint32(number(4));
            if (!countFits(uCount, iMinBytes))
                return;
            for (quint32 i = 0; i < uCount && !stopped(); ++i) {
                fnItem();
                if (m_eStatus != QDataStream::Ok)
                    break;
            }
        });
    }
    void list(int iItem)
    {
        list(minBytes(iItem), [this, iItem] { type(iItem); });
    }

    // A map, a hash: a count, then key and value, each pair read whole before the status counts.
    void map(int iKey, int iValue)
    {
        container([&] {
            const quint32 uCount = quint32(number(4));
            if (!countFits(uCount, minBytes(iKey) + minBytes(iValue)))
                return;
            for (quint32 i = 0; i < uCount && !stopped(); ++i) {
                type(iKey);
                type(iValue);
                if (m_eStatus != QDataStream::Ok)
                    break;
            }
        });
    }

    void variant()
    {
        const Level level(this);
        if (stopped())
            return;
        quint32 uType = quint32(number(4));
        if (m_iVersion < QDataStream::Qt_5_0) {
            // The numbers of Qt 4 streams.
            if (uType == 127)
                uType = 1024;
            else if (uType >= 128 && uType != 1024)
                uType -= 97;
            else if (uType == 75)
                uType = 121;
            else if (uType > 75 && uType <= 86)
                uType -= 1;
        }
        if (m_iVersion < QDataStream::Qt_6_0) {
            // The numbers of Qt 5 streams.
            if (uType == 1024)
                uType = QMetaType::User;
            else if (uType >= 64 && uType <= 87)
                uType += kFont - 64;
            else if (uType == 121)
                uType = kSizePolicy;
            else if (uType == 27)
                uType = quint32(QMetaType::fromName("QRegExp").id());
        }
        if (m_iVersion >= QDataStream::Qt_4_2)
            skip(1); // "is null"
        if (uType == quint32(QMetaType::User)) {
            QByteArray baName;
            bytes(&baName);
            if (stopped())
                return;
            uType = quint32(QMetaType::fromName(baName).id());
            if (uType == 0) {
                setStatus(QDataStream::ReadCorruptData);
                return;
            }
        }
        const int iType = int(uType);
        // A kind this program does not know, or none a variant can hold: Qt 4
        // streams wrote a text for it.
        const QtPrivate::QMetaTypeInterface *pInterface =
            iType != QMetaType::UnknownType && QMetaType::isRegistered(iType) ? QMetaType(iType).iface() : nullptr;
        if (!pInterface || pInterface->size == 0 || !pInterface->copyCtr || !pInterface->defaultCtr) {
            if (m_iVersion < QDataStream::Qt_5_0)
                string();
            return;
        }
        if (iType == QMetaType::Long || iType == QMetaType::ULong) {
            skip(8);
            return;
        }
        if (!pInterface->dataStreamIn) {
            setStatus(QDataStream::ReadCorruptData);
            return;
        }
        type(iType);
    }

    void dateTime()
    {
        const int iDate = m_iVersion < QDataStream::Qt_5_0 ? 4 : 8;
        skip(iDate);
        skip(4);
        const qint8 iSpec = qint8(number(1));
        if (m_iVersion < QDataStream::Qt_5_2)
            return;
        if (iSpec == Qt::OffsetFromUTC)
            skip(4);
        else if (iSpec == Qt::TimeZone)
            timeZone();
    }

    void timeZone()
    {
        QString strId;
        string(&strId);
        if (strId == QLatin1String("OffsetFromUtc")) {
            string(&strId);
            skip(4);
            string();
            string();
            skip(4);
            string();
        }
        // A zone is looked up as a file of the system's zone folder.
        if (!stopped() && strId.split(QLatin1Char('/')).contains(QLatin1String("..")))
            refuse(VariantCheck::NotRead,
                   QStringLiteral("names the time zone %1, which is not read").arg(strId.left(40)));
    }

    void jsonDocument()
    {
        QByteArray baText;
        bytes(&baText);
        if (stopped())
            return;
        QJsonParseError error{};
        QJsonDocument::fromJson(baText, &error);
        if (error.error != QJsonParseError::NoError && !baText.isEmpty())
            setStatus(QDataStream::ReadCorruptData);
    }

    void font()
    {
        string();
        if (m_iVersion >= QDataStream::Qt_5_4)
            string(); // style name
        skip(8 + 4 + 1); // point size, pixel size, style hint
        skip(m_iVersion >= QDataStream::Qt_5_4 ? 2 : 1); // style strategy
        skip(2 + 1); // character set and weight (or the weight), bits
        if (m_iVersion >= QDataStream::Qt_4_3)
            skip(2);
        if (m_iVersion >= QDataStream::Qt_4_4)
            skip(1);
        if (m_iVersion >= QDataStream::Qt_4_5)
            skip(8);
        if (m_iVersion >= QDataStream::Qt_5_4)
            skip(1);
        if (m_iVersion >= QDataStream::Qt_5_6)
            skip(1);
        if (m_iVersion >= QDataStream::Qt_5_13)
            list(QMetaType::QString);
    }

    void brush()
    {
        const int iStyle = int(number(1));
        skip(11); // color
        if (iStyle == kTexturePattern) {
            notRead(QStringLiteral("QBrush with a texture"));
            return;
        }
        if (iStyle == Qt::LinearGradientPattern || iStyle == Qt::RadialGradientPattern
            || iStyle == Qt::ConicalGradientPattern) {
            const qint32 iGradient = qint32(number(4));
            if (m_iVersion >= QDataStream::Qt_4_3)
                skip(8); // spread, coordinate mode
            if (m_iVersion >= QDataStream::Qt_4_5)
                skip(4); // interpolation mode
            list(8 + 11, [this] { skip(8 + 11); }); // stops: position and color
            if (stopped())
                return;
            if (iGradient == 0)
                skip(32); // two points
            else if (iGradient == 1)
                skip(m_iVersion >= QDataStream::Qt_6_0 ? 48 : 40); // two points, radius (, focal radius)
            else
                skip(24); // center, angle
        }
        if (m_iVersion >= QDataStream::Qt_4_3)
            skip(72); // transform
    }

    void pen()
    {
        skip(m_iVersion < QDataStream::Qt_4_3 ? 1 : 3); // style (, cosmetic)
        skip(8); // width
        brush();
        skip(8); // miter limit
        list(8, [this] { skip(8); }); // dash pattern
        if (m_iVersion >= QDataStream::Qt_4_3)
            skip(8); // dash offset
        if (m_iVersion >= QDataStream::Qt_5_0)
            skip(1); // default width
    }

    void palette()
    {
        const int iRoles = m_iVersion <= QDataStream::Qt_4_3 ? 17 : m_iVersion <= QDataStream::Qt_5_11 ? 20 : 21;
        for (int i = 0; i < 3 * iRoles && !stopped(); ++i)
            brush();
    }

    void polygonF()
    {
        // Its reader takes every point it is told of, read or not.
        const quint32 uCount = quint32(number(4));
        if (countFits(uCount, 16))
            skip(qsizetype(uCount) * 16);
    }

    void keySequence()
    {
        const quint32 uCount = quint32(number(4));
        for (quint32 i = 0; i < std::min<quint32>(uCount, 4); ++i) {
            if (left() <= 0)
                return;
            skip(4);
        }
    }

    // The parts of a template's name: "QMap<QString,int>" gives QMap, QString, int.
    static QStringList templateParts(const QByteArray &baName)
    {
        const qsizetype iOpen = baName.indexOf('<');
        if (iOpen <= 0 || !baName.endsWith('>'))
            return {};
        QStringList lParts{QString::fromLatin1(baName.left(iOpen))};
        int iNesting = 0;
        qsizetype iStart = iOpen + 1;
        for (qsizetype i = iStart; i < baName.size() - 1; ++i) {
            const char c = baName.at(i);
            if (c == '<')
                ++iNesting;
            else if (c == '>')
                --iNesting;
            else if (c == ',' && iNesting == 0) {
                lParts.append(QString::fromLatin1(baName.sliced(iStart, i - iStart)));
                iStart = i + 1;
            }
        }
        lParts.append(QString::fromLatin1(baName.sliced(iStart, baName.size() - 1 - iStart)));
        return lParts;
    }

    // A kind registered by the program: an enumeration, or a container of known kinds.
    void custom(int iType)
    {
        const QMetaType meta(iType);
        if (meta.flags() & QMetaType::IsEnumeration) {
            skip(meta.sizeOf());
            return;
        }
        const QStringList lParts = templateParts(QByteArray(meta.name()));
        QList<int> lItems;
        for (qsizetype i = 1; i < lParts.size(); ++i)
            lItems.append(QMetaType::fromName(lParts.at(i).toLatin1()).id());
        const bool bKnown = !lItems.isEmpty() && !lItems.contains(QMetaType::UnknownType);
        const QString strTemplate = lParts.value(0);
        if (bKnown && lItems.size() == 1
            && (strTemplate == QLatin1String("QList") || strTemplate == QLatin1String("QSet")
                || strTemplate == QLatin1String("QQueue") || strTemplate == QLatin1String("QStack"))) {
            list(lItems.at(0));
        } else if (bKnown && lItems.size() == 2
                   && (strTemplate == QLatin1String("QMap") || strTemplate == QLatin1String("QHash")
                       || strTemplate == QLatin1String("QMultiMap") || strTemplate == QLatin1String("QMultiHash"))) {
            map(lItems.at(0), lItems.at(1));
        } else if (bKnown && lItems.size() == 2
                   && (strTemplate == QLatin1String("std::pair") || strTemplate == QLatin1String("QPair"))) {
            const Level level(this);
            if (stopped())
                return;
            type(lItems.at(0));
            type(lItems.at(1));
        } else {
            notRead(QString::fromLatin1(meta.name()));
        }
    }

    // The fewest bytes a value of the kind takes.
    qsizetype minBytes(int iType) const
    {
        switch (iType) {
        case QMetaType::Nullptr:
            return 0;
        case QMetaType::Bool:
        case QMetaType::Char:
        case QMetaType::UChar:
        case QMetaType::SChar:
        case QMetaType::QCborSimpleType:
        case QMetaType::QJsonValue:
            return 1;
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char16:
        case QMetaType::QChar:
        case kCursor:
            return 2;
        case QMetaType::Float:
            return floatSize();
        case QMetaType::QDate:
            return m_iVersion < QDataStream::Qt_5_0 ? 4 : 8;
        case QMetaType::QDateTime:
            return m_iVersion < QDataStream::Qt_5_0 ? 9 : 13;
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Double:
        case QMetaType::QSize:
        case QMetaType::QPoint:
        case QMetaType::QRegularExpression:
        case QMetaType::QVariantPair:
        case kTextFormat:
            return 8;
        case QMetaType::QEasingCurve:
            return 10;
        case kColor:
            return 11;
        case kBrush:
            return 12;
        case kTextLength:
            return 12;
        case QMetaType::QRect:
        case QMetaType::QLine:
        case QMetaType::QPointF:
        case QMetaType::QSizeF:
        case QMetaType::QUuid:
            return 16;
        case QMetaType::QRectF:
        case QMetaType::QLineF:
            return 32;
        case kTransform:
            return 72;
        case kVector2D:
            return 2 * floatSize();
        case kVector3D:
            return 3 * floatSize();
        case kVector4D:
        case kQuaternion:
            return 4 * floatSize();
        case kMatrix4x4:
            return 16 * floatSize();
        default:
            if (iType >= QMetaType::User)
                return customMinBytes(iType);
            // Anything else starts with a count or a length.
            return 4;
        }
    }

    qsizetype customMinBytes(int iType) const
    {
        const QMetaType meta(iType);
        if (meta.flags() & QMetaType::IsEnumeration)
            return meta.sizeOf();
        const QStringList lParts = templateParts(QByteArray(meta.name()));
        if (lParts.size() == 3
            && (lParts.at(0) == QLatin1String("std::pair") || lParts.at(0) == QLatin1String("QPair")))
            return minBytes(QMetaType::fromName(lParts.at(1).toLatin1()).id())
                + minBytes(QMetaType::fromName(lParts.at(2).toLatin1()).id());
        return lParts.isEmpty() ? 1 : 4;
    }

    // A value of the kind, as its reader reads it.
    void type(int iType)
    {
        if (stopped())
            return;
        switch (iType) {
        case QMetaType::Nullptr:
            return;
        case QMetaType::Bool:
        case QMetaType::Char:
        case QMetaType::UChar:
        case QMetaType::SChar:
        case QMetaType::QCborSimpleType:
            skip(1);
            return;
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char16:
        case QMetaType::QChar:
            skip(2);
            return;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Char32:
        case QMetaType::QTime:
        case kSizePolicy:
            skip(4);
            return;
        case QMetaType::Float:
            skip(floatSize());
            return;
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Double:
        case QMetaType::QSize:
        case QMetaType::QPoint:
            skip(8);
            return;
        case QMetaType::QDate:
            skip(m_iVersion < QDataStream::Qt_5_0 ? 4 : 8);
            return;
        case QMetaType::QRect:
        case QMetaType::QLine:
        case QMetaType::QPointF:
        case QMetaType::QSizeF:
        case QMetaType::QUuid:
            skip(16);
            return;
        case QMetaType::QRectF:
        case QMetaType::QLineF:
            skip(32);
            return;
        case kColor:
            skip(11);
            return;
        case kTextLength:
            skip(12);
            return;
        case kTransform:
            skip(72);
            return;
        case kVector2D:
        case kVector3D:
        case kVector4D:
        case kQuaternion:
        case kMatrix4x4:
            skip(minBytes(iType));
            return;
        case QMetaType::QString:
        case QMetaType::QLocale:
            string();
            return;
        case QMetaType::QByteArray:
        case QMetaType::QUrl:
            bytes();
            return;
        case QMetaType::QRegularExpression:
            string();
            skip(4);
            return;
        case QMetaType::QBitArray:
            bitArray();
            return;
        case QMetaType::QDateTime:
            dateTime();
            return;
        case QMetaType::QEasingCurve:
            skip(1 + 8); // kind, function
            if (number(1) != 0)
                skip(3 * 8); // period, amplitude, overshoot
            return;
        case QMetaType::QVariant:
            variant();
            return;
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
            map(QMetaType::QString, QMetaType::QVariant);
            return;
        case QMetaType::QVariantList:
            list(QMetaType::QVariant);
            return;
        case QMetaType::QStringList:
            list(QMetaType::QString);
            return;
        case QMetaType::QByteArrayList:
            list(QMetaType::QByteArray);
            return;
        case QMetaType::QVariantPair: {
            const Level level(this);
            variant();
            variant();
            return;
        }
        case QMetaType::QJsonValue:
            switch (number(1)) {
            case 0x0: // null
            case 0x80: // undefined
                return;
            case 0x1:
                skip(1);
                return;
            case 0x2:
                skip(8);
                return;
            case 0x3:
                string();
                return;
            case 0x4:
            case 0x5:
                jsonDocument();
                return;
            default:
                setStatus(QDataStream::ReadCorruptData);
                return;
            }
        case QMetaType::QJsonObject:
        case QMetaType::QJsonArray:
        case QMetaType::QJsonDocument:
            jsonDocument();
            return;
        case QMetaType::QCborValue:
        case QMetaType::QCborArray:
        case QMetaType::QCborMap:
            // Its reader makes room for the counts of the CBOR data it holds.
            notRead(QString::fromLatin1(QMetaType(iType).name()));
            return;
        case kFont:
            font();
            return;
        case kBrush:
            brush();
            return;
        case kPalette:
            palette();
            return;
        case kPen:
            pen();
            return;
        case kPolygon:
            list(QMetaType::QPoint);
            return;
        case kPolygonF:
            polygonF();
            return;
        case kKeySequence:
            keySequence();
            return;
        case kTextFormat:
            skip(4);
            map(QMetaType::Int, QMetaType::QVariant);
            return;
        case kCursor:
            if (qint16(number(2)) == kBitmapCursor)
                notRead(QStringLiteral("QCursor with a bitmap"));
            return;
        case kPixmap:
        case kImage:
        case kBitmap:
        case kIcon:
        case kRegion:
        case kColorSpace:
            // Images and regions take memory by their size, not by their bytes.
            notRead(QString::fromLatin1(QMetaType(iType).name()));
            return;
        default:
            if (iType >= QMetaType::User)
                custom(iType);
            else
                notRead(QString::fromLatin1(QMetaType(iType).name()));
            return;
        }
    }

    QByteArrayView m_data;
    int m_iVersion;
    qsizetype m_iPos = 0;
    QDataStream::Status m_eStatus = QDataStream::Ok;
    int m_iDepth = 0;
    VariantCheck::Verdict m_eVerdict = VariantCheck::Fits;
    QString m_strReason;
};

} // namespace

VariantCheck checkVariantStream(QByteArrayView stream, int iVersion)
{
    return Walker(stream, iVersion).check();
}

VariantCheck checkSettingsItem(const QString &strItem)
{
    // The library's forms that it reads with QDataStream.
    if (!strItem.endsWith(QLatin1Char(')')))
        return {};
    qsizetype iOffset = 0;
    int iVersion = 0;
    if (strItem.startsWith(QLatin1String("@Variant("))) {
        iOffset = 9;
        iVersion = QDataStream::Qt_4_0;
    } else if (strItem.startsWith(QLatin1String("@DateTime("))) {
        iOffset = 10;
        iVersion = QDataStream::Qt_5_6;
    } else {
        return {};
    }
    return checkVariantStream(QStringView(strItem).sliced(iOffset).toLatin1(), iVersion);
}
