// The subcommands, their options and help texts, and their exit codes.
#include "commandline.h"

#include "exitcodes.h"
#include "hostcomponent.h"
#include "hostsystems.h"
#include "recordlayout.h"
#include "standardstreams.h"
#include "stopsignal.h"
#include "systemcheck.h"
#include "terminaldesktop.h"
#include "terminalpassword.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const QString kExitCodes = QStringLiteral(
    "Exit codes: 0 success; 1 the transfer failed (connection, request, block or row failure); "
    "2 bad usage or a refused input (no such system, empty LIB.FILE, missing PC file); "
    "3 the upload was not confirmed; 130 stopped by SIGINT; 143 stopped by SIGTERM.");

const QStringList kCommands = {QStringLiteral("download"), QStringLiteral("upload"),
                               QStringLiteral("systems"), QStringLiteral("describe")};

void print(FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
}

void printError(const QString &text)
{
    print(stderr, QStringLiteral("tarnwell: ") + text + u'\n');
}

// What a subcommand prints on standard output; a write that fails is a
// failure of the subcommand, as a download to - is.
int printOut(const QByteArray &bytes)
{
    QString error;
    if (writeStandardOutput(bytes, error))
        return ExitCode::Success;
    printError(QStringLiteral("cannot write to standard output: %1").arg(error));
    return ExitCode::TransferFailed;
}

int printOut(const QString &text)
{
    return printOut(text.toLocal8Bit());
}

// A parser of one subcommand: the subcommand itself is its first positional argument.
class Command {
public:
    Command(const QString &name, const QString &description)
    {
        parser_.setApplicationDescription(description + QStringLiteral("\n\n") + kExitCodes);
        parser_.addHelpOption();
        parser_.addPositionalArgument(name, QString(), name);
    }
    QCommandLineParser &parser() { return parser_; }
    void addSwitch(const QString &name, const QString &help)
    {
        parser_.addOption(QCommandLineOption(name, help));
    }

    // -1 to go on with positional() arguments after the subcommand's name;
    // otherwise the exit code of --help or of bad usage.
    int parse(const QStringList &arguments, int positionals)
    {
        if (!parser_.parse(arguments)) {
            printError(parser_.errorText());
            return ExitCode::BadUsage;
        }
        if (parser_.isSet(QStringLiteral("help")))
            return printOut(parser_.helpText());
        args_ = parser_.positionalArguments().mid(1);
        if (args_.size() != positionals) {
            printError(QStringLiteral("%1 arguments expected, %2 given; see --help")
                           .arg(positionals)
                           .arg(args_.size()));
            return ExitCode::BadUsage;
        }
        return -1;
    }
    const QStringList &args() const { return args_; }
    bool isSet(const QString &name) const { return parser_.isSet(name); }

private:
    QCommandLineParser parser_;
    QStringList args_;
};

void addOutputSwitches(Command &command)
{
    command.addSwitch(QStringLiteral("quiet"), QStringLiteral("No progress line on the terminal."));
    command.addSwitch(
        QStringLiteral("verbose"),
        QStringLiteral("Also the success message, the confirmation, and progress lines in logs."));
}

// The configured systems, or false after printing the configuration fault.
bool loadSystems(std::vector<keldor::HostSystem> &systems)
{
    QString error;
    if (!keldor::HostSystems::load(systems, error)) {
        printError(error);
        return false;
    }
    return true;
}

// A system that is not configured is refused before anything is opened.
bool knownSystem(const QString &name)
{
    std::vector<keldor::HostSystem> systems;
    if (!loadSystems(systems))
        return false;
    for (const keldor::HostSystem &system : systems) {
        if (system.name == name) {
            if (!system.usable())
                printError(system.fault);
            return system.usable();
        }
    }
    printError(QStringLiteral("no host system named %1 is configured in %2")
                   .arg(name, keldor::HostSystems::configPath()));
    return false;
}

// What a transfer works with, around one terminal desktop.
struct Session {
    explicit Session(const TerminalDesktop::Options &options) : desktop(options) {}
    TerminalDesktop desktop;
    keldor::HostComponent component{std::make_shared<TerminalPasswordPrompt>()};
    SharedStorage storage;
    MessageMembers messages;
    TransferContext context{desktop, component, storage, messages};
    Diagnostics diagnostics{context};

    TransferInputs inputs(const QString &systemName, const QString &hostFile, const QString &pcFile) const
    {
        TransferInputs in;
        in.selectedIndex = 0;
        in.systemName = [systemName](int32_t) { return systemName; };
        in.hostFileText = hostFile;
        in.pcFilePath = pcFile;
        return in;
    }

    // The exit code of a transfer that ran; refused: its inputs were refused.
    int outcome(bool refused) const
    {
        if (const int signal = StopSignal::received(); signal != 0)
            return signal == SIGTERM ? ExitCode::Terminated : ExitCode::Interrupted;
        if (desktop.declined())
            return ExitCode::NotConfirmed;
        if (refused)
            return ExitCode::BadUsage;
        return desktop.failures() == 0 && desktop.lastStyle() == MsgStyle::Information
                   ? ExitCode::Success
                   : ExitCode::TransferFailed;
    }
};

int download(const QStringList &arguments)
{
    Command command(
        QStringLiteral("download"),
        QStringLiteral("Writes every row of LIB.FILE on host system SYSTEM to PCFILE as the window's "
                       "download does; PCFILE - is standard output."));
    command.parser().addPositionalArgument(QStringLiteral("SYSTEM"),
                                           QStringLiteral("A configured host system."));
    command.parser().addPositionalArgument(QStringLiteral("LIB.FILE"), QStringLiteral("The host file."));
    command.parser().addPositionalArgument(QStringLiteral("PCFILE"), QStringLiteral("The PC file, or -."));
    addOutputSwitches(command);
    if (const int code = command.parse(arguments, 3); code >= 0)
        return code;
    const QStringList &args = command.args();
    if (args[2].isEmpty()) {
        printError(QStringLiteral("the PC file name must be given, or - for standard output"));
        return ExitCode::BadUsage;
    }
    if (!knownSystem(args[0]))
        return ExitCode::BadUsage;
    Session session(
        {false, false, command.isSet(QStringLiteral("quiet")), command.isSet(QStringLiteral("verbose"))});
    StreamDownload(session.context, session.diagnostics)
        .Download_Click(session.inputs(args[0], args[1], args[2]));
    return session.outcome(args[1].isEmpty());
}

int upload(const QStringList &arguments)
{
    Command command(
        QStringLiteral("upload"),
        QStringLiteral("Inserts every item of PCFILE into the member of LIB.FILE on host system SYSTEM "
                       "as the window's upload does; PCFILE - is standard input. The upload asks for "
                       "confirmation on the terminal; without one it needs --yes."));
    command.parser().addPositionalArgument(QStringLiteral("SYSTEM"),
                                           QStringLiteral("A configured host system."));
    command.parser().addPositionalArgument(QStringLiteral("LIB.FILE"), QStringLiteral("The host file."));
    command.parser().addPositionalArgument(QStringLiteral("PCFILE"), QStringLiteral("The PC file, or -."));
    command.addSwitch(QStringLiteral("replace"),
                      QStringLiteral("Clears the member first, in the same transaction."));
    command.addSwitch(QStringLiteral("yes"), QStringLiteral("Confirms the upload without asking."));
    addOutputSwitches(command);
    if (const int code = command.parse(arguments, 3); code >= 0)
        return code;
    const QStringList &args = command.args();
    if (!knownSystem(args[0]))
        return ExitCode::BadUsage;
    const bool fromStdin = args[2] == kStandardStream;
    TerminalDesktop::Options options;
    options.yes = command.isSet(QStringLiteral("yes"));
    options.ask = !fromStdin && ::isatty(STDIN_FILENO) == 1;
    options.quiet = command.isSet(QStringLiteral("quiet"));
    options.verbose = command.isSet(QStringLiteral("verbose"));
    Session session(options);
    session.storage.ReplaceExisting = command.isSet(QStringLiteral("replace"));
    StreamUpload(session.context, session.diagnostics)
        .Upload_Click(session.inputs(args[0], args[1], args[2]));
    const bool refused =
        args[1].isEmpty() || args[2].isEmpty() || (!fromStdin && !QFileInfo::exists(args[2]));
    return session.outcome(refused);
}

int systems(const QStringList &arguments)
{
    Command command(QStringLiteral("systems"),
                    QStringLiteral("Lists the configured host systems, one a line, in the list's order."));
    command.addSwitch(
        QStringLiteral("check"),
        QStringLiteral("Connects to each usable system as a transfer does and prints one line "
                       "a system: its name, then ok and the host's version, or failed and "
                       "why; exit code 2 if any fails. A password is asked only on a terminal."));
    if (const int code = command.parse(arguments, 0); code >= 0)
        return code;
    std::vector<keldor::HostSystem> list;
    if (!loadSystems(list))
        return ExitCode::BadUsage;
    // The usable systems are listed; each faulty section is named on stderr
    // and makes the listing fail, so that a script sees the fault.
    const bool check = command.isSet(QStringLiteral("check"));
    bool faulty = false;
    QString lines;
    for (const keldor::HostSystem &system : list) {
        if (!system.usable()) {
            printError(system.fault);
            faulty = true;
        } else if (!check) {
            lines += system.name + u'\n';
        } else {
            // Each line as soon as its system answers: a host may be slow to.
            const keldor::SystemCheck result =
                keldor::checkSystem(system.name, std::make_shared<TerminalPasswordPrompt>());
            faulty = faulty || !result.ok;
            const QString line = system.name
                                 + (result.ok ? QStringLiteral("  ok  ") : QStringLiteral("  failed  "))
                                 + result.text.simplified() + u'\n';
            if (const int code = printOut(line); code != ExitCode::Success)
                return code;
            if (const int signal = StopSignal::received(); signal != 0)
                return signal == SIGTERM ? ExitCode::Terminated : ExitCode::Interrupted;
        }
    }
    if (const int code = printOut(lines); code != ExitCode::Success)
        return code;
    return faulty ? ExitCode::BadUsage : ExitCode::Success;
}

int describe(const QStringList &arguments)
{
    Command command(
        QStringLiteral("describe"),
        QStringLiteral("Prints the record layout of the PC lines a download of LIB.FILE writes: for "
                       "each field its name, type code, host type, start column, length in "
                       "characters and scale. Every line ends in CR LF."));
    command.parser().addPositionalArgument(QStringLiteral("SYSTEM"),
                                           QStringLiteral("A configured host system."));
    command.parser().addPositionalArgument(QStringLiteral("LIB.FILE"), QStringLiteral("The host file."));
    command.addSwitch(QStringLiteral("json"), QStringLiteral("The layout as JSON."));
    if (const int code = command.parse(arguments, 2); code >= 0)
        return code;
    const QStringList &args = command.args();
    if (args[1].isEmpty()) {
        printError(QStringLiteral("You must enter LIBRARY.FILE name"));
        return ExitCode::BadUsage;
    }
    if (!knownSystem(args[0]))
        return ExitCode::BadUsage;
    Session session({});
    RecordLayout layout;
    if (!RecordLayoutQuery(session.context, session.diagnostics).Describe(args[0], args[1], layout))
        return ExitCode::TransferFailed;
    return printOut(command.isSet(QStringLiteral("json")) ? layout.toJson() : layout.toText());
}

int topLevel(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Copies the rows of a host database file to and from fixed-width PC files. Without "
                       "arguments it opens the window; with a subcommand it runs without one.\n\n")
        + kExitCodes);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("command"),
        QStringLiteral("download, upload, systems or describe; COMMAND --help tells more."),
        QStringLiteral("[command]"));
    if (!parser.parse(arguments)) {
        printError(parser.errorText());
        return ExitCode::BadUsage;
    }
    if (parser.isSet(QStringLiteral("version")))
        return printOut(QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion()
                        + u'\n');
    if (parser.isSet(QStringLiteral("help")))
        return printOut(parser.helpText());
    printError(QStringLiteral("unknown command %1; see --help").arg(parser.positionalArguments().value(0)));
    return ExitCode::BadUsage;
}

// bytes with each byte outside printable ASCII as \xHH, as a message shows
// a name that is not text.
QString escaped(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes) {
        const auto byte = uchar(c);
        if (byte >= 0x20 && byte < 0x7F)
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, u'0');
    }
    return text;
}

// The arguments as texts, or false after naming the first whose bytes a text
// cannot keep: it would name another file than the one given.
bool argumentsOf(int argc, char **argv, QStringList &arguments)
{
    for (int i = 0; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        const QString text = QFile::decodeName(bytes);
        if (i > 0 && QFile::encodeName(text) != bytes) {
            printError(QStringLiteral("argument %1 is not UTF-8 text: %2 (a file's name must be UTF-8 to be "
                                      "given here; rename the file)")
                           .arg(QString::number(i), escaped(bytes)));
            return false;
        }
        arguments << text;
    }
    return true;
}

}  // namespace

bool CommandLine::wanted(int argc, char **argv)
{
    if (argc < 2)
        return false;
    // Single-dash arguments such as -platform are Qt's, for the window.
    const char *first = argv[1];
    return first[0] != '-' || std::strncmp(first, "--", 2) == 0 || std::strcmp(first, "-h") == 0
           || std::strcmp(first, "-v") == 0;
}

int CommandLine::run(int argc, char **argv)
{
    QStringList arguments;
    if (!argumentsOf(argc, argv, arguments))
        return ExitCode::BadUsage;
    const QString name = arguments.value(1);
    if (!StopSignal::install()) {
        printError(QStringLiteral("cannot set up the stop signals: %1")
                       .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return ExitCode::TransferFailed;
    }
    // The subcommand's name is its parser's first positional argument.
    if (name == kCommands[0])
        return download(arguments);
    if (name == kCommands[1])
        return upload(arguments);
    if (name == kCommands[2])
        return systems(arguments);
    if (name == kCommands[3])
        return describe(arguments);
    return topLevel(arguments);
}
