// The configuration dialog: whether the next upload empties the member first.
#pragma once

#include "sharedstorage.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QPushButton;

class Config : public QDialog {
    Q_OBJECT

public:
    explicit Config(SharedStorage &storage, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void OK_Click();

private:
    SharedStorage &storage_;
    QGroupBox *Frame1;
    QCheckBox *chkReplace;
    QPushButton *OK;
};
