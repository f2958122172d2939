// The window's password box: asked when a host system wants a password that
// no file on the PC holds, with the system and the user it is for and the
// password masked. The typed text leaves the box only into a Secret.
#pragma once

#include "passwordprompt.h"

#include <QDialog>

class QLabel;
class QLineEdit;

class PasswordDialog : public QDialog {
    Q_OBJECT

public:
    // user may be empty where the host does not say.
    PasswordDialog(const QString &system, const QString &user, QWidget *parent = nullptr);
    ~PasswordDialog() override;

    // The typed password into password; the box's own copy is cleared.
    void takePassword(keldor::Secret &password);

private:
    QLabel *prompt_;
    QLineEdit *password_;
};

// The window's PasswordPrompt: the box, modal over the active window.
class PasswordDialogPrompt : public keldor::PasswordPrompt {
public:
    bool askPassword(const QString &system, const QString &user, keldor::Secret &password,
                     QString &why) override;
};
