// The configuration dialog: whether the next upload empties the member first.
#pragma once

#include "sharedstorage.h"

#include "focusedbutton.h"

class QCheckBox;
class DesignFrame;
class QPushButton;

class Config : public NoCancelDialog {
    Q_OBJECT

public:
    explicit Config(SharedStorage &storage, QWidget *parent = nullptr);

private slots:
    void OK_Click();

private:
    SharedStorage &storage_;
    DesignFrame *Frame1;
    QCheckBox *chkReplace;
    QPushButton *OK;
};
