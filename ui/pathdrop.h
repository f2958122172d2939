// A file dropped from a file manager onto the widgets it watches puts its
// local path into one text box; URLs of other places are refused.
#pragma once

#include <QObject>

class QLineEdit;
class QMimeData;

class PathDrop : public QObject {
    Q_OBJECT
public:
    explicit PathDrop(QLineEdit *target);
    // Drops on watched (which then accepts drops) go to the target too.
    void watch(QWidget *watched);

    // The local path of the first URL when it is a file:// one; empty otherwise.
    static QString localPath(const QMimeData *mime);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *target_;
};
