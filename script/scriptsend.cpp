// The sending functions as a script calls them: one function of the engine per
// name, which picks the form by the number of arguments.
//
// They take the engine's arguments as they come (QQmlV4Function, the engine's
// own way for a method to do so), so a call makes no choice among overloads;
// each text is made as the engine makes one for a text parameter.

#include "script/script.h"

#include <QMetaMethod>

#include <private/qv4engine_p.h>
#include <private/qv4scopedvalue_p.h>

#include <algorithm>

namespace {

// The engine's error for a call that no form takes: it names the forms, the last
// declared first, and names them all once per form.
QString noFormError(const char *pszName)
{
    const QMetaObject &meta = ScriptSendSlots::staticMetaObject;
    QStringList lForms;
    for (int i = meta.methodCount() - 1; i >= meta.methodOffset(); --i) {
        const QMetaMethod method = meta.method(i);
        if (method.name() == pszName)
            lForms.append(QString::fromLatin1(method.methodSignature()));
    }
    QString strError = QStringLiteral("Unable to determine callable overload.  Candidates are:");
    for (qsizetype iPass = 0; iPass < lForms.size(); ++iPass) {
        for (const QString &strForm : std::as_const(lForms))
            strError += QStringLiteral("\n    ") + strForm;
    }
    return strError;
}

// The texts of the first arguments, as many as the form with the most takes
// (iForms): null and undefined give a null text, anything else its text as the
// engine converts it (a toString that throws gives the text of what it threw).
// The number of texts; 0 (the error thrown) for a call without argument.
int formTexts(QQmlV4Function *pArguments, const char *pszName, int iForms, QString *pTexts)
{
    QV4::ExecutionEngine *pEngine = pArguments->v4engine();
    const int iCount = std::min(pArguments->length(), iForms);
    if (iCount == 0) {
        pEngine->throwError(noFormError(pszName));
        return 0;
    }
    QV4::Scope scope(pEngine);
    QV4::ScopedValue value(scope);
    for (int i = 0; i < iCount; ++i) {
        value = (*pArguments)[i];
        if (!value->isNullOrUndefined())
            pTexts[i] = value->toQStringNoThrow();
    }
    return iCount;
}

} // namespace

void Script::sendCommand(QQmlV4Function *pArguments)
{
    QString lTexts[3];
    switch (formTexts(pArguments, "sendCommand", 3, lTexts)) {
    case 1:
        sendCommand(lTexts[0]);
        break;
    case 2:
        sendCommand(lTexts[0], lTexts[1]);
        break;
    case 3:
        sendCommand(lTexts[0], lTexts[1], lTexts[2]);
        break;
    }
}

void Script::sendMessage(QQmlV4Function *pArguments)
{
    QString lTexts[4];
    switch (formTexts(pArguments, "sendMessage", 4, lTexts)) {
    case 1:
        sendMessage(lTexts[0]);
        break;
    case 2:
        sendMessage(lTexts[0], lTexts[1]);
        break;
    case 3:
        sendMessage(lTexts[0], lTexts[1], lTexts[2]);
        break;
    case 4:
        sendMessage(lTexts[0], lTexts[1], lTexts[2], lTexts[3]);
        break;
    }
}

void Script::sendResponse(QQmlV4Function *pArguments)
{
    QString lTexts[3];
    switch (formTexts(pArguments, "sendResponse", 3, lTexts)) {
    case 1:
        sendResponse(lTexts[0]);
        break;
    case 2:
        sendResponse(lTexts[0], lTexts[1]);
        break;
    case 3:
        sendResponse(lTexts[0], lTexts[1], lTexts[2]);
        break;
    }
}
