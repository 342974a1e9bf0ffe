#pragma once

#include <QHash>
#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>

class QJSEngine;
class QThread;
class Script;

// How the program's objects (items, windows, the project explorer, projects,
// the board's function blocks, ...) appear to one script. An object of the
// script's own thread is handed over as the engine wraps it. An object of
// another thread is handed over as a stand-in with the same methods (public
// and protected slots, invokables, signals) and properties: calling one runs
// it in the object's thread through the host's blocking call (Script::callObject),
// and object results come back as stand-ins again. What such a call cannot do
// (no answer in time, the object gone, arguments that cannot cross) is thrown
// into the script as an error, never a made-up value. Signals of a stand-in can be
// emitted, not connected.
//
// One stand-in per object and engine, so a script may compare them.
// Threads: lives in the script's thread; toScript and the slots run there.
class ScriptObjects : public QObject
{
    Q_OBJECT

public:
    // An object as its own thread sees it: made in that thread, read in the script's.
    struct Ref
    {
        QPointer<QObject> pObject;
        const QMetaObject *pMeta = nullptr;
        QThread *pThread = nullptr;
        QString strText;
    };
    // Call in pObject's thread (null gives an empty reference).
    static Ref refTo(QObject *pObject);

    explicit ScriptObjects(Script *pScript);
    ~ScriptObjects() override;

    // A new engine (or none): the stand-ins of the old one are dropped.
    void setEngine(QJSEngine *pEngine);
    // The script value of an object: null for none.
    QJSValue toScript(const Ref &ref);
    // An object of the script's own thread (or owned by it).
    QJSValue toScript(QObject *pObject);

    // Stand-ins made so far (for tests).
    int standInCount() const { return int(m_lEntries.size()); }

public Q_SLOTS:
    // Reached only by the functions of the stand-ins.
    QJSValue invoke(int iId, QString strMethod, QJSValue args);
    QJSValue readProperty(int iId, QString strName);
    void writeProperty(int iId, QString strName, QJSValue value);

private:
    // A script-visible method: its parameter types and what its result holds.
    struct MethodInfo
    {
        int iIndex = -1;
        QList<QMetaType> lParameters;
        QMetaType returnType;
        int iResultKind = 0;
    };
    // What the engine shows of a class: its script-visible methods by name.
    struct ClassInfo
    {
        const QMetaObject *pMeta = nullptr;
        QHash<QString, QList<MethodInfo>> hMethods;
        QJSValue methodNames;
        QJSValue signalNames;
        QJSValue propertyNames;
        // Run control may not run inside a hand-shake (Script::callObject).
        bool bServable = true;
    };
    struct Entry
    {
        Ref ref;
        const ClassInfo *pClass = nullptr;
        QJSValue value;
    };

    const ClassInfo &classInfo(const QMetaObject *pMeta);
    Entry *entry(int iId, const QString &strWhat);
    // The method of that name best matching the arguments; null (with an error thrown) for none.
    const MethodInfo *resolve(const Entry &e, const QString &strMethod, const QJSValueList &lArgs);
    // The script value of a result produced in the object's thread.
    QJSValue fromResult(const QVariant &result, const QList<Ref> &lRefs, int iKind);
    void throwError(const QString &strText);

    Script *m_pScript;
    QJSEngine *m_pEngine = nullptr;
    QJSValue m_makeStandIn;
    QJSValue m_bridge;
    QList<Entry> m_lEntries;
    QHash<QObject *, int> m_hIds;
    // Stable addresses: entries point at their class.
    std::map<const QMetaObject *, ClassInfo> m_mClasses;
};
