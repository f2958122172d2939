// Changes to systems.conf one section at a time, for the window's systems
// dialog: every other line, comment and section keeps its bytes, each change
// is read back by the same parser as the file and refused where it refuses,
// and the file is replaced whole (a temporary file renamed over it).
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace keldor {

// One section as written: its keys' values as they stand after the =.
struct SystemsEntry {
    QString name;
    QString driver;
    QString codePage;  // empty: none given, the default
    // The driver's own keys (lower case) in the file's order; an empty value is left out.
    std::vector<std::pair<QString, QString>> keys;

    QString value(const QString &key) const;
};

class SystemsFileEditor {
public:
    explicit SystemsFileEditor(QString path) : path_(std::move(path)) {}

    const QString &path() const { return path_; }
    // What a file made from scratch holds: comments alone.
    static QByteArray templateText();

    // The section named name (case ignored) as the file holds it now.
    std::optional<SystemsEntry> entry(const QString &name, QString &error) const;
    // Each reads the file afresh, changes that one section and writes the
    // file back; false with error set for an entry the file's rules refuse
    // (nothing is written) or a file that cannot be read or written.
    bool add(const SystemsEntry &entry, QString &error);
    bool replace(const QString &name, const SystemsEntry &entry, QString &error);
    bool remove(const QString &name, QString &error);
    // Writes templateText() where there is no file yet.
    bool ensureExists(QString &error);

private:
    bool read(QByteArray &text, QString &error) const;
    // Refuses what the parser refuses for the file or, unless nullptr, for the system named *name.
    bool check(const QByteArray &text, const QString *name, QString &error) const;
    bool write(const QByteArray &text, QString &error) const;

    QString path_;
};

}  // namespace keldor
