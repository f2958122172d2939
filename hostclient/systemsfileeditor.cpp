// systems.conf changed one section at a time. The file is cut into lines
// that keep their own line ends; a change touches only the lines of its
// section, so everything else is written back as it was read.
#include "systemsfileeditor.h"

#include "hostdrivers.h"
#include "hostsystems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace keldor {

namespace {

// Reads, adds, changes and removes single sections of the host systems file. A change reads the
// whole file, edits it in memory as a SystemsText, lets HostSystems::parse() judge the result and
// only then writes it, so a refused change leaves the file as it was. SystemsEntry carries a
// section between the caller and the text, and tidy() trims it before it goes in. Nothing is kept
// between calls but the path, so each call sees the file as it then is.
constexpr qint64 kMaxSystemsFileBytes = 1024 * 1024;

// One line of the file, its line end included.
struct Line {
    QByteArray bytes;

    // A byte order mark would hide the "[" of a header on the first line, so it is dropped here;
    // bytes still has it. Trimming takes the line end off as well.
    QString text() const
    {
        QByteArray content = bytes;
        if (content.startsWith("\xEF\xBB\xBF"))
            content = content.sliced(3);
        return QString::fromUtf8(content).trimmed();
    }
    bool isHeader() const
    {
        const QString t = text();
        return t.startsWith(u'[') && t.endsWith(u']');
    }
    // For header lines only: one character cannot be both brackets, so a header has at least two
    // and one can be cut from each end. "[ SALES ]" gives SALES.
    QString sectionName() const
    {
        const QString t = text();
        return t.sliced(1, t.size() - 2).trimmed();
    }
    bool isBlankOrComment() const
    {
        const QString t = text();
        return t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#');
    }
    // The key of a key = value line, lower case; empty for any other line.
    QString key() const
    {
        const QString t = text();
        const qsizetype equals = t.indexOf(u'=');
        return isBlankOrComment() || isHeader() || equals <= 0 ? QString()
                                                               : t.first(equals).trimmed().toLower();
    }
    // The first "=" divides the line, so "conninfo = host=db user=x" has the value "host=db
    // user=x". A line without "=" would give its whole text, so callers ask key() first.
    QString value() const
    {
        const QString t = text();
        return t.sliced(t.indexOf(u'=') + 1).trimmed();
    }
    QByteArray end() const
    {
        // The longer end is tested first, as "\r\n" also ends with "\n".
        return bytes.endsWith("\r\n") ? QByteArray("\r\n")
               : bytes.endsWith('\n') ? QByteArray("\n")
                                      : QByteArray();
    }
};

// The file as a list of lines, joined again by bytes() without loss. Sections are named by the
// index of their header line, as find() gives it; such an index must not be kept over a change,
// since lines added or erased above it move it.
class SystemsText {
public:
    explicit SystemsText(const QByteArray &text)
    {
        qsizetype start = 0;
        while (start < text.size()) {
            const qsizetype end = text.indexOf('\n', start);
            // A last line without a line break runs to the end of the text; an empty text has no
            // lines at all.
            const qsizetype next = end < 0 ? text.size() : end + 1;
            lines_.push_back({text.mid(start, next - start)});
            start = next;
        }
        // New lines end as most of the file's lines do.
        lineEnd_ = text.count("\r\n") * 2 > text.count('\n') ? "\r\n" : "\n";
    }

    QByteArray bytes() const
    {
        QByteArray text;
        for (const Line &line : lines_)
            text += line.bytes;
        return text;
    }

    // The first line of the section named name, case ignored; -1 for none.
    qsizetype find(const QString &name) const
    {
        for (qsizetype i = 0; i < qsizetype(lines_.size()); ++i) {
            if (lines_[i].isHeader() && lines_[i].sectionName().compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    // The line after the section that starts at header: the next header or the end.
    qsizetype endOf(qsizetype header) const
    {
        qsizetype i = header + 1;
        while (i < qsizetype(lines_.size()) && !lines_[i].isHeader())
            ++i;
        return i;
    }

    SystemsEntry entry(qsizetype header) const
    {
        SystemsEntry entry;
        entry.name = lines_[header].sectionName();
        for (qsizetype i = header + 1, end = endOf(header); i < end; ++i) {
            const QString key = lines_[i].key();
            if (key.isEmpty() || !entry.value(key).isEmpty() || (key == u"driver" && !entry.driver.isEmpty())
                || (key == u"codepage" && !entry.codePage.isEmpty()))
                continue;  // the first of a key given twice, as the parser faults the second
            if (key == u"driver")
                entry.driver = lines_[i].value();
            else if (key == u"codepage")
                entry.codePage = lines_[i].value();
            else
                entry.keys.emplace_back(key, lines_[i].value());
        }
        return entry;
    }

    void append(const SystemsEntry &entry)
    {
        // Without a line break the new header would run on from the last line, as in "dsn =
        // shop[NEW]", and be no header.
        if (!lines_.empty() && lines_.back().end().isEmpty())
            lines_.back().bytes += lineEnd_;
        if (!lines_.empty() && !lines_.back().text().isEmpty())
            lines_.push_back({lineEnd_});
        lines_.push_back({headerLine(entry.name)});
        for (const auto &[key, value] : wanted(entry))
            lines_.push_back({keyLine(key, value)});
    }

    // Keeps the section's comments and the lines of keys whose values stay;
    // changed keys are rewritten where they stand, new ones follow the last key.
    void replace(qsizetype header, const SystemsEntry &entry)
    {
        const auto values = wanted(entry);
        // find() ignores case but this test does not, so changing Sales to SALES rewrites the
        // header, while an unchanged name keeps its line as it was typed.
        if (lines_[header].sectionName() != entry.name)
            lines_[header].bytes = headerLine(entry.name);
        std::vector<QString> written;
        qsizetype insertAt = header + 1;
        // The end is worked out anew on each pass, since erasing a line shortens the section.
        for (qsizetype i = header + 1; i < endOf(header);) {
            const QString key = lines_[i].key();
            if (key.isEmpty()) {
                ++i;
                continue;
            }
            const auto found = std::find_if(values.begin(), values.end(),
                                            [&](const auto &pair) { return pair.first == key; });
            const bool seen = std::find(written.begin(), written.end(), key) != written.end();
            // A key that is no longer wanted loses its line, and so does the second line of a key
            // already met. i stays, because the next line has moved into its place.
            if (found == values.end() || seen) {
                lines_.erase(lines_.begin() + i);
                continue;
            }
            if (lines_[i].value() != found->second)
                lines_[i].bytes = keyLine(key, found->second);
            written.push_back(key);
            insertAt = ++i;
        }
        for (const auto &[key, value] : values) {
            if (std::find(written.begin(), written.end(), key) == written.end())
                lines_.insert(lines_.begin() + insertAt++, {keyLine(key, value)});
        }
    }

    // The section's lines go, with the blank lines that end it; comments
    // that end it stay, as they may speak of what follows.
    void remove(qsizetype header)
    {
        const qsizetype end = endOf(header);
        qsizetype keep = end;
        while (keep > header + 1 && lines_[keep - 1].isBlankOrComment())
            --keep;
        while (keep < end && lines_[keep].text().isEmpty())
            ++keep;
        lines_.erase(lines_.begin() + header, lines_.begin() + keep);
    }

private:
    // In the order a new section writes them: driver, its keys, code page.
    static std::vector<std::pair<QString, QString>> wanted(const SystemsEntry &entry)
    {
        // Empty values are left out, so emptying a value in an entry makes replace() erase its
        // line. Key names are taken as given and compared there with lower-case ones, so an entry
        // must hold them in lower case.
        std::vector<std::pair<QString, QString>> values;
        if (!entry.driver.isEmpty())
            values.emplace_back(QStringLiteral("driver"), entry.driver);
        for (const auto &[key, value] : entry.keys) {
            if (!value.isEmpty())
                values.emplace_back(key, value);
        }
        if (!entry.codePage.isEmpty())
            values.emplace_back(QStringLiteral("codepage"), entry.codePage);
        return values;
    }

    QByteArray headerLine(const QString &name) const { return '[' + name.toUtf8() + ']' + lineEnd_; }
    QByteArray keyLine(const QString &key, const QString &value) const
    {
        return key.toUtf8() + " = " + value.toUtf8() + lineEnd_;
    }

    std::vector<Line> lines_;
    QByteArray lineEnd_;
};

// The entry as the file would hold it: values trimmed as the parser reads
// them. A line break would start a line of its own, so it is refused.
bool tidy(const SystemsEntry &entry, SystemsEntry &tidied, QString &error)
{
    auto clean = [&](const QString &value, QString &into) {
        // The value is tested before it is trimmed, so even a line break at its end is refused,
        // not dropped.
        if (value.contains(u'\n') || value.contains(u'\r')) {
            error = QStringLiteral("a name or value cannot hold a line break");
            return false;
        }
        into = value.trimmed();
        return true;
    };
    tidied = {};
    if (!clean(entry.name, tidied.name) || !clean(entry.driver, tidied.driver)
        || !clean(entry.codePage, tidied.codePage))
        return false;
    for (const auto &[key, value] : entry.keys) {
        QString v;
        if (!clean(value, v))
            return false;
        tidied.keys.emplace_back(key, v);
    }
    return true;
}

}  // namespace

// The key must match exactly. An absent key and an empty value look alike, and for an entry read
// from the file, driver and codepage are found in their own members, not here.
QString SystemsEntry::value(const QString &key) const
{
    for (const auto &[name, value] : keys) {
        if (name == key)
            return value;
    }
    return {};
}

QByteArray SystemsFileEditor::templateText()
{
    // Every line is a comment, so the template holds no section, and add() can put the first one
    // below it.
    return "# Host systems of Tarnwell: one [NAME] section a system, listed in this\n"
           "# order, then LOCAL (the embedded host) unless a section has that name.\n"
           "#\n"
           "# [ARCHIVE]\n"
           "# driver = sqlite\n"
           "# path = ~/keldor/archive\n"
           "#\n"
           "# [SALES]\n"
           "# driver = postgresql\n"
           "# conninfo = host=db.example.com dbname=sales user=tarnwell\n"
           "#\n"
           "# [SHOP]\n"
           "# driver = odbc\n"
           "# dsn = shop\n"
           "#\n"
           "# Optional in each: codepage = UTF-8 (default WINDOWS-1252); sqlite and\n"
           "# postgresql take textwidth = N for text without a declared length.\n"
           "# Never a password here: keep it in ~/.pgpass or the ODBC data source.\n";
}

std::optional<SystemsEntry> SystemsFileEditor::entry(const QString &name, QString &error) const
{
    QByteArray bytes;
    if (!read(bytes, error))
        return std::nullopt;
    const SystemsText text(bytes);
    const qsizetype header = text.find(name);
    // error is left alone here: a caller that passes it empty can tell a missing section from a
    // file that could not be read.
    if (header < 0)
        return std::nullopt;
    return text.entry(header);
}

bool SystemsFileEditor::add(const SystemsEntry &entry, QString &error)
{
    SystemsEntry tidied;
    QByteArray bytes;
    if (!tidy(entry, tidied, error) || !read(bytes, error))
        return false;
    // read() gives empty bytes for a missing file and for an empty one alike; only the missing one
    // starts from the template.
    SystemsText text(bytes.isEmpty() && !QFileInfo::exists(path_) ? templateText() : bytes);
    text.append(tidied);
    // A name already in the file is caught here: the appended section is the second of that name,
    // the parser faults it and nothing is written.
    return check(text.bytes(), &tidied.name, error) && write(text.bytes(), error);
}

bool SystemsFileEditor::replace(const QString &name, const SystemsEntry &entry, QString &error)
{
    SystemsEntry tidied;
    QByteArray bytes;
    if (!tidy(entry, tidied, error) || !read(bytes, error))
        return false;
    SystemsText text(bytes);
    const qsizetype header = text.find(name);
    if (header < 0) {
        error = QStringLiteral("host system %1 has no section in %2").arg(name, path_);
        return false;
    }
    text.replace(header, tidied);
    // The check goes by the new name, so renaming a section to the name of another is refused too.
    return check(text.bytes(), &tidied.name, error) && write(text.bytes(), error);
}

bool SystemsFileEditor::remove(const QString &name, QString &error)
{
    QByteArray bytes;
    if (!read(bytes, error))
        return false;
    SystemsText text(bytes);
    const qsizetype header = text.find(name);
    if (header < 0) {
        error = QStringLiteral("host system %1 has no section in %2").arg(name, path_);
        return false;
    }
    text.remove(header);
    return check(text.bytes(), nullptr, error) && write(text.bytes(), error);
}

bool SystemsFileEditor::ensureExists(QString &error)
{
    const QFileInfo info(path_);
    // A symbolic link whose target is missing counts as present, so no template is written in its
    // place.
    return info.exists() || info.isSymLink() || write(templateText(), error);
}

bool SystemsFileEditor::read(QByteArray &text, QString &error) const
{
    text.clear();
    const QFileInfo info(path_);
    // exists() follows links, so a link to nothing must be asked for apart. It is no missing file
    // and ends in the error below, where a plain missing file reads as empty text.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!info.isFile()) {
        error = QStringLiteral("cannot read the host systems file: it is not a regular file (%1)").arg(path_);
        return false;
    }
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the host systems file: %1 (%2)").arg(file.errorString(), path_);
        return false;
    }
    // One byte more than the limit is asked for, so that a larger file shows itself: 1048576 bytes
    // pass and 1048577 do not.
    text = file.read(kMaxSystemsFileBytes + 1);
    if (file.error() != QFileDevice::NoError || text.size() > kMaxSystemsFileBytes) {
        error = QStringLiteral("cannot read the host systems file: %1 (%2)")
                    .arg(file.error() != QFileDevice::NoError ? file.errorString()
                                                              : QStringLiteral("it is larger than 1 MiB"),
                         path_);
        return false;
    }
    return true;
}

// Fails when the text as a whole does not parse or, given a name, when a section of that name is
// unusable. Faults in other sections do not stop the change, so a file with several can be mended
// one section at a time.
bool SystemsFileEditor::check(const QByteArray &text, const QString *name, QString &error) const
{
    std::vector<HostSystem> systems;
    if (!HostSystems::parse(text, path_, systems, error))
        return false;
    if (!name)
        return true;
    // Every section of that name: a second one is the one faulted as named twice.
    for (const HostSystem &system : systems) {
        if (!system.usable() && system.name.compare(*name, Qt::CaseInsensitive) == 0) {
            error = system.fault;
            return false;
        }
    }
    return true;
}

bool SystemsFileEditor::write(const QByteArray &text, QString &error) const
{
    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath())) {
        error =
            QStringLiteral("cannot make the folder of the host systems file (%1)").arg(info.absolutePath());
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place of the old one only in commit().
    // If a step before that fails, the old file stays whole.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        error = QStringLiteral("cannot write the host systems file: %1 (%2)").arg(file.errorString(), path_);
        return false;
    }
    return true;
}

}  // namespace keldor
