// A systems.conf of the test's own that names one host system, TEST, with
// KELDOR_SYSTEMS pointing at it while it lives.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class SystemsFile {
public:
    explicit SystemsFile(const QString &path);
    ~SystemsFile();
    SystemsFile(const SystemsFile &) = delete;
    SystemsFile &operator=(const SystemsFile &) = delete;

    // TEST from now on: the lines of its section, such as "driver = sqlite\npath = DIR\n".
    void write(const QByteArray &section);
    const QString &path() const { return path_; }

private:
    QString path_;
    std::optional<QByteArray> saved_;
};
