/*
 * Defines the logging category that the translator's debug output goes through.
 */
#include "translator/translatorlog.h"

Q_LOGGING_CATEGORY(lcTranslator, "norvex.translator")
