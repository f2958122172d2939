// The FileName box's completion from the selected system's catalog.
#include "hostfilecompleter.h"

#include "hostnames.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QStringListModel>
#include <QThreadPool>

#include <mutex>

// Where a look-up posts its names: the completer may be gone by then.
struct HostFileCompleter::Mailbox {
    std::mutex lock;
    HostFileCompleter *owner = nullptr;
};

HostFileCompleter::HostFileCompleter(QLineEdit *edit, std::function<QString()> selectedSystem)
    : QObject(edit), edit_(edit), selectedSystem_(std::move(selectedSystem)),
      completer_(new QCompleter(this)), model_(new QStringListModel(this)),
      mailbox_(std::make_shared<Mailbox>())
{
    mailbox_->owner = this;
    completer_->setModel(model_);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setCompletionMode(QCompleter::PopupCompletion);
    edit_->setCompleter(completer_);
    connect(edit_, &QLineEdit::textChanged, this, &HostFileCompleter::textChanged);
}

HostFileCompleter::~HostFileCompleter()
{
    std::lock_guard<std::mutex> guard(mailbox_->lock);
    mailbox_->owner = nullptr;
}

void HostFileCompleter::systemChanged()
{
    ++generation_;
    system_.clear();
    got_.clear();
    model_->setStringList({});
    inFlight_ = false;  // what is under way answers for the old system and is dropped
    wanted_ = QString();
}

void HostFileCompleter::textChanged(const QString &text)
{
    // After the completer has filtered its popup for this text.
    QMetaObject::invokeMethod(this, &HostFileCompleter::hideWhenComplete, Qt::QueuedConnection);
    const qsizetype dot = text.indexOf(u'.');
    const QString library = dot < 0 ? QString() : text.left(dot).trimmed().toUpper();
    if (text.isEmpty() || (library == wanted_ && system_ == selectedSystem_()))
        return;
    wanted_ = library;
    if (system_ != selectedSystem_()) {
        systemChanged();
        wanted_ = library;
        system_ = selectedSystem_();
    }
    if (system_.isEmpty())
        return;
    const auto found = got_.constFind(library);
    if (found != got_.constEnd()) {
        show(library, *found);
        return;
    }
    model_->setStringList({});
    lookUp(library);
}

void HostFileCompleter::lookUp(const QString &library)
{
    // One look-up at a time; the text's latest library is asked for next.
    if (inFlight_)
        return;
    inFlight_ = true;
    // A sample host not made yet is made here, where the transfers run.
    if (prepared_ != generation_) {
        keldor::prepareHostSystem(system_);
        prepared_ = generation_;
    }
    QThreadPool::globalInstance()->start([mailbox = mailbox_, generation = generation_, system = system_,
                                          library] {
        QStringList names;
        if (!keldor::listHostNames(system, library, names))
            names.clear();  // silent: the user asked for nothing
        std::lock_guard<std::mutex> guard(mailbox->lock);
        if (HostFileCompleter *owner = mailbox->owner)
            QMetaObject::invokeMethod(
                owner, [owner, generation, library, names] { owner->arrived(generation, library, names); },
                Qt::QueuedConnection);
    });
}

void HostFileCompleter::arrived(quint64 generation, const QString &library, const QStringList &names)
{
    if (generation != generation_)
        return;  // for a system no longer selected; its own look-up may be due
    inFlight_ = false;
    got_.insert(library, names);
    if (library == wanted_)
        show(library, names);
    else if (!got_.contains(wanted_))
        lookUp(wanted_);
}

// A popup whose one entry is the text itself offers nothing more, and would
// take the click meant for another box only to close.
void HostFileCompleter::hideWhenComplete()
{
    if (completer_->popup()->isVisible() && completer_->completionCount() == 1
        && completer_->currentCompletion().compare(edit_->text(), Qt::CaseInsensitive) == 0)
        completer_->popup()->hide();
}

void HostFileCompleter::show(const QString &library, const QStringList &names)
{
    // Files follow the library as typed, so that completing keeps its case.
    const QString typed = edit_->text();
    const QString prefix = library.isEmpty() ? QString() : typed.left(typed.indexOf(u'.') + 1);
    QStringList entries;
    for (const QString &name : names)
        entries.append(library.isEmpty() ? name + u'.' : prefix + name);
    model_->setStringList(entries);
    if (!entries.isEmpty() && edit_->hasFocus()) {
        completer_->setCompletionPrefix(edit_->text());
        completer_->complete();
        hideWhenComplete();
    }
    emit namesShown();
}
