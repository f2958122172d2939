// Completion of the PC file box from the file system, from the home folder.
#include "pcfilecompleter.h"

#include "hostsystems.h"
#include "tarnwellmain.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>

PcFileCompleter::PcFileCompleter(QLineEdit *edit) : QCompleter(edit), fileSystem_(new QFileSystemModel(this))
{
    fileSystem_->setRootPath(QString());
    setModel(fileSystem_);
    edit->setCompleter(this);
    // The model reads a folder only once asked for it: the typed one.
    connect(edit, &QLineEdit::textEdited, fileSystem_, [this](const QString &text) {
        fileSystem_->index(QFileInfo(TarnwellMain::PcFilePath(text)).path());
    });
}

QStringList PcFileCompleter::splitPath(const QString &path) const
{
    // The home folder's path keeps a slash typed at the end: the folder's own entries follow.
    QString full = TarnwellMain::PcFilePath(path);
    if (path.endsWith(u'/') && !full.endsWith(u'/'))
        full += u'/';
    return QCompleter::splitPath(full);
}

QString PcFileCompleter::pathFromIndex(const QModelIndex &index) const
{
    const QString full = QCompleter::pathFromIndex(index);
    const QString typed = completionPrefix();
    const QString home = keldor::homeFolder() + u'/';
    if (typed.startsWith(u'/') || !full.startsWith(home))
        return full;
    if (typed == u"~" || typed.startsWith(QStringLiteral("~/")))
        return QStringLiteral("~/") + full.mid(home.size());
    if (typed.startsWith(u'~'))
        return full;
    return full.mid(home.size());
}
