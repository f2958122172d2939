// Enter on the focused button; no Escape in the dialogs.
#include "focusedbutton.h"

#include <QKeyEvent>
#include <QPushButton>

// Sends Enter to the focused button: the dialogs' handler drops Escape first, then tries this
// function, and leaves other keys to QDialog.
bool pressFocusedButton(QWidget *window, QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // Null without a focus widget or when it is no push button.
    auto *button = qobject_cast<QPushButton *>(window->focusWidget());
    if (!button)
        return false;
    button->click();
    return true;
}

void NoCancelDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || pressFocusedButton(this, event))
        return;
    QDialog::keyPressEvent(event);
}
