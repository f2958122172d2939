// A systems.conf of the test's own, with KELDOR_SYSTEMS pointing at it while
// it lives and back at what it named before after.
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

    // The whole file from now on.
    void write(const QByteArray &text);
    // TEST alone from now on: the lines of its section, such as "driver = sqlite\npath = DIR\n".
    void writeTest(const QByteArray &section);

private:
    QString path_;
    std::optional<QByteArray> saved_;
};
