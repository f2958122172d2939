// A frame as the window designs draw one: its line runs through the middle
// of its caption, so that the controls placed just under the frame's top
// edge lie inside it, whatever the style draws for a group box.
#pragma once

#include <QGroupBox>

class DesignFrame : public QGroupBox {
    Q_OBJECT
public:
    DesignFrame(const QString &caption, QWidget *parent);

    // Where the line runs, in the frame's own pixels: the caption's middle.
    int lineY() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
