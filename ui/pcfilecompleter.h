// Completion of the PC file box from the file system, a path read as the
// window reads it: a leading ~ and a relative path from the home folder.
#pragma once

#include <QCompleter>

class QFileSystemModel;
class QLineEdit;

class PcFileCompleter : public QCompleter {
    Q_OBJECT

public:
    // Completes edit's text; the folder typed so far is read as it is typed.
    explicit PcFileCompleter(QLineEdit *edit);

    QStringList splitPath(const QString &path) const override;
    // The completed path in the form typed: relative or under ~ when the text was.
    QString pathFromIndex(const QModelIndex &index) const override;

private:
    QFileSystemModel *fileSystem_;
};
