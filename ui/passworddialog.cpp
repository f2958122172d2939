// The password box and the window's prompt that shows it.
#include "passworddialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// A text's characters overwritten where they stand (it must not be shared).
void wipe(QString &text)
{
    // The length is in bytes, two for each QChar: 8 characters are 16 bytes. It has to be taken
    // before clear() sets the size to 0.
    keldor::wipeBytes(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

// data() detaches a shared array first, so with a second holder only a fresh copy would be
// overwritten and the text would stay in memory.
void wipe(QByteArray &bytes)
{
    keldor::wipeBytes(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

}  // namespace

PasswordDialog::PasswordDialog(const QString &system, const QString &user, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      prompt_(new QLabel(this)), password_(new QLineEdit(this))
{
    setObjectName("PasswordDialog");
    setWindowTitle(tr("Password"));
    prompt_->setObjectName("Prompt");
    // The two-argument arg() fills both places in one pass, so a user name that itself contains %2
    // is not replaced again.
    prompt_->setText(user.isEmpty() ? tr("Password on host system %1:").arg(system)
                                    : tr("Password of user %1 on host system %2:").arg(user, system));
    prompt_->setWordWrap(true);
    password_->setObjectName("Password");
    password_->setEchoMode(QLineEdit::Password);
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("Buttons");
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt_);
    layout->addWidget(password_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    password_->setFocus();
}

PasswordDialog::~PasswordDialog()
{
    // Covers the cancelled dialog too, where takePassword is not called.
    password_->clear();
}

void PasswordDialog::takePassword(keldor::Secret &password)
{
    QString typed = password_->text();
    password_->clear();
    // Our own copies, not the box's: the box keeps none after clear().
    typed.detach();
    QByteArray bytes = typed.toUtf8();
    // The size counts UTF-8 bytes, not characters: "é" is one character but two bytes.
    password.assign(bytes.constData(), size_t(bytes.size()));
    wipe(bytes);
    wipe(typed);
}

bool PasswordDialogPrompt::askPassword(const QString &system, const QString &user, keldor::Secret &password,
                                       QString &why)
{
    // activeWindow() may be null; the box then simply has no parent.
    PasswordDialog dialog(system, user, QApplication::activeWindow());
    // The hourglass of the transfer would stand over the box.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const bool given = dialog.exec() == QDialog::Accepted;
    // Takes off only the arrow pushed above, so a transfer's hourglass comes back. It stands
    // before both returns to keep the cursor stack even.
    QApplication::restoreOverrideCursor();
    // A refusal fills why and leaves password untouched. OK on an empty box counts as given and
    // yields an empty password.
    if (!given) {
        why = user.isEmpty() ? QStringLiteral("the password was not given")
                             : QStringLiteral("the password for user %1 was not given").arg(user);
        return false;
    }
    dialog.takePassword(password);
    return true;
}
