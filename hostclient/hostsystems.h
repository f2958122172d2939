// The host systems configured on the PC: the sections of systems.conf, and
// the embedded default LOCAL unless the file has a section of that name.
#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace keldor {

struct HostSystem {
    QString name;
    QString driver;  // the name of an entry of the driver table (hostdrivers.h)
    QString codePage = QStringLiteral("WINDOWS-1252");
    // The driver's own keys in the file's order, each checked by its entry.
    std::vector<std::pair<QString, QString>> keys;
    bool sample = false;  // the embedded default: its driver makes a sample library on first use
    // A section that cannot be used: why, with file and line (fault), and the
    // short form its row in the list shows (faultRow). Empty for a usable system.
    QString fault;
    QString faultRow;

    bool usable() const { return fault.isEmpty(); }

    QString value(const QString &key) const;  // empty when not given
    void set(const QString &key, const QString &value);
    // The bytes of the image of a text column without a declared length
    // (the key textwidth); 0, no image, when not given.
    int32_t textWidth() const { return value(QStringLiteral("textwidth")).toInt(); }
};

class HostSystems {
public:
    // $KELDOR_SYSTEMS, else $XDG_CONFIG_HOME/keldor/systems.conf
    // (~/.config/keldor/systems.conf); empty without a home folder.
    static QString configPath();
    // $XDG_DATA_HOME/keldor/LOCAL (~/.local/share/keldor/LOCAL); empty
    // without a home folder.
    static QString defaultLocalPath();

    // Reads configPath(): its sections in the file's order, a faulty one
    // with its fault set, then LOCAL unless a section has that name (with no
    // default file, LOCAL alone). false with error set on a file that cannot
    // be read as a whole (a file that $KELDOR_SYSTEMS names and that is not
    // there too), or a line that stands before any section.
    static bool load(std::vector<HostSystem> &systems, QString &error);
    // The system named name, case ignored; nullptr for none.
    static const HostSystem *find(const std::vector<HostSystem> &systems, const QString &name);
    // Parses the text of a systems.conf; source names it in messages.
    static bool parse(const QByteArray &text, const QString &source, std::vector<HostSystem> &systems,
                      QString &error);

private:
    // The embedded LOCAL, refused while other users may write its folder.
    static HostSystem localSystem();
};

// $HOME, else the user's home folder in the password database, as shells
// take it; empty when neither names one.
QString homeFolder();

// path with a leading ~ or ~/ standing for the home folder.
QString expandHome(const QString &path);

}  // namespace keldor
