#pragma once

#include "core/settings.h"

#include <QBrush>
#include <QColor>
#include <QString>
#include <QVariant>

#include <limits>

// Settings keys and fixed texts of the plotter item, window and dialog. The
// variable keys carry the variable's number after the base.
struct PlotterKeys
{
    static inline const QString XRangeMin = QStringLiteral("XRangeMin");
    static inline const QString XRangeMax = QStringLiteral("XRangeMax");
    static inline const QString XRangeDyn = QStringLiteral("XRangeDyn");
    static inline const QString VariableName = QStringLiteral("VariableName");
    static inline const QString VariableDelimiter = QStringLiteral("VariableDelimiter");
    static inline const QString VariableExpression = QStringLiteral("VariableExpression");
    static inline const QString VariableDelExpression = QStringLiteral("VariableDelExpression");
    static inline const QString VariableColor = QStringLiteral("VariableColor");
    static inline const QString VariableYRangeMin = QStringLiteral("VariableYRangeMin");
    static inline const QString VariableYRangeMax = QStringLiteral("VariableYRangeMax");
    static inline const QString VariableYRangeDyn = QStringLiteral("VariableYRangeDyn");
    static inline const QString VariableYRangeLog = QStringLiteral("VariableYRangeLog");
    static inline const QString VariableHex = QStringLiteral("VariableHex");
    static inline const QString VariableSigned = QStringLiteral("VariableSigned");
    static inline const QString VariableBytes = QStringLiteral("VariableBytes");
    static inline const QString VariableLittleEndian = QStringLiteral("VariableLittleEndian");

    static inline const QString NameBase = QStringLiteral("PlotterObject");
    static inline const QString Picture = QStringLiteral("./images/plotter.png");
    static inline const QString HelpPage = QStringLiteral("pagePlotter.html");
    static inline const QString SnapshotPicture = QStringLiteral("./images/camera.png");
    static inline const QString SnapshotSuffix = QStringLiteral(": snapshot");

    // A stored colour: the dialog stores a brush; a colour or its name read too.
    static QColor colorOf(const QVariant &value)
    {
        if (value.typeId() == QMetaType::QBrush)
            return value.value<QBrush>().color();
        return value.value<QColor>();
    }

    // "VariableBytes%1" of variable i: a count, 0 when missing or no count.
    static int bytesOf(const QSettings &settings, int i)
    {
        return int(readInteger(settings, VariableBytes + QString::number(i), 0, 0, std::numeric_limits<int>::max()));
    }
};
