// The host systems configured on the PC. systems.conf is read by a small
// parser of our own: QSettings sorts the sections and cannot say on which
// line a fault is, and the list must keep the file's order. A fault inside a
// section spoils that section alone, so that the others stay usable.
#include "hostsystems.h"

#include "codepage.h"
#include "hostdrivers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keldor {

namespace {

constexpr qint64 kMaxSystemsFileBytes = 1024 * 1024;

// $name when it is an absolute path, else fallback under the home folder;
// empty without a home folder.
QString baseFolder(const char *name, const QString &fallback)
{
    const QString folder = qEnvironmentVariable(name);
    if (QDir::isAbsolutePath(folder))
        return folder;
    const QString home = homeFolder();
    return home.isEmpty() ? home : home + fallback;
}

// Why the file cannot be read comes before its path, which may be long.
QString cannotRead(const QString &path, const QString &why)
{
    return QStringLiteral("cannot read the host systems file: %1 (%2)").arg(why, path);
}

// Why a file or folder that other users may change cannot be trusted, as
// ssh will not: whoever may write systems.conf may point a system at a
// server of theirs and be sent its uploads and password, and whoever may
// write a library folder may put a library of theirs in it. Root may write
// anything anyway. Empty when it can be trusted.
QString sharedWith(const struct stat &info)
{
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("other users may write it (mode %1)")
            .arg(info.st_mode & 07777, 4, 8, QChar(u'0'));
    // The identity files are read with: setfsuid of no user changes nothing and tells it.
    const uid_t reader = uid_t(::setfsuid(uid_t(-1)));
    if (info.st_uid != 0 && info.st_uid != reader) {
        const struct passwd *owner = ::getpwuid(info.st_uid);
        return QStringLiteral("it belongs to another user (%1)")
            .arg(owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(info.st_uid));
    }
    return {};
}

// The same of an SQLite system's folder of libraries, once there is one.
QString sharedFolder(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    const QString why = sharedWith(info);
    return why.isEmpty() ? why : QStringLiteral("library folder refused: %1: %2").arg(why, path);
}

// The first entry of the driver table that takes key.
const HostDriverKey *driverKey(const QString &key)
{
    for (const HostDriver &driver : hostDrivers()) {
        for (const HostDriverKey &known : driver.keys) {
            if (key == QLatin1String(known.name))
                return &known;
        }
    }
    return nullptr;
}

// "a or b": the names of the drivers.
QString driverNames()
{
    QStringList names;
    for (const HostDriver &driver : hostDrivers())
        names << QLatin1String(driver.name);
    return names.join(QStringLiteral(" or "));
}

// One [NAME] section as it is read, with the lines its keys stand on.
struct Section {
    HostSystem system;
    int line = 0;
    std::vector<std::pair<QString, int>> keyLines;  // in the file's order

    int lineOf(const QString &key) const
    {
        for (const auto &[name, line] : keyLines) {
            if (name == key)
                return line;
        }
        return 0;
    }
};

class SystemsFileReader {
public:
    SystemsFileReader(const QString &source, std::vector<HostSystem> &systems, QString &error)
        : source_(source), folder_(QFileInfo(source).absoluteDir()), systems_(systems), error_(error)
    {}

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
        if (section_)
            finish();
        return true;
    }

private:
    // A fault of the file as a whole: none of it is used.
    bool fail(int line, const QString &message)
    {
        error_ = QStringLiteral("%1 (%2, line %3)").arg(message, source_, QString::number(line));
        return false;
    }

    // A fault of the current section, named in its messages.
    bool reject(int line, const QString &reason)
    {
        return rejectAs(line, reason, reason, QStringLiteral("host system %1, ").arg(section_->system.name));
    }

    // The section's first fault makes it unusable and the rest of it is
    // skipped; reading goes on with the next section. The row shows the
    // reason up to its advice; the full message gives owner (the system),
    // file and line after the reason, so that a cut-off message still shows it.
    bool rejectAs(int line, const QString &message, const QString &reason, const QString &owner = {})
    {
        HostSystem &system = section_->system;
        if (!system.usable())
            return true;
        system.fault =
            QStringLiteral("%1 (%2%3, line %4)").arg(message, owner, source_, QString::number(line));
        const QString shortReason = reason.section(QStringLiteral("; "), 0, 0);
        system.faultRow =
            system.name.isEmpty() ? shortReason : system.name + QStringLiteral(": ") + shortReason;
        return true;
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
            return section_ ? reject(number, malformed) : fail(number, malformed);
        const QString key = line.first(equals).trimmed();
        const QString value = line.sliced(equals + 1).trimmed();
        // Only a key that looks like one is named: this may be a pasted conninfo.
        static const QRegularExpression word(QStringLiteral("^[A-Za-z][A-Za-z0-9_-]*$"));
        if (!word.match(key).hasMatch())
            return section_ ? reject(number, malformed) : fail(number, malformed);
        if (!section_)
            return fail(number, QStringLiteral("key \"%1\" stands before any [section]").arg(key));
        return setKey(key.toLower(), key, value, number);
    }

    bool startSection(const QString &name, int number)
    {
        if (section_)
            finish();
        section_.emplace();
        section_->system.name = name;
        section_->line = number;
        if (name.isEmpty()) {
            const QString reason = QStringLiteral("a section needs a name");
            return rejectAs(number, reason, reason);
        }
        if (HostSystems::find(systems_, name))
            return rejectAs(number, QStringLiteral("host system %1 is named twice").arg(name),
                            QStringLiteral("named twice"));
        return true;
    }

    bool setKey(const QString &key, const QString &asWritten, const QString &value, int number)
    {
        HostSystem &system = section_->system;
        if (!system.usable())
            return true;
        const HostDriverKey *known = driverKey(key);
        if (!known && key != u"driver" && key != u"codepage")
            return reject(number, QStringLiteral("unknown key \"%1\"").arg(asWritten));
        if (section_->lineOf(key))
            return reject(number, QStringLiteral("key %1 is given twice").arg(key));
        if (value.isEmpty())
            return reject(number, QStringLiteral("key %1 has no value").arg(key));
        section_->keyLines.emplace_back(key, number);

        if (key == u"driver") {
            system.driver = value.toLower();
        } else if (key == u"codepage") {
            std::string why;
            if (!CodePage::open(value.toStdString(), why))
                return reject(number, QString::fromStdString(why));
            system.codePage = value;
        } else {
            QString why;
            if (known->check && !known->check(value, why))
                return reject(number, why);
            system.set(key,
                       known->isPath ? QDir::cleanPath(folder_.absoluteFilePath(expandHome(value))) : value);
            if (const QString shared = known->isPath ? sharedFolder(system.value(key)) : QString();
                !shared.isEmpty())
                return reject(number, shared);
        }
        return true;
    }

    void finish()
    {
        if (section_->system.usable())
            checkDriver();
        systems_.push_back(std::exchange(section_, std::nullopt)->system);
    }

    bool checkDriver()
    {
        const Section &section = *section_;
        const HostSystem &system = section.system;
        const int driverLine = section.lineOf(QStringLiteral("driver"));
        if (!driverLine)
            return reject(section.line, QStringLiteral("no driver (%1)").arg(driverNames()));
        const HostDriver *driver = findHostDriver(system.driver);
        if (!driver)
            return reject(driverLine,
                          QStringLiteral("unknown driver \"%1\"; use %2").arg(system.driver, driverNames()));
        for (const HostDriverKey &key : driver->keys) {
            const bool given = section.lineOf(QLatin1String(key.name)) != 0;
            const bool other = key.insteadOf && section.lineOf(QLatin1String(key.insteadOf)) != 0;
            if (given && other)
                return reject(section.lineOf(QLatin1String(key.name)),
                              QStringLiteral("driver %1 takes a %2 or a %3, not both")
                                  .arg(QLatin1String(driver->name), QLatin1String(key.insteadOf),
                                       QLatin1String(key.name)));
            if (!given && key.insteadOf && !other)
                return reject(section.line, QStringLiteral("driver %1 needs a %2 or a %3")
                                                .arg(QLatin1String(driver->name), QLatin1String(key.name),
                                                     QLatin1String(key.insteadOf)));
            if (!given && !other && !key.optional)
                return reject(section.line, QStringLiteral("driver %1 needs a %2")
                                                .arg(QLatin1String(driver->name), QLatin1String(key.name)));
        }
        for (const auto &[key, line] : section.keyLines) {
            const bool own =
                key == u"driver" || key == u"codepage"
                || std::any_of(driver->keys.begin(), driver->keys.end(),
                               [&](const HostDriverKey &k) { return key == QLatin1String(k.name); });
            if (!own)
                return reject(
                    line,
                    QStringLiteral("%1 does not belong to driver %2").arg(key, QLatin1String(driver->name)));
        }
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
    const QString base = baseFolder("XDG_CONFIG_HOME", QStringLiteral("/.config"));
    return base.isEmpty() ? base : base + QStringLiteral("/keldor/systems.conf");
}

QString HostSystems::defaultLocalPath()
{
    const QString base = baseFolder("XDG_DATA_HOME", QStringLiteral("/.local/share"));
    return base.isEmpty() ? base : base + QStringLiteral("/keldor/LOCAL");
}

bool HostSystems::load(std::vector<HostSystem> &systems, QString &error)
{
    const QString path = configPath();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        // Without the default file there is LOCAL alone; a file named on
        // purpose that is not there is a mistake to be told.
        if (!qEnvironmentVariableIsEmpty("KELDOR_SYSTEMS")) {
            error = cannotRead(path, QStringLiteral("it does not exist"));
            return false;
        }
        systems = {localSystem()};
        return true;
    }
    // Anything but a regular file of a sane size (a folder, a device, a FIFO)
    // could hang the start or take all memory.
    if (!info.isFile()) {
        error = cannotRead(path, info.isDir() ? QStringLiteral("it is a folder")
                                              : QStringLiteral("it is not a regular file"));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = cannotRead(path, file.errorString());
        return false;
    }
    // The file opened, not the name, which may change meanwhile.
    struct stat opened {};
    if (::fstat(file.handle(), &opened) != 0) {
        error = cannotRead(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (const QString why = sharedWith(opened); !why.isEmpty()) {
        error = QStringLiteral("host systems file refused: %1 (%2)").arg(why, path);
        return false;
    }
    // Read one byte past the limit: the size may change after the look.
    const QByteArray text = file.read(kMaxSystemsFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        error = cannotRead(path, file.errorString());
        return false;
    }
    if (text.size() > kMaxSystemsFileBytes) {
        error = cannotRead(path, QStringLiteral("it is larger than 1 MiB"));
        return false;
    }
    if (!parse(text, path, systems, error))
        return false;
    const HostSystem local = localSystem();
    if (!find(systems, local.name))
        systems.push_back(local);
    return true;
}

// The embedded default, unusable when there is no home folder to keep it in
// or others may write the folder it is kept in.
HostSystem HostSystems::localSystem()
{
    const QString folder = defaultLocalPath();
    HostSystem local = defaultHostSystem(folder);
    if (folder.isEmpty()) {
        local.fault = QStringLiteral("no folder for LOCAL: HOME is not set and user %1 has no home folder "
                                     "in the password database")
                          .arg(::getuid());
        local.faultRow = local.name + QStringLiteral(": no home folder");
    } else if (const QString why = sharedFolder(folder); !why.isEmpty()) {
        local.fault = QStringLiteral("%1 (host system %2)").arg(why, local.name);
        local.faultRow = local.name + QStringLiteral(": ") + why;
    }
    return local;
}

const HostSystem *HostSystems::find(const std::vector<HostSystem> &systems, const QString &name)
{
    for (const HostSystem &system : systems) {
        if (system.name.compare(name, Qt::CaseInsensitive) == 0)
            return &system;
    }
    return nullptr;
}

QString homeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    // As shells take it without HOME: a service's or a job runner's
    // environment may well have none.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || !found->pw_dir || found->pw_dir[0] != '/')
        return {};
    return QFile::decodeName(found->pw_dir);
}

QString expandHome(const QString &path)
{
    const QString home = homeFolder();
    if (home.isEmpty())
        return path;
    if (path == u'~')
        return home;
    if (path.startsWith(QStringLiteral("~/")))
        return home + path.sliced(1);
    return path;
}

QString HostSystem::value(const QString &key) const
{
    for (const auto &[name, value] : keys) {
        if (name == key)
            return value;
    }
    return {};
}

void HostSystem::set(const QString &key, const QString &value)
{
    for (auto &[name, old] : keys) {
        if (name == key) {
            old = value;
            return;
        }
    }
    keys.emplace_back(key, value);
}

bool HostSystems::parse(const QByteArray &text, const QString &source, std::vector<HostSystem> &systems,
                        QString &error)
{
    std::vector<HostSystem> read;
    if (!SystemsFileReader(source, read, error).read(text))
        return false;
    systems = std::move(read);
    return true;
}

}  // namespace keldor
