// Paints the program's pictures from the *.icons tables of this folder.
// Usage: imagegen <output dir> <table files...>
// Table line: <file name> <shape> <fill colour> <label...>
//   shape: box | round | circle | diamond | arrow | monitor | chip | wave
// Blank lines and lines starting with '#' are skipped.
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cstdio>

static void paintShape(QPainter &p, const QString &strShape, const QColor &fill, const QRectF &r)
{
    p.setPen(QPen(fill.darker(170), 3));
    p.setBrush(fill);
    if (strShape == QLatin1String("circle")) {
        p.drawEllipse(r);
    } else if (strShape == QLatin1String("round")) {
        p.drawRoundedRect(r, r.width() / 4, r.height() / 4);
    } else if (strShape == QLatin1String("diamond")) {
        QPolygonF poly{QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                       QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())};
        p.drawPolygon(poly);
    } else if (strShape == QLatin1String("arrow")) {
        QPolygonF poly{QPointF(r.left(), r.top() + r.height() * 0.3), QPointF(r.center().x(), r.top() + r.height() * 0.3),
                       QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                       QPointF(r.center().x(), r.bottom()), QPointF(r.center().x(), r.bottom() - r.height() * 0.3),
                       QPointF(r.left(), r.bottom() - r.height() * 0.3)};
        p.drawPolygon(poly);
    } else if (strShape == QLatin1String("monitor")) {
        QRectF screen(r.left(), r.top(), r.width(), r.height() * 0.72);
        p.drawRoundedRect(screen, 6, 6);
        p.drawRect(QRectF(r.center().x() - r.width() * 0.2, r.bottom() - r.height() * 0.12, r.width() * 0.4, r.height() * 0.12));
    } else if (strShape == QLatin1String("chip")) {
        QRectF body = r.adjusted(r.width() * 0.15, r.height() * 0.15, -r.width() * 0.15, -r.height() * 0.15);
        for (int i = 0; i < 4; ++i) {
            const qreal x = body.left() + body.width() * (i + 0.5) / 4;
            const qreal y = body.top() + body.height() * (i + 0.5) / 4;
            p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
            p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        }
        p.drawRect(body);
    } else if (strShape == QLatin1String("wave")) {
        p.drawRoundedRect(r, 10, 10);
        QPainterPath path;
        path.moveTo(r.left() + 6, r.center().y());
        for (int i = 0; i <= 40; ++i) {
            const qreal x = r.left() + 6 + (r.width() - 12) * i / 40.0;
            path.lineTo(x, r.center().y() - r.height() * 0.25 * qSin(i * 3.14159 / 5));
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 3));
        p.drawPath(path);
    } else {
        p.drawRect(r);
    }
}

static bool paintIcon(const QString &strFile, const QString &strShape, const QColor &fill, const QString &strLabel)
{
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paintShape(p, strShape, fill, QRectF(8, 8, 112, 112));
    if (!strLabel.isEmpty()) {
        QFont font(QStringLiteral("Sans"));
        font.setBold(true);
        font.setPixelSize(strLabel.size() <= 2 ? 44 : strLabel.size() <= 4 ? 30 : 20);
        p.setFont(font);
        p.setPen(fill.lightness() > 150 ? Qt::black : Qt::white);
        p.drawText(QRectF(8, 8, 112, strShape == QLatin1String("monitor") ? 80 : 112), Qt::AlignCenter, strLabel);
    }
    p.end();
    return image.save(strFile, "PNG");
}

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: imagegen <output dir> <tables...>\n");
        return 2;
    }
    QDir().mkpath(args.at(1));
    int iFailures = 0;
    for (int i = 2; i < args.size(); ++i) {
        QFile file(args.at(i));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            std::fprintf(stderr, "imagegen: cannot read %s\n", qPrintable(args.at(i)));
            return 1;
        }
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString strLine = in.readLine().trimmed();
            if (strLine.isEmpty() || strLine.startsWith(QLatin1Char('#')))
                continue;
            const QStringList fields = strLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (fields.size() < 3) {
                std::fprintf(stderr, "imagegen: bad line in %s: %s\n", qPrintable(args.at(i)), qPrintable(strLine));
                ++iFailures;
                continue;
            }
            const QString strLabel = fields.mid(3).join(QLatin1Char(' '));
            if (!paintIcon(QDir(args.at(1)).filePath(fields.at(0)), fields.at(1), QColor(fields.at(2)), strLabel))
                ++iFailures;
        }
    }
    return iFailures == 0 ? 0 : 1;
}
