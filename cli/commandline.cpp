// The subcommands, their options and help texts, and their exit codes.
#include "commandline.h"

#include "exitcodes.h"
#include "helptext.h"
#include "hostcomponent.h"
#include "hostnames.h"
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

// Turns the process arguments into one run of a subcommand and its exit code. CommandLine::wanted
// settles from the raw argv whether there is a command at all; run then decodes the arguments,
// installs the stop signals and dispatches through kSubcommands, with topLevel for what names no
// subcommand. A subcommand other than help describes itself in a Command, whose parse either ends
// the run with a code or yields the positional arguments. A transfer then checks that its system
// is configured, builds a Session and lets Session::outcome turn the state of the desktop and the
// stop signal into the exit code.
const QStringList kExitCodes = {
    QStringLiteral("0 success"),
    QStringLiteral("1 the transfer failed (connection, request, block or row failure)"),
    QStringLiteral("2 bad usage or a refused input (no such system, empty LIB.FILE, missing PC file)"),
    QStringLiteral("3 the upload was not confirmed"),
    QStringLiteral("130 stopped by SIGINT"),
    QStringLiteral("143 stopped by SIGTERM"),
};

void print(FILE *to, const QString &text)
{
    // The converted bytes are a temporary that lives until the end of this statement, which is
    // long enough for fputs to read them.
    std::fputs(text.toLocal8Bit().constData(), to);
}

void printError(const QString &text)
{
    print(stderr, QStringLiteral("tarnwell: ") + text + u'\n');
}

// Qt's text of a parse error, without its full stop, to go on with a pointer to the help.
QString usageError(const QCommandLineParser &parser)
{
    // A text such as "Unknown option 'x'." loses its stop here, so that the callers can append ";
    // see tarnwell help" and still print one sentence.
    QString text = parser.errorText();
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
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
    // Text is encoded for the locale and takes the path of the bytes, so a failed write ends in
    // TransferFailed here too.
    return printOut(text.toLocal8Bit());
}

// A parser of one subcommand and its help: the subcommand's name is taken
// off the arguments before they are parsed, and Qt's own options are not
// offered (they belong to the window).
class Command {
public:
    Command(const QString &name, const QString &arguments, const QString &description)
        : name_(name), arguments_(arguments), description_(description)
    {}
    // This feeds the help text alone. How many arguments are accepted is the positionals value
    // given to parse, so a change to one needs a change to the other.
    void addArgument(const QString &name, const QString &help) { argumentHelp_.append({name, help}); }
    void addSwitch(const QString &name, const QString &help)
    {
        // The switch is registered twice: with the parser under its bare name, which isSet asks
        // for, and in the help with its two dashes. It takes no value.
        parser_.addOption(QCommandLineOption(name, help));
        options_.append({QStringLiteral("--") + name, help});
    }
    void addExample(const QString &command, const QString &help) { examples_.append({command, help}); }

    // -1 to go on with args(); otherwise the exit code of --help or of bad usage.
    int parse(QStringList arguments, int positionals)
    {
        // Added here so that every Command understands -h and --help; the description is empty
        // because helpText writes that entry itself. Call parse once on a Command, after its
        // switches have been added, since the parser refuses an option name it already has.
        parser_.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QString()));
        // The list holds the program, the subcommand, then the rest; Qt skips the first element as
        // the program's name, so the second must go or it would count as a positional. {tarnwell,
        // upload, PROD, ...} becomes {tarnwell, PROD, ...}. The list needs at least two elements,
        // which both callers of a subcommand's run function provide.
        arguments.removeAt(1);
        if (!parser_.parse(arguments)) {
            printError(usageError(parser_) + QStringLiteral("; see tarnwell help ") + name_);
            return ExitCode::BadUsage;
        }
        // Asked before the arguments are counted, so that "download --help" prints its help
        // instead of complaining that three arguments are missing. printOut returns 0 or a failure
        // code, and either one stops the caller.
        if (parser_.isSet(QStringLiteral("help")))
            return printOut(helpText());
        args_ = parser_.positionalArguments();
        // The count must match exactly: "upload PROD SALES.ORDERS" reports 3 expected, 2 given. An
        // empty string is still an argument and passes, so the subcommands test for empty values
        // themselves. A lone - counts as a positional too, not as an option.
        if (args_.size() != positionals) {
            printError(QStringLiteral("%1 arguments expected, %2 given; see tarnwell help %3")
                           .arg(positionals)
                           .arg(args_.size())
                           .arg(name_));
            return ExitCode::BadUsage;
        }
        // Lies below every exit code, which is why callers test for code >= 0 and not for a
        // nonzero code: the 0 of a printed help must end the run as well.
        return -1;
    }
    const QStringList &args() const { return args_; }
    bool isSet(const QString &name) const { return parser_.isSet(name); }

private:
    QString helpText() const
    {
        // Gives "download [options] SYSTEM LIB.FILE PCFILE", or just "systems [options]" where the
        // subcommand takes no arguments.
        QString usage = name_ + QStringLiteral(" [options]");
        if (!arguments_.isEmpty())
            usage += u' ' + arguments_;
        HelpText help({usage});
        help.addParagraph(description_);
        if (!argumentHelp_.isEmpty())
            help.addList(QStringLiteral("Arguments"), argumentHelp_);
        help.addList(QStringLiteral("Options"),
                     options_
                         + HelpText::Entries{{QStringLiteral("-h, --help"), QStringLiteral("This help.")}});
        help.addItems(QStringLiteral("Exit codes"), kExitCodes);
        help.addExamples(examples_);
        return help.text();
    }

    QString name_;
    QString arguments_;
    QString description_;
    HelpText::Entries argumentHelp_;
    HelpText::Entries options_;
    HelpText::Entries examples_;
    QCommandLineParser parser_;
    // Filled by parse; the subcommands index it without a check because a return of -1 guarantees
    // the expected size.
    QStringList args_;
};

void addHostArguments(Command &command)
{
    command.addArgument(QStringLiteral("SYSTEM"),
                        QStringLiteral("A configured host system, as tarnwell systems lists them."));
    command.addArgument(QStringLiteral("LIB.FILE"),
                        QStringLiteral("The host file: its library, a dot, its name."));
}

// pcFile is the help text for the argument, not a path: download writes that file and upload reads
// it, so the wording differs.
void addTransferArguments(Command &command, const QString &pcFile)
{
    addHostArguments(command);
    command.addArgument(QStringLiteral("PCFILE"), pcFile);
}

// The callers read these back by the same names, quiet and verbose, when they fill the options of
// the terminal desktop.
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
    // Each way to return false has printed its message first, so callers just return BadUsage. A
    // name that is configured but faulty gets the fault of its section, not the message that no
    // such system exists.
    std::vector<keldor::HostSystem> systems;
    if (!loadSystems(systems))
        return false;
    for (const keldor::HostSystem &system : systems) {
        // The comparison is exact, case included: prod does not find PROD. The first entry of that
        // name decides.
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
    // Members are initialised in the order they are declared, so the context must stay below the
    // four objects it is built from, and diagnostics below the context.
    TransferContext context{desktop, component, storage, messages};
    Diagnostics diagnostics{context};

    TransferInputs inputs(const QString &systemName, const QString &hostFile, const QString &pcFile) const
    {
        TransferInputs in;
        in.selectedIndex = 0;
        // The name is captured by value, so the function stays valid after the caller's string is
        // gone. It ignores the index it is given, since there is a single system to choose from.
        in.systemName = [systemName](int32_t) { return systemName; };
        in.hostFileText = hostFile;
        in.pcFilePath = pcFile;
        return in;
    }

    // The exit code of a transfer that ran; refused: its inputs were refused.
    int outcome(bool refused) const
    {
        // The order of these tests is the order of precedence. A stop signal comes first, because
        // a transfer that was cut short may also have left failures on the desktop; its codes
        // follow the shell's custom of 128 plus the signal, 128 + 2 = 130 for SIGINT and 128 + 15
        // = 143 for SIGTERM.
        if (const int signal = StopSignal::received(); signal != 0)
            return signal == SIGTERM ? ExitCode::Terminated : ExitCode::Interrupted;
        // A declined upload is reported as such before refused inputs and failures are looked at,
        // so a script can tell a "no" (3) from a fault (1 or 2).
        if (desktop.declined())
            return ExitCode::NotConfirmed;
        if (refused)
            return ExitCode::BadUsage;
        // Both conditions are needed: no failure on the way, and an information box as the last
        // one. A transfer that stops without any closing message therefore counts as failed.
        return desktop.failures() == 0 && desktop.lastStyle() == MsgStyle::Information
                   ? ExitCode::Success
                   : ExitCode::TransferFailed;
    }
};

int download(const QStringList &arguments)
{
    Command command(
        QStringLiteral("download"), QStringLiteral("SYSTEM LIB.FILE PCFILE"),
        QStringLiteral("Writes every row of LIB.FILE on host system SYSTEM to PCFILE as the window's "
                       "download does; PCFILE - is standard output."));
    addTransferArguments(command, QStringLiteral("The PC file to write, or - for standard output."));
    addOutputSwitches(command);
    command.addExample(QStringLiteral("download PROD SALES.ORDERS orders.txt"),
                       QStringLiteral("The rows of SALES.ORDERS on PROD as the lines of orders.txt."));
    command.addExample(QStringLiteral("download --quiet PROD SALES.ORDERS - | gzip > orders.txt.gz"),
                       QStringLiteral("The same lines to standard output, without a progress line."));
    if (const int code = command.parse(arguments, 3); code >= 0)
        return code;
    const QStringList &args = command.args();
    // An empty third argument, as from an unset variable in quotes, passes the count in parse, so
    // it is caught here before the configuration is read or a Session is built.
    if (args[2].isEmpty()) {
        printError(QStringLiteral("the PC file name must be given, or - for standard output"));
        return ExitCode::BadUsage;
    }
    if (!knownSystem(args[0]))
        return ExitCode::BadUsage;
    // These values are matched by position to the members of TerminalDesktop::Options, quiet third
    // and verbose fourth; reordering that struct would silently change their meaning here. upload
    // sets the members by name.
    Session session(
        {false, false, command.isSet(QStringLiteral("quiet")), command.isSet(QStringLiteral("verbose"))});
    StreamDownload(session.context, session.diagnostics)
        .Download_Click(session.inputs(args[0], args[1], args[2]));
    // An empty LIB.FILE is still handed to the transfer; the flag makes the result 2, a refused
    // input, where the failure alone would give 1.
    return session.outcome(args[1].isEmpty());
}

int upload(const QStringList &arguments)
{
    Command command(
        QStringLiteral("upload"), QStringLiteral("SYSTEM LIB.FILE PCFILE"),
        QStringLiteral("Inserts every item of PCFILE into the member of LIB.FILE on host system SYSTEM "
                       "as the window's upload does; PCFILE - is standard input. The upload asks for "
                       "confirmation on the terminal; without one it needs --yes."));
    addTransferArguments(command, QStringLiteral("The PC file to read, or - for standard input."));
    command.addSwitch(QStringLiteral("replace"),
                      QStringLiteral("Clears the member first, in the same transaction."));
    command.addSwitch(QStringLiteral("yes"), QStringLiteral("Confirms the upload without asking."));
    addOutputSwitches(command);
    command.addExample(QStringLiteral("upload PROD SALES.ORDERS orders.txt"),
                       QStringLiteral("Adds the lines of orders.txt to the rows of SALES.ORDERS on PROD, "
                                      "after a question on the terminal."));
    command.addExample(QStringLiteral("upload --replace --yes PROD SALES.ORDERS - < orders.txt"),
                       QStringLiteral("Empties the member and fills it with the lines of standard input, "
                                      "without asking, as a script does."));
    if (const int code = command.parse(arguments, 3); code >= 0)
        return code;
    const QStringList &args = command.args();
    if (!knownSystem(args[0]))
        return ExitCode::BadUsage;
    const bool fromStdin = args[2] == kStandardStream;
    TerminalDesktop::Options options;
    options.yes = command.isSet(QStringLiteral("yes"));
    // A question needs a terminal on standard input that is not also the source of the data: with
    // PCFILE - the answer would be taken from the lines to upload.
    options.ask = !fromStdin && ::isatty(STDIN_FILENO) == 1;
    options.quiet = command.isSet(QStringLiteral("quiet"));
    options.verbose = command.isSet(QStringLiteral("verbose"));
    Session session(options);
    // The choice to replace travels in the shared storage, not in the inputs, so it has to be set
    // before Upload_Click runs.
    session.storage.ReplaceExisting = command.isSet(QStringLiteral("replace"));
    StreamUpload(session.context, session.diagnostics)
        .Upload_Click(session.inputs(args[0], args[1], args[2]));
    // Worked out apart from the transfer, only to pick the code: a missing orders.txt ends in 2
    // and not in 1. Standard input is exempt from the file test, as - would otherwise be looked up
    // as a file of that name.
    const bool refused =
        args[1].isEmpty() || args[2].isEmpty() || (!fromStdin && !QFileInfo::exists(args[2]));
    return session.outcome(refused);
}

int systems(const QStringList &arguments)
{
    Command command(QStringLiteral("systems"), QString(),
                    QStringLiteral("Lists the configured host systems, one a line, in the list's order. "
                                   "A faulty section is named on standard error, with its file and line, "
                                   "and the command ends with exit code 2."));
    command.addExample(QStringLiteral("systems"),
                       QStringLiteral("The names the other commands take as SYSTEM."));
    command.addExample(QStringLiteral("systems 2>/dev/null | grep -qx PROD"),
                       QStringLiteral("Whether PROD is configured and usable."));
    command.addExample(QStringLiteral("systems --check"),
                       QStringLiteral("Whether each usable system answers, and its version."));
    command.addSwitch(
        QStringLiteral("check"),
        QStringLiteral("Connects to each usable system as a transfer does and prints one line "
                       "a system: its name, then ok and the host's version, or failed and "
                       "why; exit code 2 if any fails. A password is asked only on a terminal."));
    if (const int code = command.parse(arguments, 0); code >= 0)
        return code;
    std::vector<keldor::HostSystem> list;
    // A list that cannot be loaded at all ends the command here with nothing listed, unlike a
    // single faulty section, which leaves the other systems in the listing.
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
            // Once set, the flag stays set: a later system that answers does not hide an earlier
            // failure.
            faulty = faulty || !result.ok;
            // simplified() turns line breaks and runs of blanks into single spaces, so a message
            // of several lines still gives one line a system, as a script reading the output
            // expects.
            const QString line = system.name
                                 + (result.ok ? QStringLiteral("  ok  ") : QStringLiteral("  failed  "))
                                 + result.text.simplified() + u'\n';
            if (const int code = printOut(line); code != ExitCode::Success)
                return code;
            // Looked at after the line is printed, so the system being checked when the signal
            // came is still reported, and the remaining ones are not contacted.
            if (const int signal = StopSignal::received(); signal != 0)
                return signal == SIGTERM ? ExitCode::Terminated : ExitCode::Interrupted;
        }
    }
    // Without --check this prints all the names at once. With it lines is still empty, as each
    // result has already been written in the loop.
    if (const int code = printOut(lines); code != ExitCode::Success)
        return code;
    return faulty ? ExitCode::BadUsage : ExitCode::Success;
}

int describe(const QStringList &arguments)
{
    Command command(
        QStringLiteral("describe"), QStringLiteral("SYSTEM LIB.FILE"),
        QStringLiteral("Prints the record layout of the PC lines a download of LIB.FILE writes: for "
                       "each field its name, type code, host type, start column, length in "
                       "characters and scale. Every line ends in CR LF."));
    addHostArguments(command);
    command.addSwitch(QStringLiteral("json"), QStringLiteral("The layout as JSON."));
    command.addExample(QStringLiteral("describe PROD SALES.ORDERS"),
                       QStringLiteral("The fields of the lines of a download of SALES.ORDERS on PROD."));
    command.addExample(QStringLiteral("describe --json PROD SALES.ORDERS | jq -r '.fields[].name'"),
                       QStringLiteral("Their names, from the JSON layout."));
    if (const int code = command.parse(arguments, 2); code >= 0)
        return code;
    const QStringList &args = command.args();
    // Refused before the configuration is read; the code is given directly, because describe does
    // not go through Session::outcome.
    if (args[1].isEmpty()) {
        printError(QStringLiteral("You must enter LIBRARY.FILE name"));
        return ExitCode::BadUsage;
    }
    if (!knownSystem(args[0]))
        return ExitCode::BadUsage;
    Session session({});
    RecordLayout layout;
    // The layout is used only if the query succeeds; any failure of it ends in 1 with nothing on
    // standard output.
    if (!RecordLayoutQuery(session.context, session.diagnostics).Describe(args[0], args[1], layout))
        return ExitCode::TransferFailed;
    return printOut(command.isSet(QStringLiteral("json")) ? layout.toJson() : layout.toText());
}

// The LIB.FILE names that complete a text, looked up as the window's host file
// box looks them up: the libraries before a dot, the files of the library after.
int complete(const QStringList &arguments)
{
    Command command(
        QStringLiteral("complete"), QStringLiteral("SYSTEM PREFIX"),
        QStringLiteral("Prints the LIB.FILE names of host system SYSTEM that begin with PREFIX, case "
                       "ignored, one a line, for shell completion: before a dot the libraries, each "
                       "with its dot; after one the files of that library. It prints no message and asks "
                       "no password: a system that cannot be reached, or that needs a password the PC "
                       "does not hold, prints nothing and ends with exit code 1."));
    command.addArgument(QStringLiteral("SYSTEM"),
                        QStringLiteral("A configured host system, as tarnwell systems lists them."));
    command.addArgument(QStringLiteral("PREFIX"),
                        QStringLiteral("The start of a LIB.FILE name; empty for every library."));
    command.addExample(QStringLiteral("complete LOCAL SA"), QStringLiteral("SAMPLE., the sample library."));
    command.addExample(QStringLiteral("complete LOCAL sample.c"),
                       QStringLiteral("sample.CUSTOMERS, its file, the library as typed."));
    if (const int code = command.parse(arguments, 2); code >= 0)
        return code;
    const QString &system = command.args()[0];
    const QString &prefix = command.args()[1];
    // The first dot splits the text. "sales.or" has it at 5, so the library is SALES; "sa" has
    // none, the library stays empty, and the names looked up are those of libraries.
    const qsizetype dot = prefix.indexOf(u'.');
    const QString library = dot < 0 ? QString() : prefix.left(dot).trimmed().toUpper();
    QStringList names;
    // Fails without a word, since a message would land in the middle of the line the user is
    // completing.
    if (!keldor::prepareHostSystem(system) || !keldor::listHostNames(system, library, names))
        return ExitCode::TransferFailed;
    QString lines;
    for (const QString &name : names) {
        // The part up to the dot is repeated as typed, not in the upper case used for the lookup:
        // for "sales.or" the name ORDERS gives "sales.ORDERS". The test below thus depends on the
        // file's name alone, and no match at all prints nothing and still succeeds.
        const QString entry = dot < 0 ? name + u'.' : prefix.left(dot + 1) + name;
        if (entry.startsWith(prefix, Qt::CaseInsensitive))
            lines += entry + u'\n';
    }
    return printOut(lines);
}

// Declared ahead because the table below refers to help, while help searches that table through
// findSubcommand.
int help(const QStringList &arguments);

// run receives the whole argument list, with the program at index 0 and the subcommand's name at
// 1, and returns the exit code of the process.
struct Subcommand {
    QString name;
    int (*run)(const QStringList &arguments);
    QString summary;
};

// This one table serves both dispatch and the top-level help, which lists the commands in this
// order, so a new row is enough to make a command both callable and listed.
const Subcommand kSubcommands[] = {
    {QStringLiteral("download"), download, QStringLiteral("Writes the rows of a host file to a PC file.")},
    {QStringLiteral("upload"), upload,
     QStringLiteral("Inserts the lines of a PC file as rows of a host file.")},
    {QStringLiteral("describe"), describe,
     QStringLiteral("Prints the layout of the lines a download writes.")},
    {QStringLiteral("systems"), systems, QStringLiteral("Lists the configured host systems.")},
    {QStringLiteral("complete"), complete,
     QStringLiteral("Prints the host files that complete a LIB.FILE text, for shell completion.")},
    {QStringLiteral("help"), help, QStringLiteral("This help, or the help of COMMAND.")},
};

// Names match exactly. Null is an ordinary answer: run then goes on to topLevel, which is how
// --version and -h get there.
const Subcommand *findSubcommand(const QString &name)
{
    for (const Subcommand &command : kSubcommands) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

QString topLevelHelp()
{
    // The empty first entry is the usage without any arguments, the one that opens the window.
    HelpText help({QString(), QStringLiteral("COMMAND [options] ARGUMENTS"), QStringLiteral("help [COMMAND]"),
                   QStringLiteral("--version")});
    help.addParagraph(
        QStringLiteral("Copies the rows of a host database file to and from fixed-width PC files. "
                       "Without arguments it opens the window; with a command it runs without "
                       "one, and without a display."));
    HelpText::Entries commands;
    for (const Subcommand &command : kSubcommands)
        commands.append({command.name, command.summary});
    help.addList(QStringLiteral("Commands"), commands);
    help.addList(QStringLiteral("Options"),
                 {{QStringLiteral("-h, --help"), QStringLiteral("This help.")},
                  {QStringLiteral("-v, --version"), QStringLiteral("The version.")}});
    help.addItems(QStringLiteral("Exit codes"), kExitCodes);
    help.addExamples({{QStringLiteral("help upload"), QStringLiteral("The arguments and options of upload.")},
                      {QStringLiteral("systems"), QStringLiteral("The host systems the commands can name.")},
                      {QStringLiteral("download LOCAL SAMPLE.CUSTOMERS -"),
                       QStringLiteral("The sample customers of the embedded host, on standard output.")}});
    return help.text();
}

int help(const QStringList &arguments)
{
    // Drops the program and the word help, leaving what help was asked about.
    const QStringList named = arguments.mid(2);
    if (named.isEmpty() || named == QStringList{QStringLiteral("help")}
        || named == QStringList{QStringLiteral("--help")})
        return printOut(topLevelHelp());
    // More than one name is treated like an unknown one, and the message repeats them all, joined
    // by blanks.
    const Subcommand *command = named.size() == 1 ? findSubcommand(named[0]) : nullptr;
    if (!command) {
        printError(QStringLiteral("no command %1 to tell of; see tarnwell help").arg(named.join(u' ')));
        return ExitCode::BadUsage;
    }
    // The subcommand prints its own help, as if called with --help. parse returns in its help
    // branch, before the arguments are counted and before a system is looked up, so nothing is
    // transferred.
    return command->run({arguments[0], command->name, QStringLiteral("--help")});
}

// Reached when the first argument names no subcommand: an option such as --version, or a mistyped
// command.
int topLevel(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QString()));
    parser.addOption(QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")}, QString()));
    if (!parser.parse(arguments)) {
        printError(usageError(parser) + QStringLiteral("; see tarnwell help"));
        return ExitCode::BadUsage;
    }
    // Tested first, so the version wins when -v and -h are given together.
    if (parser.isSet(QStringLiteral("version")))
        return printOut(QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion()
                        + u'\n');
    if (parser.isSet(QStringLiteral("help")))
        return printOut(topLevelHelp());
    printError(
        QStringLiteral("unknown command %1; see tarnwell help").arg(parser.positionalArguments().value(0)));
    return ExitCode::BadUsage;
}

// bytes with each byte outside printable ASCII as \xHH, as a message shows
// a name that is not text.
QString escaped(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes) {
        // char may be signed, and a byte such as 0xE9 would then be negative; as uchar it is 233
        // and is written as \xE9. The padding keeps two digits for small values: a line feed
        // becomes \x0A, not \xA.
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
        // Decoding and encoding again must give back the same bytes. A stray byte 0xE9 decodes to
        // the replacement character, which encodes to three other bytes, so the argument is
        // refused. The program's own name at index 0 is exempt, as it is not a file to be
        // transferred.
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

// Works on the raw argv, before any decoding, and has no side effects.
bool CommandLine::wanted(int argc, char **argv)
{
    if (argc < 2)
        return false;
    // Single-dash arguments such as -platform are Qt's, for the window.
    const char *first = argv[1];
    // True for any first argument without a dash, even an empty one, for everything that begins
    // with two dashes, and for exactly -h and -v. So "-platform offscreen" is left to the window,
    // while "--platform" comes here and is reported as bad usage.
    return first[0] != '-' || std::strncmp(first, "--", 2) == 0 || std::strcmp(first, "-h") == 0
           || std::strcmp(first, "-v") == 0;
}

int CommandLine::run(int argc, char **argv)
{
    QStringList arguments;
    // On false the offending argument has been named already and the list may be half filled, so
    // it is not used.
    if (!argumentsOf(argc, argv, arguments))
        return ExitCode::BadUsage;
    const QString name = arguments.value(1);
    // Installed before any subcommand starts, because Session::outcome and the loop of systems
    // rely on StopSignal::received to tell a stop from a failure.
    if (!StopSignal::install()) {
        printError(QStringLiteral("cannot set up the stop signals: %1")
                       .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return ExitCode::TransferFailed;
    }
    // The list is passed on whole, the subcommand's name included; Command::parse and help take
    // that name off themselves.
    if (const Subcommand *command = findSubcommand(name))
        return command->run(arguments);
    return topLevel(arguments);
}
