// Windows without a default or a cancel button: Enter presses only the button
// that has the focus, as Space does, and a dialog ignores Escape.
#pragma once

#include <QDialog>

class QKeyEvent;

// true when event was Enter and pressed the focused button of window.
bool pressFocusedButton(QWidget *window, QKeyEvent *event);

class NoCancelDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
