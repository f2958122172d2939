// The host systems configured on the PC: systems.conf, or the embedded
// default LOCAL when there is none.
#pragma once

#include <QString>

#include <vector>

namespace keldor {

struct HostSystem {
    QString name;
    QString driver;    // "sqlite" or "postgresql"
    QString path;      // sqlite: the host's directory
    QString conninfo;  // postgresql: a libpq connection string or service=NAME
    QString codePage = QStringLiteral("WINDOWS-1252");
    bool sample = false;  // the embedded default: made with library SAMPLE on first use
};

class HostSystems {
public:
    // $KELDOR_SYSTEMS, else $XDG_CONFIG_HOME/keldor/systems.conf
    // (~/.config/keldor/systems.conf).
    static QString configPath();
    // $XDG_DATA_HOME/keldor/LOCAL (~/.local/share/keldor/LOCAL).
    static QString defaultLocalPath();

    // Reads configPath(); with no file there, the one system LOCAL. false
    // with error set (file and line named) on a file that cannot be read or
    // is malformed, or on a conninfo that carries a password.
    static bool load(std::vector<HostSystem> &systems, QString &error);
    // Parses the text of a systems.conf; source names it in messages.
    static bool parse(const QByteArray &text, const QString &source,
                      std::vector<HostSystem> &systems, QString &error);
};

}  // namespace keldor
