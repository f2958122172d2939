// Completion of the FileName box: the libraries of the selected host system,
// then the files of the typed library, looked up off the window's thread so
// that a slow or unreachable host never holds the window.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QCompleter;
class QLineEdit;
class QStringListModel;

class HostFileCompleter : public QObject {
    Q_OBJECT
public:
    // selectedSystem names the system to ask, empty for none.
    HostFileCompleter(QLineEdit *edit, std::function<QString()> selectedSystem);
    ~HostFileCompleter() override;

    QCompleter *completer() const { return completer_; }

public slots:
    // Another system is selected: nothing fetched for the last one is kept.
    void systemChanged();

signals:
    // Names for the text before the dot arrived and are offered.
    void namesShown();

private:
    struct Mailbox;

    void textChanged(const QString &text);
    void lookUp(const QString &library);
    void arrived(quint64 generation, const QString &library, const QStringList &names);
    void show(const QString &library, const QStringList &names);
    void hideWhenComplete();

    QLineEdit *edit_;
    std::function<QString()> selectedSystem_;
    QCompleter *completer_;
    QStringListModel *model_;
    std::shared_ptr<Mailbox> mailbox_;
    quint64 generation_ = 0;           // bumped on each change of system
    quint64 prepared_ = ~quint64(0);   // the generation whose system was made ready
    QString system_;                   // the system generation_ is for
    QString wanted_;                   // the library the text names now ("" for the libraries)
    QHash<QString, QStringList> got_;  // by library, for system_ only
    bool inFlight_ = false;
};
