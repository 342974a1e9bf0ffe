/*
 * Builds the About box: the constructor sets up the form, writes the text with both version
 * numbers and links the button to a slot that accepts the dialog.
 */
#include "app/dialogabout.h"

DialogAbout::DialogAbout(QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    // %1 is the version fixed at build time; %2 comes from qVersion(), the Qt library loaded at
    // run time.
    ui.textEditAbout->setPlainText(
        tr("Norvex %1\n\n"
           "A workbench for testing, simulating and monitoring the communication of devices, "
           "control units and vehicle buses.\n\n"
           "A project is a graph of items joined by arrows: devices (serial ports, CAN, "
           "TCP/UDP/Telnet and local sockets, named pipes, child processes, raw Ethernet, USB, "
           "audio, replay of recorded files), scripts, filters, editors, translators, DLT "
           "decoders, tests, viewers and forms. Messages flow along the arrows.\n\n"
           "Built with Qt %2.")
            .arg(QStringLiteral(NORVEX_VERSION), QString::fromLatin1(qVersion())));
    connect(ui.pushButtonAccept, &QPushButton::clicked, this, &DialogAbout::slotButtonAccept);
}

void DialogAbout::slotButtonAccept()
{
    accept();
}
