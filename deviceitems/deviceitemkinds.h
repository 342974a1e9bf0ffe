/*
 * Builds one ConfigItemKind per device kind by value, each tying an item type to its texts, its
 * picture, the viewer slot that creates such an item and a set of behaviour flags.
 */
#pragma once

#include "configview/childwindowconfigviewer.h"
#include "configview/configitemfactory.h"

// The rows of the device item kinds: the one place their type texts, name
// bases, menu entries and pictures are written.

inline ConfigItemKind comObjectKind()
{
    // QT_TRANSLATE_NOOP only marks the menu text for translation and yields the source text, so
    // the lookup has to use the same context, "ChildWindowConfigViewer". This is the one row whose
    // third argument differs from its type text.
    return itemKindRow(ConfigItem::IT_COMOBJECT, QStringLiteral("ComObject"), QStringLiteral("ComDevice"),
                       QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &ComObject"),
                       QStringLiteral("./images/unspecified-comdevice.png"), 0,
                       &ChildWindowConfigViewer::slotNewComObject, KindFrontsWorker | KindFeedsWorker);
}

inline ConfigItemKind optolyzerObjectKind()
{
    // The ampersand sits before the "l" so that the menu shortcut differs from C, M and A of the
    // other rows.
    return itemKindRow(ConfigItem::IT_OPTOLYZEROBJECT, QStringLiteral("OptolyzerObject"),
                       QStringLiteral("OptolyzerObject"),
                       QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New Opto&lyzerObject"),
                       QStringLiteral("./images/optolyzerg2.png"), 3, &ChildWindowConfigViewer::slotNewOptolyzerObject,
                       KindFrontsWorker | KindFeedsWorker | KindWithoutItems);
}

inline ConfigItemKind mostObjectKind()
{
    // The one row with neither KindFrontsWorker nor KindFeedsWorker.
    return itemKindRow(ConfigItem::IT_MOSTOBJECT, QStringLiteral("MostObject"), QStringLiteral("MostObject"),
                       QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &MostObject"),
                       QStringLiteral("./images/mostsg.png"), 4, &ChildWindowConfigViewer::slotNewMostObject,
                       KindWithoutItems);
}

inline ConfigItemKind audioObjectKind()
{
    // Fronts a worker but does not feed one, and lacks KindWithoutItems.
    return itemKindRow(ConfigItem::IT_AUDIOOBJECT, QStringLiteral("AudioObject"), QStringLiteral("AudioObject"),
                       QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &AudioObject"),
                       QStringLiteral("./images/audio-card.png"), 1, &ChildWindowConfigViewer::slotNewAudioObject,
                       KindFrontsWorker);
}
