// Lays out the help texts of the command line.
#include "helptext.h"

#include <algorithm>

namespace {

// A full line leaves the last column of an 80-column terminal free.
constexpr qsizetype kWidth = 79;

// text's words on lines of at most kWidth columns, each line indented by indent
// blanks but the first, which starts where the caller left it at column.
QString wrapped(const QString &text, qsizetype indent, qsizetype column)
{
    QString out;
    qsizetype at = column;
    bool lineStart = true;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        // The 1 is the blank before the word: at column 70 a word of 8 characters still fits (70 +
        // 1 + 8 = 79), one of 9 moves down. The first word of a line skips the test, so an
        // overlong word runs past the width whole.
        if (!lineStart && at + 1 + word.size() > kWidth) {
            out += u'\n' + QString(indent, u' ');
            at = indent;
            lineStart = true;
        }
        if (!lineStart) {
            out += u' ';
            ++at;
        }
        out += word;
        at += word.size();
        lineStart = false;
    }
    return out + u'\n';
}

}  // namespace

HelpText::HelpText(const QStringList &usages)
{
    // Seven blanks line up later usages under the first; trimming lets an empty usage end at the
    // program's name.
    for (qsizetype i = 0; i < usages.size(); ++i)
        text_ += (i == 0 ? QStringLiteral("Usage: ") : QStringLiteral("       "))
                 + (QStringLiteral("tarnwell ") + usages[i]).trimmed() + u'\n';
}

void HelpText::addParagraph(const QString &text)
{
    text_ += u'\n' + wrapped(text, 0, 0);
}

void HelpText::addList(const QString &title, const Entries &entries)
{
    qsizetype nameWidth = 0;
    for (const auto &[name, help] : entries)
        nameWidth = std::max(nameWidth, name.size());
    // Two blanks before the name and two after the longest: names of 6 and 9 characters start
    // every text after 13 characters.
    const qsizetype indent = 2 + nameWidth + 2;
    text_ += u'\n' + title + QStringLiteral(":\n");
    for (const auto &[name, help] : entries)
        text_ += QStringLiteral("  ") + name.leftJustified(nameWidth + 2) + wrapped(help, indent, indent);
}

void HelpText::addItems(const QString &title, const QStringList &items)
{
    text_ += u'\n' + title + QStringLiteral(":\n");
    for (const QString &item : items)
        text_ += QStringLiteral("  ") + wrapped(item, 4, 2);
}

void HelpText::addExamples(const Entries &examples)
{
    text_ += QStringLiteral("\nExamples:\n");
    // The command stays on one line whatever its length; only its help is wrapped.
    for (const auto &[command, help] : examples)
        text_ += QStringLiteral("  tarnwell ") + command + QStringLiteral("\n      ") + wrapped(help, 6, 6);
}
