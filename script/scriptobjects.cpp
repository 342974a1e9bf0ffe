#include "script/scriptobjects.h"

#include "configview/project.h"
#include "configview/projectexplorer.h"
#include "core/scriptcaller.h"
#include "script/script.h"

#include <QJSEngine>
#include <QMetaMethod>
#include <QSequentialIterable>
#include <QThread>
#include <QVarLengthArray>

#include <cmath>
#include <limits>

namespace {

// The hidden property of a stand-in that holds its number.
const QString kIdProperty = QStringLiteral("__norvexObject");

// Makes a stand-in: one function per method (signals get a connect that refuses),
// a getter and setter per property, and the text of the object.
const QString kStandInFactory = QStringLiteral(R"((function (bridge) {
    function method(id, name) {
        return function () { return bridge.invoke(id, name, arguments); };
    }
    function refuse() {
        throw new Error("signals of an object of another thread cannot be connected from a script");
    }
    return function (id, text, methods, signals, properties) {
        var o = {};
        Object.defineProperty(o, "__norvexObject", { value: id });
        methods.forEach(function (name) { o[name] = method(id, name); });
        signals.forEach(function (name) {
            var f = method(id, name);
            f.connect = refuse;
            f.disconnect = refuse;
            o[name] = f;
        });
        properties.forEach(function (name) {
            Object.defineProperty(o, name, {
                get: function () { return bridge.readProperty(id, name); },
                set: function (v) { bridge.writeProperty(id, name, v); },
                enumerable: true
            });
        });
        Object.defineProperty(o, "toString", { value: function () { return text; } });
        return o;
    };
}))");

// Kinds of result, decided in the object's thread.
enum ResultKind { ResultNone, ResultValue, ResultObject, ResultObjectList, ResultScriptValue, ResultScriptValueList };

// How the engine shows an object: "Class(0x..., "name")".
QString objectText(const QObject *pObject)
{
    const QString strName = pObject->objectName();
    const QString strAddress = QStringLiteral("0x%1").arg(quintptr(pObject), 0, 16);
    if (strName.isEmpty())
        return QStringLiteral("%1(%2)").arg(QLatin1String(pObject->metaObject()->className()), strAddress);
    // All three values go in with one arg call, so a "%1" in an object name stays as it is. A Pump
    // named "main" at address 0x1f40 reads Pump(0x1f40, "main").
    return QStringLiteral("%1(%2, \"%3\")").arg(QLatin1String(pObject->metaObject()->className()), strAddress, strName);
}

bool isObjectPointer(QMetaType type)
{
    return type.flags().testFlag(QMetaType::PointerToQObject);
}

// The element type of a list result whose elements are objects; invalid otherwise.
QMetaType objectListElement(QMetaType type)
{
    if (!QMetaType::canView(type, QMetaType::fromType<QSequentialIterable>()))
        return QMetaType();
    // An empty container is enough: the element type comes from the description of the container,
    // not from an element.
    QVariant probe(type);
    const QSequentialIterable iterable = probe.value<QSequentialIterable>();
    const QMetaType element = iterable.metaContainer().valueMetaType();
    return isObjectPointer(element) ? element : QMetaType();
}

// A number as the engine hands it to an integer parameter.
qint64 integerOf(const QJSValue &value)
{
    const double d = value.toNumber();
    if (!std::isfinite(d))
        return 0;
    const double t = std::trunc(d);
    // The largest qint64 has no exact double and rounds up to 2^63, which qint64 cannot hold. The
    // test is therefore >= and stands before the cast, which would be undefined for such a value.
    // In range the fraction is cut towards zero: -2.7 gives -2. NaN and the infinities have
    // already given 0.
    if (t >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    if (t <= double(std::numeric_limits<qint64>::min()))
        return std::numeric_limits<qint64>::min();
    return qint64(t);
}

// A value without engine for a parameter of another thread's object, which must
// not hold anything of this script's engine.
bool detachedValue(const QJSValue &value, QJSValue *pOut)
{
    // Primitive values are rebuilt without an engine. Objects, arrays and functions reach the last
    // branch and are refused, since they stay bound to the engine that made them.
    if (value.isUndefined())
        *pOut = QJSValue(QJSValue::UndefinedValue);
    else if (value.isNull())
        *pOut = QJSValue(QJSValue::NullValue);
    else if (value.isBool())
        *pOut = QJSValue(value.toBool());
    else if (value.isNumber())
        *pOut = QJSValue(value.toNumber());
    else if (value.isString())
        *pOut = QJSValue(value.toString());
    else
        return false;
    return true;
}

// How well a script value fits a parameter type: 0 best, 10 only by conversion.
int matchScore(const QJSValue &value, QMetaType type)
{
    const int id = type.id();
    const bool bNumeric = id == QMetaType::Int || id == QMetaType::UInt || id == QMetaType::LongLong
        || id == QMetaType::ULongLong || id == QMetaType::Short || id == QMetaType::UShort || id == QMetaType::Char
        || id == QMetaType::SChar || id == QMetaType::UChar || id == QMetaType::Long || id == QMetaType::ULong
        || type.flags().testFlag(QMetaType::IsEnumeration);
    // These types take any kind of value, so they rank behind a typed match but just ahead of a
    // parameter that scores 10.
    if (id == QMetaType::QVariant || type == QMetaType::fromType<QJSValue>())
        return 9;
    if (value.isNumber()) {
        if (id == QMetaType::Double)
            return 0;
        if (id == QMetaType::Float)
            return 1;
        // For the number 3 an int parameter scores 2 and a QString parameter 8, so the int
        // overload is chosen; a double overload would score 0 and beat both.
        return bNumeric ? 2 : (id == QMetaType::Bool ? 6 : (id == QMetaType::QString ? 8 : 10));
    }
    if (value.isString())
        return id == QMetaType::QString ? 0 : (bNumeric || id == QMetaType::Double ? 8 : 10);
    if (value.isBool())
        return id == QMetaType::Bool ? 0 : (bNumeric ? 5 : 10);
    if (value.isNull() || value.isUndefined())
        return isObjectPointer(type) ? 0 : 10;
    // Tested before the object branch because an array is an object too: for an object pointer it
    // has to score 10, not 0.
    if (value.isArray())
        return id == QMetaType::QStringList || id == QMetaType::QVariantList
                || type == QMetaType::fromType<QJSValueList>()
            ? 0
            : 10;
    // The class plays no part in the score. It is checked in argumentValue, after the overload has
    // been chosen.
    if (isObjectPointer(type))
        return 0;
    return id == QMetaType::QVariantMap ? 1 : 10;
}

} // namespace

ScriptObjects::Ref ScriptObjects::refTo(QObject *pObject)
{
    Ref ref;
    if (!pObject)
        return ref;
    ref.pObject = pObject;
    ref.pMeta = pObject->metaObject();
    ref.pThread = pObject->thread();
    ref.strText = objectText(pObject);
    return ref;
}

ScriptObjects::ScriptObjects(Script *pScript)
    : m_pScript(pScript)
{
}

ScriptObjects::~ScriptObjects() = default;

void ScriptObjects::setEngine(QJSEngine *pEngine)
{
    m_lEntries.clear();
    m_hIds.clear();
    m_mClasses.clear();
    m_makeStandIn = QJSValue();
    m_bridge = QJSValue();
    m_pEngine = pEngine;
}

QJSValue ScriptObjects::toScript(QObject *pObject)
{
    if (!pObject || !m_pEngine)
        return QJSValue(QJSValue::NullValue);
    if (pObject->thread() == thread()) {
        // Without this the engine could take ownership of an object that has no parent and delete
        // it during garbage collection.
        QJSEngine::setObjectOwnership(pObject, QJSEngine::CppOwnership);
        return m_pEngine->newQObject(pObject);
    }
    return toScript(refTo(pObject));
}

QJSValue ScriptObjects::toScript(const Ref &ref)
{
    QObject *pObject = ref.pObject.data();
    if (!pObject || !m_pEngine)
        return QJSValue(QJSValue::NullValue);
    if (ref.pThread == thread())
        return toScript(pObject);
    const auto it = m_hIds.constFind(pObject);
    if (it != m_hIds.constEnd() && m_lEntries.at(*it).ref.pObject == pObject)
        return m_lEntries.at(*it).value;

    if (m_makeStandIn.isUndefined()) {
        QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
        m_bridge = m_pEngine->newQObject(this);
        m_makeStandIn = m_pEngine->evaluate(kStandInFactory).call({m_bridge});
    }
    const ClassInfo &info = classInfo(ref.pMeta);
    const int iId = int(m_lEntries.size());
    Entry entry;
    entry.ref = ref;
    // Points into m_mClasses, so descriptions have to stay at their address when further classes
    // are added.
    entry.pClass = &info;
    entry.value = m_makeStandIn.call(
        {QJSValue(iId), QJSValue(ref.strText), info.methodNames, info.signalNames, info.propertyNames});
    m_lEntries.append(entry);
    m_hIds.insert(pObject, iId);
    return entry.value;
}

// Describes a class once and reuses the result for later objects of that class. Methods are
// collected first, because the property list depends on their names. The three name lists are
// script arrays of the current engine, which is why setEngine drops the descriptions too.
const ScriptObjects::ClassInfo &ScriptObjects::classInfo(const QMetaObject *pMeta)
{
    auto it = m_mClasses.find(pMeta);
    if (it != m_mClasses.end())
        return it->second;
    ClassInfo &info = m_mClasses[pMeta];
    info.pMeta = pMeta;
    // False for ProjectExplorer, Project and classes derived from them. The flag is handed to
    // callOnGuarded with method calls; property access passes true instead.
    info.bServable =
        !pMeta->inherits(&ProjectExplorer::staticMetaObject) && !pMeta->inherits(&Project::staticMetaObject);
    QStringList lMethods;
    QStringList lSignals;
    for (int i = 0; i < pMeta->methodCount(); ++i) {
        const QMetaMethod method = pMeta->method(i);
        if (method.access() == QMetaMethod::Private || method.methodType() == QMetaMethod::Constructor)
            continue;
        const QString strName = QString::fromLatin1(method.name());
        // As the engine does: no deleteLater, no destroyed.
        if (strName == QLatin1String("deleteLater") || strName == QLatin1String("destroyed"))
            continue;
        MethodInfo methodInfo;
        methodInfo.iIndex = i;
        // A method with default arguments appears in the meta-object once per allowed argument
        // count: f(int a, int b = 0) is listed with two parameters and with one. A script can
        // therefore leave out the defaulted arguments, and resolve picks the fitting form.
        for (int iParam = 0; iParam < method.parameterCount(); ++iParam)
            methodInfo.lParameters.append(method.parameterMetaType(iParam));
        methodInfo.returnType = method.returnMetaType();
        const bool bResult = methodInfo.returnType.isValid() && methodInfo.returnType.id() != QMetaType::Void;
        if (!bResult)
            methodInfo.iResultKind = ResultNone;
        else if (isObjectPointer(methodInfo.returnType))
            methodInfo.iResultKind = ResultObject;
        else if (objectListElement(methodInfo.returnType).isValid())
            methodInfo.iResultKind = ResultObjectList;
        else if (methodInfo.returnType == QMetaType::fromType<QJSValue>())
            methodInfo.iResultKind = ResultScriptValue;
        else if (methodInfo.returnType == QMetaType::fromType<QJSValueList>())
            methodInfo.iResultKind = ResultScriptValueList;
        else
            methodInfo.iResultKind = ResultValue;
        QList<MethodInfo> &lMethodsOfName = info.hMethods[strName];
        if (lMethodsOfName.isEmpty())
            (method.methodType() == QMetaMethod::Signal ? lSignals : lMethods).append(strName);
        lMethodsOfName.append(methodInfo);
    }
    QStringList lProperties;
    for (int i = 0; i < pMeta->propertyCount(); ++i) {
        const QMetaProperty property = pMeta->property(i);
        if (property.isScriptable() && !info.hMethods.contains(QString::fromLatin1(property.name())))
            lProperties.append(QString::fromLatin1(property.name()));
    }
    info.methodNames = m_pEngine->toScriptValue(lMethods);
    info.signalNames = m_pEngine->toScriptValue(lSignals);
    info.propertyNames = m_pEngine->toScriptValue(lProperties);
    return info;
}

ScriptObjects::Entry *ScriptObjects::entry(int iId, const QString &strWhat)
{
    if (iId < 0 || iId >= m_lEntries.size()) {
        throwError(strWhat + QStringLiteral(": not an object of the program"));
        return nullptr;
    }
    return &m_lEntries[iId];
}

// Only marks the error in the engine; C++ code goes on. Callers therefore return right after it,
// and the script sees the exception once the call is back.
void ScriptObjects::throwError(const QString &strText)
{
    if (m_pEngine)
        m_pEngine->throwError(QJSValue::TypeError, strText);
}

// Chooses the overload with the lowest total of matchScore over its parameters. Returns null with
// a script error already raised when no method of the name can be called with so few arguments.
const ScriptObjects::MethodInfo *ScriptObjects::resolve(const Entry &e, const QString &strMethod,
                                                        const QJSValueList &lArgs)
{
    const auto it = e.pClass->hMethods.constFind(strMethod);
    const MethodInfo *pBest = nullptr;
    if (it != e.pClass->hMethods.constEnd()) {
        int iBestScore = std::numeric_limits<int>::max();
        for (const MethodInfo &method : it.value()) {
            const qsizetype iParams = method.lParameters.size();
            // Missing arguments are not filled in; surplus ones are allowed and ignored by the
            // call.
            if (iParams > lArgs.size())
                continue;
            // A single candidate needs no scores.
            if (it.value().size() == 1)
                return &method;
            // A surplus argument costs 100, so an overload that uses it is normally preferred. For
            // the call f(3), f() scores 100 and f(int) scores 2.
            int iScore = int(lArgs.size() - iParams) * 100;
            for (qsizetype i = 0; i < iParams; ++i)
                iScore += matchScore(lArgs.at(i), method.lParameters.at(i));
            // The comparison is strict, so on a tie the method with the lower index stays, which
            // puts methods of a base class first.
            if (iScore < iBestScore) {
                iBestScore = iScore;
                pBest = &method;
            }
        }
    }
    if (!pBest)
        throwError(QStringLiteral("%1: insufficient arguments").arg(strMethod));
    return pBest;
}

namespace {

// The value of a script argument as the parameter type wants it.
// fnObject gives the object of a script value and its class (as recorded, the
// object is not looked at here).
using ObjectOf = std::function<QObject *(const QJSValue &, const QMetaObject **ppMeta)>;

// Runs in the script's thread, because reading a QJSValue needs its engine. Special types come
// first: script values are detached and object pointers are checked by class. Then come the basic
// types, and the general variant conversion is the last resort. On false, *pError holds the reason
// and *pOut is not to be used.
bool argumentValue(const QJSValue &value, QMetaType type, const ObjectOf &fnObject, QVariant *pOut, QString *pError)
{
    const int id = type.id();
    if (!type.isValid()) {
        *pError = QStringLiteral("unknown parameter type");
        return false;
    }
    if (type == QMetaType::fromType<QJSValue>()) {
        QJSValue detached;
        if (!detachedValue(value, &detached)) {
            *pError = QStringLiteral("a script object cannot be handed to an object of another thread");
            return false;
        }
        *pOut = QVariant::fromValue(detached);
        return true;
    }
    if (type == QMetaType::fromType<QJSValueList>()) {
        QJSValueList lValues;
        // A value that is not an array gives an empty list, not an error.
        const int iLength = value.isArray() ? value.property(QStringLiteral("length")).toInt() : 0;
        for (int i = 0; i < iLength; ++i) {
            QJSValue detached;
            if (!detachedValue(value.property(quint32(i)), &detached)) {
                *pError = QStringLiteral("a script object cannot be handed to an object of another thread");
                return false;
            }
            lValues.append(detached);
        }
        *pOut = QVariant::fromValue(lValues);
        return true;
    }
    if (isObjectPointer(type)) {
        // The variant is created with the exact pointer type and starts as null, which is what
        // null and undefined pass on. Otherwise the pointer is written into its storage as a
        // QObject pointer; this relies on QObject being the first base class, as moc requires.
        QVariant object(type);
        if (!value.isNull() && !value.isUndefined()) {
            const QMetaObject *pMeta = nullptr;
            QObject *pObject = fnObject(value, &pMeta);
            const QMetaObject *pWanted = type.metaObject();
            // The check uses the class reported by fnObject, so an object of another thread is not
            // touched for it.
            if (!pObject || (pWanted && !(pMeta && pMeta->inherits(pWanted)))) {
                *pError = QStringLiteral("not an object of type %1").arg(QLatin1String(type.name()));
                return false;
            }
            *static_cast<QObject **>(object.data()) = pObject;
        }
        *pOut = object;
        return true;
    }
    switch (id) {
    case QMetaType::QString:
        *pOut = value.toString();
        return true;
    case QMetaType::Bool:
        *pOut = value.toBool();
        return true;
    case QMetaType::Double:
        *pOut = value.toNumber();
        return true;
    case QMetaType::Float:
        *pOut = float(value.toNumber());
        return true;
    case QMetaType::Int:
        *pOut = value.toInt();
        return true;
    case QMetaType::UInt:
        *pOut = value.toUInt();
        return true;
    // The cast gives the variant the parameter's own type, since the call reads its raw storage
    // and an int would have the wrong size. Too large numbers wrap: 70000 becomes 4464 for a
    // short, and 300 becomes 44 for an unsigned char.
    case QMetaType::Short:
        *pOut = QVariant::fromValue(short(value.toInt()));
        return true;
    case QMetaType::UShort:
        *pOut = QVariant::fromValue(ushort(value.toInt()));
        return true;
    case QMetaType::Char:
        *pOut = QVariant::fromValue(char(value.toInt()));
        return true;
    case QMetaType::SChar:
        *pOut = QVariant::fromValue(qint8(value.toInt()));
        return true;
    case QMetaType::UChar:
        *pOut = QVariant::fromValue(uchar(value.toInt()));
        return true;
    case QMetaType::LongLong:
        *pOut = QVariant::fromValue(integerOf(value));
        return true;
    case QMetaType::ULongLong:
        *pOut = QVariant::fromValue(quint64(integerOf(value)));
        return true;
    case QMetaType::QVariant:
        *pOut = QVariant::fromValue(value.toVariant());
        return true;
    default:
        break;
    }
    // An enumeration takes the number of the value. If that conversion fails, the general one
    // below is tried.
    if (type.flags().testFlag(QMetaType::IsEnumeration)) {
        QVariant number(value.toInt());
        if (number.convert(type)) {
            *pOut = number;
            return true;
        }
    }
    QVariant converted = value.toVariant();
    if (converted.metaType() == type || converted.convert(type)) {
        *pOut = converted;
        return true;
    }
    *pError = QStringLiteral("cannot be converted to %1").arg(QLatin1String(type.name()));
    return false;
}

} // namespace

QJSValue ScriptObjects::invoke(int iId, QString strMethod, QJSValue args)
{
    Entry *pEntry = entry(iId, strMethod);
    if (!pEntry)
        return QJSValue();
    const Ref ref = pEntry->ref;
    QJSValueList lArgs;
    // args is the JavaScript "arguments" object, which is not a real array, so it is read by
    // length and index.
    const int iArgs = args.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < iArgs; ++i)
        lArgs.append(args.property(quint32(i)));
    const MethodInfo *pMethod = resolve(*pEntry, strMethod, lArgs);
    if (!pMethod)
        return QJSValue();
    auto strWhat = [&ref, &strMethod]() -> QString {
        return QLatin1String(ref.pMeta->className()) + QLatin1Char('.') + strMethod;
    };

    // Objects of other threads among the arguments: set in their own thread
    // (the call's) from their guards.
    QList<QPair<qsizetype, QPointer<QObject>>> lGuardedArgs;
    qsizetype iArg = 0;
    // iArg is captured by reference and names the parameter being converted, so the loop below
    // must set it before each argumentValue call. The guard is stored with that index and tells
    // the call which value to replace.
    auto fnObject = [this, &lGuardedArgs, &iArg](const QJSValue &value, const QMetaObject **ppMeta) -> QObject * {
        if (value.isObject() && value.hasOwnProperty(kIdProperty)) {
            const int iObject = value.property(kIdProperty).toInt();
            if (iObject < 0 || iObject >= m_lEntries.size())
                return nullptr;
            const Ref &argRef = m_lEntries.at(iObject).ref;
            *ppMeta = argRef.pMeta;
            lGuardedArgs.append({iArg, argRef.pObject});
            // Not looked at here: a mark that it is set, replaced in the call.
            return argRef.pObject.isNull() ? nullptr : reinterpret_cast<QObject *>(this);
        }
        QObject *pObject = value.toQObject();
        *ppMeta = pObject ? pObject->metaObject() : nullptr;
        return pObject;
    };
    const qsizetype iParams = pMethod->lParameters.size();
    // Up to eight arguments fit without a heap allocation; argv below has one place more, for the
    // result.
    QVarLengthArray<QVariant, 8> values(iParams);
    for (qsizetype i = 0; i < iParams; ++i) {
        iArg = i;
        QString strError;
        if (!argumentValue(lArgs.at(i), pMethod->lParameters.at(i), fnObject, &values[i], &strError)) {
            // The message counts arguments from 1, as a script author would.
            throwError(QStringLiteral("%1: argument %2: %3").arg(strWhat()).arg(i + 1).arg(strError));
            return QJSValue();
        }
    }

    const int iKind = pMethod->iResultKind;
    const int iIndex = pMethod->iIndex;
    // Default-constructed storage of the return type, which the called method fills through
    // argv[0].
    QVariant result = iKind == ResultNone ? QVariant() : QVariant(pMethod->returnType);
    QList<Ref> lRefs;
    // What the object tells this script of its arguments, thrown once the call is back.
    QString strRaised;
    bool bArgumentGone = false;
    // The object is looked at only in its own thread.
    const ThreadCallStatus eStatus = m_pScript->callOnGuarded(
        ref.pObject, ref.pThread,
        [&](QObject *pObject) {
            // Only the first message is kept. It is stored and not thrown, because the engine must
            // be used from its own thread.
            const ScriptCaller caller([&strRaised](const QString &strText) {
                if (strRaised.isEmpty())
                    strRaised = strText;
            });
            for (const auto &guarded : std::as_const(lGuardedArgs)) {
                QObject *pArg = guarded.second.data();
                // The argument may have died since its conversion. The method is then not called
                // at all, and bArgumentGone reports it, as the status alone would look like
                // success.
                if (!pArg) {
                    bArgumentGone = true;
                    return;
                }
                *static_cast<QObject **>(values[guarded.first].data()) = pArg;
            }
            // metacall expects the result address first and the arguments after it, so a method
            // with two parameters gets three places. A null first place means the result is not
            // wanted.
            QVarLengthArray<void *, 9> argv(values.size() + 1);
            argv[0] = iKind == ResultNone ? nullptr : result.data();
            for (qsizetype i = 0; i < values.size(); ++i)
                argv[i + 1] = values[i].data();
            QMetaObject::metacall(pObject, QMetaObject::InvokeMetaMethod, iIndex, argv.data());
            // What the result holds of this thread is read here.
            if (iKind == ResultObject) {
                // Name, class and thread of the returned object are read while still in this
                // thread; the script's thread then works with the Ref alone.
                lRefs.append(refTo(*static_cast<QObject **>(result.data())));
            } else if (iKind == ResultObjectList) {
                const QSequentialIterable list = result.value<QSequentialIterable>();
                for (const QVariant &item : list)
                    lRefs.append(refTo(*static_cast<QObject *const *>(item.constData())));
            } else if (iKind == ResultScriptValue) {
                // A script value belongs to the engine of the object's thread, so it is turned
                // into plain data before it leaves that thread.
                result = result.value<QJSValue>().toVariant();
            } else if (iKind == ResultScriptValueList) {
                QVariantList lValues;
                for (const QJSValue &value : result.value<QJSValueList>())
                    lValues.append(value.toVariant());
                result = lValues;
            }
        },
        pEntry->pClass->bServable);
    // Run control without a result (start, stop, ...) asked for while the object's
    // thread waits for this script runs once that wait is over, as it always did.
    if (eStatus == ThreadCallStatus::WouldDeadlock && iKind == ResultNone) {
        QList<QVariant> lValues(values.cbegin(), values.cend());
        // This call runs after invoke has returned, so it captures copies, where the call above
        // could use references to local variables. It is mutable because the object pointers among
        // the copied values are still to be set from their guards.
        postToGuardedObject(ref.pObject, ref.pThread, [iIndex, lValues, lGuardedArgs](QObject *pObject) mutable {
            for (const auto &guarded : std::as_const(lGuardedArgs)) {
                QObject *pArg = guarded.second.data();
                // The call is dropped silently: the script has moved on and can no longer receive
                // an error.
                if (!pArg)
                    return;
                *static_cast<QObject **>(lValues[guarded.first].data()) = pArg;
            }
            QVarLengthArray<void *, 9> argv(lValues.size() + 1);
            argv[0] = nullptr;
            for (qsizetype i = 0; i < lValues.size(); ++i)
                argv[i + 1] = lValues[i].data();
            QMetaObject::metacall(pObject, QMetaObject::InvokeMetaMethod, iIndex, argv.data());
        });
        return QJSValue();
    }
    // A dead argument is reported like a dead object, although the guarded call itself came back
    // as done.
    if (eStatus != ThreadCallStatus::Done || bArgumentGone) {
        m_pScript->raiseCallFailure(strWhat(), bArgumentGone ? ThreadCallStatus::Gone : eStatus);
        return QJSValue();
    }
    if (!strRaised.isEmpty()) {
        m_pEngine->throwError(strRaised);
        return QJSValue();
    }
    if (iKind == ResultNone)
        return QJSValue();
    // Only a completed call gets here, so result and lRefs are filled for the kind of the method.
    return fromResult(result, lRefs, iKind);
}

QJSValue ScriptObjects::fromResult(const QVariant &result, const QList<Ref> &lRefs, int iKind)
{
    // value(0) gives an empty Ref for an empty list, and that becomes null in the script.
    if (iKind == ResultObject)
        return toScript(lRefs.value(0));
    if (iKind == ResultObjectList) {
        QJSValue array = m_pEngine->newArray(quint32(lRefs.size()));
        for (qsizetype i = 0; i < lRefs.size(); ++i)
            array.setProperty(quint32(i), toScript(lRefs.at(i)));
        return array;
    }
    // For a method returning QVariant the result is a variant inside a variant. The inner one is
    // handed on, so the script gets the value itself.
    if (result.metaType().id() == QMetaType::QVariant)
        return m_pEngine->toScriptValue(*static_cast<const QVariant *>(result.constData()));
    return m_pEngine->toScriptValue(result);
}

QJSValue ScriptObjects::readProperty(int iId, QString strName)
{
    Entry *pEntry = entry(iId, strName);
    if (!pEntry)
        return QJSValue();
    const Ref ref = pEntry->ref;
    // The property is looked up in the recorded class, so the object itself is not touched in this
    // thread.
    const QMetaProperty property = ref.pMeta->property(ref.pMeta->indexOfProperty(strName.toLatin1().constData()));
    QVariant value;
    Ref object;
    const QString strWhat = QLatin1String(ref.pMeta->className()) + QLatin1Char('.') + strName;
    const ThreadCallStatus eStatus = m_pScript->callOnGuarded(
        ref.pObject, ref.pThread,
        [&](QObject *pObject) {
            value = property.read(pObject);
            // For an object property the Ref is also taken in the object's thread, and toScript
            // below needs nothing else.
            if (isObjectPointer(property.metaType()))
                object = refTo(*static_cast<QObject *const *>(value.constData()));
        },
        true);
    if (eStatus != ThreadCallStatus::Done) {
        m_pScript->raiseCallFailure(strWhat, eStatus);
        return QJSValue();
    }
    if (isObjectPointer(property.metaType()))
        return toScript(object);
    return m_pEngine->toScriptValue(value);
}

void ScriptObjects::writeProperty(int iId, QString strName, QJSValue value)
{
    Entry *pEntry = entry(iId, strName);
    if (!pEntry)
        return;
    const Ref ref = pEntry->ref;
    const QMetaProperty property = ref.pMeta->property(ref.pMeta->indexOfProperty(strName.toLatin1().constData()));
    const QString strWhat = QLatin1String(ref.pMeta->className()) + QLatin1Char('.') + strName;
    QVariant converted;
    QString strError;
    if (!argumentValue(
            value, property.metaType(),
            [](const QJSValue &v, const QMetaObject **ppMeta) {
                QObject *pObject = v.toQObject();
                *ppMeta = pObject ? pObject->metaObject() : nullptr;
                return pObject;
            },
            &converted, &strError)) {
        throwError(strWhat + QStringLiteral(": ") + strError);
        return;
    }
    // The lambda uses converted and property by reference, so the write has to be over when
    // callOnGuarded returns.
    const ThreadCallStatus eStatus = m_pScript->callOnGuarded(
        ref.pObject, ref.pThread, [&](QObject *pObject) { property.write(pObject, converted); }, true);
    if (eStatus != ThreadCallStatus::Done)
        m_pScript->raiseCallFailure(strWhat, eStatus);
}
