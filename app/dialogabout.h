#pragma once

#include "ui_dialogabout.h"

#include <QDialog>

// The About box of the main window's Help menu.
class DialogAbout : public QDialog
{
    Q_OBJECT

public:
    explicit DialogAbout(QWidget *parent = nullptr);

public Q_SLOTS:
    void slotButtonAccept();

private:
    Ui_DialogAboutClass ui;
};
