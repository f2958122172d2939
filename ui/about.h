// The About dialog: the program's notice in an editable box.
#pragma once

#include "focusedbutton.h"

class QPlainTextEdit;
class QPushButton;

class About : public NoCancelDialog {
    Q_OBJECT

public:
    explicit About(QWidget *parent = nullptr);

    // Ten lines, each followed by CR LF.
    static QString AboutText();

private slots:
    void Command1_Click();

private:
    QPlainTextEdit *aboutBox;
    QPushButton *Command1;
};
