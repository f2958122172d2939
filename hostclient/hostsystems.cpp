// The host systems configured on the PC. systems.conf is read by a small
// parser of our own: QSettings sorts the sections and cannot say on which
// line a fault is, and the list must keep the file's order.
#include "hostsystems.h"

#include "codepage.h"
#include "pgconninfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>
#include <utility>

namespace keldor {

namespace {

const QString kSqlite = QStringLiteral("sqlite");
const QString kPostgresql = QStringLiteral("postgresql");
constexpr qint64 kMaxSystemsFileBytes = 1024 * 1024;

// $name when it is an absolute path, else fallback under the home folder.
QString baseFolder(const char *name, const QString &fallback)
{
    const QString folder = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(folder) ? folder : QDir::homePath() + fallback;
}

// One [NAME] section as it is read, with the lines its keys stand on.
struct Section {
    HostSystem system;
    int line = 0;
    int driverLine = 0;
    int pathLine = 0;
    int conninfoLine = 0;
    int codePageLine = 0;
};

class SystemsFileReader {
public:
    SystemsFileReader(const QString &source, std::vector<HostSystem> &systems, QString &error)
        : source_(source), folder_(QFileInfo(source).absoluteDir()), systems_(systems),
          error_(error)
    {
    }

    bool read(const QByteArray &text)
    {
        QByteArrayView rest(text);
        if (rest.startsWith("\xEF\xBB\xBF"))
            rest = rest.sliced(3);
        int lineNumber = 0;
        while (!rest.isEmpty()) {
            const qsizetype end = rest.indexOf('\n');
            const QByteArrayView line = end < 0 ? rest : rest.first(end);
            rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
            if (!readLine(QString::fromUtf8(line).trimmed(), ++lineNumber))
                return false;
        }
        return !section_ || finish();
    }

private:
    bool fail(int line, const QString &message)
    {
        error_ = QStringLiteral("%1, line %2: %3").arg(source_, QString::number(line), message);
        return false;
    }

    // Values never go into messages but the driver's: a line may hold a secret.
    bool readLine(const QString &line, int number)
    {
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            return true;
        if (line.startsWith(u'[') && line.endsWith(u']'))
            return startSection(line.sliced(1, line.size() - 2).trimmed(), number);
        const QString malformed = QStringLiteral("not a [section], a key = value line or a comment");
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            return fail(number, malformed);
        const QString key = line.first(equals).trimmed();
        const QString value = line.sliced(equals + 1).trimmed();
        // Only a key that looks like one is named: this may be a pasted conninfo.
        static const QRegularExpression word(QStringLiteral("^[A-Za-z][A-Za-z0-9_-]*$"));
        if (!word.match(key).hasMatch())
            return fail(number, malformed);
        if (!section_)
            return fail(number, QStringLiteral("key \"%1\" stands before any [section]").arg(key));
        return setKey(key.toLower(), key, value, number);
    }

    bool startSection(const QString &name, int number)
    {
        if (section_ && !finish())
            return false;
        if (name.isEmpty())
            return fail(number, QStringLiteral("a section needs a name"));
        for (const HostSystem &system : systems_) {
            if (system.name.compare(name, Qt::CaseInsensitive) == 0)
                return fail(number, QStringLiteral("host system %1 is named twice").arg(name));
        }
        section_.emplace();
        section_->system.name = name;
        section_->line = number;
        return true;
    }

    bool setKey(const QString &key, const QString &asWritten, const QString &value, int number)
    {
        HostSystem &system = section_->system;
        const QString prefix = QStringLiteral("host system %1: ").arg(system.name);
        int *keyLine = key == u"driver"     ? &section_->driverLine
                       : key == u"path"     ? &section_->pathLine
                       : key == u"conninfo" ? &section_->conninfoLine
                       : key == u"codepage" ? &section_->codePageLine
                                            : nullptr;
        if (!keyLine)
            return fail(number, prefix + QStringLiteral("unknown key \"%1\"").arg(asWritten));
        if (*keyLine)
            return fail(number, prefix + QStringLiteral("key %1 is given twice").arg(key));
        if (value.isEmpty())
            return fail(number, prefix + QStringLiteral("key %1 has no value").arg(key));
        *keyLine = number;

        if (key == u"driver") {
            system.driver = value.toLower();
        } else if (key == u"path") {
            system.path = QDir::cleanPath(folder_.absoluteFilePath(value));
        } else if (key == u"conninfo") {
            // Decided by libpq's own reading; the text is never repeated.
            const ConninfoReading reading = readConninfo(value.toStdString());
            if (reading == ConninfoReading::Password
                || (reading == ConninfoReading::Unreadable
                    && value.contains(QStringLiteral("password"), Qt::CaseInsensitive)))
                return fail(number, prefix
                                        + QStringLiteral("a password in conninfo is refused; use "
                                                         "the PostgreSQL password file or a "
                                                         "service file"));
            if (reading == ConninfoReading::Unreadable)
                return fail(number, prefix
                                        + QStringLiteral("conninfo is not a connection string "
                                                         "that PostgreSQL can read"));
            system.conninfo = value;
        } else {
            std::string why;
            if (!CodePage::open(value.toStdString(), why))
                return fail(number, prefix + QString::fromStdString(why));
            system.codePage = value;
        }
        return true;
    }

    bool finish()
    {
        const Section section = *std::exchange(section_, std::nullopt);
        const HostSystem &system = section.system;
        const QString prefix = QStringLiteral("host system %1: ").arg(system.name);
        if (!section.driverLine)
            return fail(section.line, prefix + QStringLiteral("no driver (sqlite or postgresql)"));
        if (system.driver != kSqlite && system.driver != kPostgresql)
            return fail(section.driverLine,
                        prefix
                            + QStringLiteral("unknown driver \"%1\"; use sqlite or postgresql")
                                  .arg(system.driver));
        const bool sqlite = system.driver == kSqlite;
        if (sqlite && !section.pathLine)
            return fail(section.line, prefix + QStringLiteral("driver sqlite needs a path"));
        if (!sqlite && !section.conninfoLine)
            return fail(section.line, prefix + QStringLiteral("driver postgresql needs a conninfo"));
        if (sqlite && section.conninfoLine)
            return fail(section.conninfoLine,
                        prefix + QStringLiteral("conninfo does not belong to driver sqlite"));
        if (!sqlite && section.pathLine)
            return fail(section.pathLine,
                        prefix + QStringLiteral("path does not belong to driver postgresql"));
        systems_.push_back(system);
        return true;
    }

    const QString &source_;
    const QDir folder_;
    std::vector<HostSystem> &systems_;
    QString &error_;
    std::optional<Section> section_;
};

}  // namespace

QString HostSystems::configPath()
{
    const QString named = qEnvironmentVariable("KELDOR_SYSTEMS");
    if (!named.isEmpty())
        return named;
    return baseFolder("XDG_CONFIG_HOME", QStringLiteral("/.config"))
           + QStringLiteral("/keldor/systems.conf");
}

QString HostSystems::defaultLocalPath()
{
    return baseFolder("XDG_DATA_HOME", QStringLiteral("/.local/share"))
           + QStringLiteral("/keldor/LOCAL");
}

bool HostSystems::load(std::vector<HostSystem> &systems, QString &error)
{
    const QString path = configPath();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        HostSystem local;
        local.name = QStringLiteral("LOCAL");
        local.driver = kSqlite;
        local.path = defaultLocalPath();
        local.sample = true;
        systems = {local};
        return true;
    }
    // Anything but a regular file of a sane size (a folder, a device, a FIFO)
    // could hang the start or take all memory.
    if (!info.isFile()) {
        error = QStringLiteral("cannot read %1: %2")
                    .arg(path, info.isDir() ? QStringLiteral("it is a folder")
                                            : QStringLiteral("it is not a regular file"));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // Read one byte past the limit: the size may change after the look.
    const QByteArray text = file.read(kMaxSystemsFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    if (text.size() > kMaxSystemsFileBytes) {
        error = QStringLiteral("cannot read %1: it is larger than 1 MiB").arg(path);
        return false;
    }
    return parse(text, path, systems, error);
}

bool HostSystems::parse(const QByteArray &text, const QString &source,
                        std::vector<HostSystem> &systems, QString &error)
{
    std::vector<HostSystem> read;
    if (!SystemsFileReader(source, read, error).read(text))
        return false;
    systems = std::move(read);
    return true;
}

}  // namespace keldor
