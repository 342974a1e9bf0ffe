// The sending functions as a script calls them (ScriptSendFunctions).

#include "script/scriptsend.h"

#include "script/script.h"

#include "script/qv4private.h"

#include <algorithm>
#include <initializer_list>

namespace {

// The engine's error for a call that no form takes: it names the forms (lForms,
// the last declared first), all of them once per form.
QString noFormError(std::initializer_list<const char *> lForms)
{
    QString strError = QStringLiteral("Unable to determine callable overload.  Candidates are:");
    for (size_t iPass = 0; iPass < lForms.size(); ++iPass) {
        for (const char *pszForm : lForms)
            strError += QStringLiteral("\n    ") + QLatin1String(pszForm);
    }
    return strError;
}

// The texts of the first arguments, as many as the form with the most takes (one
// per form of lForms, the forms taking one argument more each): null and
// undefined give a null text, anything else its text as the engine converts it (a
// toString that throws gives the text of what it threw). The number of texts; 0
// (the error thrown) for a call without argument.
int formTexts(QQmlV4Function *pArguments, std::initializer_list<const char *> lForms, QString *pTexts)
{
    QV4::ExecutionEngine *pEngine = pArguments->v4engine();
    const int iCount = std::min(pArguments->length(), int(lForms.size()));
    if (iCount == 0) {
        pEngine->throwError(noFormError(lForms));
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

ScriptSendFunctions::ScriptSendFunctions(Script *pScript)
    : m_pScript(pScript)
{
}

void ScriptSendFunctions::sendCommand(QQmlV4Function *pArguments)
{
    QString lTexts[3];
    switch (formTexts(pArguments,
                      {"sendCommand(QString,QString,QString)", "sendCommand(QString,QString)", "sendCommand(QString)"},
                      lTexts)) {
    case 1:
        m_pScript->sendCommand(lTexts[0]);
        break;
    case 2:
        m_pScript->sendCommand(lTexts[0], lTexts[1]);
        break;
    case 3:
        m_pScript->sendCommand(lTexts[0], lTexts[1], lTexts[2]);
        break;
    }
}

void ScriptSendFunctions::sendMessage(QQmlV4Function *pArguments)
{
    QString lTexts[4];
    switch (formTexts(pArguments,
                      {"sendMessage(QString,QString,QString,QString)", "sendMessage(QString,QString,QString)",
                       "sendMessage(QString,QString)", "sendMessage(QString)"},
                      lTexts)) {
    case 1:
        m_pScript->sendMessage(lTexts[0]);
        break;
    case 2:
        m_pScript->sendMessage(lTexts[0], lTexts[1]);
        break;
    case 3:
        m_pScript->sendMessage(lTexts[0], lTexts[1], lTexts[2]);
        break;
    case 4:
        m_pScript->sendMessage(lTexts[0], lTexts[1], lTexts[2], lTexts[3]);
        break;
    }
}

void ScriptSendFunctions::sendResponse(QQmlV4Function *pArguments)
{
    QString lTexts[3];
    switch (formTexts(
        pArguments, {"sendResponse(QString,QString,QString)", "sendResponse(QString,QString)", "sendResponse(QString)"},
        lTexts)) {
    case 1:
        m_pScript->sendResponse(lTexts[0]);
        break;
    case 2:
        m_pScript->sendResponse(lTexts[0], lTexts[1]);
        break;
    case 3:
        m_pScript->sendResponse(lTexts[0], lTexts[1], lTexts[2]);
        break;
    }
}
