// The help texts of the command line: a usage line, paragraphs and titled
// lists (arguments, options, commands, examples), wrapped for an 80-column
// terminal. The program is named tarnwell, never by the path it was run from.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class HelpText {
public:
    using Entries = QList<std::pair<QString, QString>>;

    // usages: what follows "tarnwell " on each usage line.
    explicit HelpText(const QStringList &usages);

    void addParagraph(const QString &text);
    // Each entry's text beside its name, in one column.
    void addList(const QString &title, const Entries &entries);
    // Each item on a line of its own, its wrapped rest indented under it.
    void addItems(const QString &title, const QStringList &items);
    // Each entry's text on the lines under its name, as examples are shown.
    void addExamples(const Entries &examples);

    QString text() const { return text_; }

private:
    QString text_;
};
