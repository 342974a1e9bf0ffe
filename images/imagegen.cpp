// Renders the program's pictures from the *.icons tables of this folder.
// Usage: imagegen <output dir> <table files...>
// Table line: <file name> <drawing> <size>
//   drawing: an SVG file, relative to the table's folder
//   size:    the edge in pixels ("48"), or width and height ("100x125"); the
//            drawing keeps its aspect ratio and is centred
// Blank lines and lines starting with '#' are skipped.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

// Accepts edges from 1 to 1024 and leaves *pSize untouched on failure. "48" gives 48 by 48 and
// "100x125" gives 100 by 125; "100x" fails because its empty second part is no number, and "1x2x3"
// because it has three parts.
static bool parseSize(const QString &strSize, QSize *pSize)
{
    const QStringList lParts = strSize.split(QLatin1Char('x'));
    bool bWidth = false;
    // Starts true because a lone edge has no second part to convert.
    bool bHeight = true;
    const int iWidth = lParts.value(0).toInt(&bWidth);
    const int iHeight = lParts.size() > 1 ? lParts.at(1).toInt(&bHeight) : iWidth;
    if (!bWidth || !bHeight || lParts.size() > 2 || iWidth <= 0 || iHeight <= 0 || iWidth > 1024 || iHeight > 1024)
        return false;
    *pSize = QSize(iWidth, iHeight);
    return true;
}

static bool renderPicture(const QString &strSvg, const QString &strPng, const QSize &size)
{
    QSvgRenderer renderer(strSvg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "imagegen: cannot read drawing %s\n", qPrintable(strSvg));
        return false;
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the margins around the drawing need this fill.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The view box gives the aspect ratio; a drawing without one falls back to its default size.
    QSizeF sizeDrawing = renderer.viewBoxF().size();
    if (sizeDrawing.isEmpty())
        sizeDrawing = renderer.defaultSize();
    // A 200 by 100 drawing in a 100 by 125 picture becomes 100 by 50 and is drawn from x 0, y
    // 37.5.
    sizeDrawing.scale(size, Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(QPointF((size.width() - sizeDrawing.width()) / 2,
                                             (size.height() - sizeDrawing.height()) / 2),
                                     sizeDrawing));
    // Painting has to be finished before the image is saved.
    painter.end();
    if (!image.save(strPng, "PNG")) {
        std::fprintf(stderr, "imagegen: cannot write %s\n", qPrintable(strPng));
        return false;
    }
    return true;
}

int main(int argc, char *argv[])
{
    // Qt picks its platform plugin in the QGuiApplication constructor, so this must come first;
    // "offscreen" needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: imagegen <output dir> <tables...>\n");
        return 2;
    }
    const QDir dirOut(args.at(1));
    QDir().mkpath(dirOut.absolutePath());
    int iFailures = 0;
    for (int i = 2; i < args.size(); ++i) {
        QFile file(args.at(i));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            std::fprintf(stderr, "imagegen: cannot read %s\n", qPrintable(args.at(i)));
            // An unreadable table ends the run at once, while a bad line or a failed picture is
            // only counted and the rest is still rendered.
            return 1;
        }
        const QDir dirTable = QFileInfo(args.at(i)).absoluteDir();
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString strLine = in.readLine().trimmed();
            if (strLine.isEmpty() || strLine.startsWith(QLatin1Char('#')))
                continue;
            // Fields are split at spaces, so neither the file name nor the drawing path can
            // contain one.
            const QStringList lFields = strLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QSize size;
            if (lFields.size() != 3 || !parseSize(lFields.at(2), &size)) {
                std::fprintf(stderr, "imagegen: bad line in %s: %s\n", qPrintable(args.at(i)), qPrintable(strLine));
                ++iFailures;
                continue;
            }
            if (!renderPicture(dirTable.filePath(lFields.at(1)), dirOut.filePath(lFields.at(0)), size))
                ++iFailures;
        }
    }
    return iFailures == 0 ? 0 : 1;
}
