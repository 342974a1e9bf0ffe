// The Qt headers most files include, parsed once per library when NORVEX_PCH
// is on (norvex_precompile in cmake/Norvex.cmake). Each block follows the Qt
// modules the library links, so it never sees a module it cannot use.
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVariant>
#ifdef QT_NETWORK_LIB
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#endif
#ifdef QT_GUI_LIB
#include <QColor>
#include <QIcon>
#include <QImage>
#endif
#ifdef QT_WIDGETS_LIB
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QWidget>
#endif
#ifdef QT_QML_LIB
#include <QJSEngine>
#include <QJSValue>
#endif
#ifdef QT_TESTLIB_LIB
#include <QSignalSpy>
#include <QtTest>
#endif
