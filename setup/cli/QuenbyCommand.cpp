/*
 * Runs the adapter tool without a window. It parses the command line, turns the line options into
 * serial parameters, and then either reads the adapter into a file or loads a file and writes it
 * to the adapter. Checks run in a fixed order: parse errors, help, version, stray arguments, port
 * and mode, line options, then the file. The port is therefore opened only after everything else
 * has passed. An AdapterSession does the port work, and its four outcome signals each end one
 * local event loop with an exit code. wanted() decides beforehand, from the raw arguments, whether
 * run() is used at all.
 */
#include "QuenbyCommand.h"

#include "AdapterFiles.h"
#include "AdapterSession.h"
#include "Platform.h"

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace QuenbyCommand {

namespace {

// Adds the newline, converts through qPrintable and flushes at once, so the messages on standard
// output and standard error keep their order when both go to one console or pipe.
void say(FILE *to, const QString &text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), to);
    std::fflush(to);
}

QString helpText()
{
    return QStringLiteral("Usage: Quenby --port PORT [line options] --read FILE\n"
                          "       Quenby --port PORT [line options] --write FILE\n"
                          "       Quenby [--data-dir DIR]   (the setup window; Setup.ini in DIR)\n"
                          "       Quenby --help | --version\n"
                          "\n"
                          "Reads the settings of the wireless RS232 adapter on PORT into a settings file,\n"
                          "or writes a settings file to it, without a window.\n"
                          "\n"
                          "  --port PORT      the serial port of the adapter (COM3, /dev/ttyUSB0, ...)\n"
                          "  --baud TEXT      4800 (default), 9600, 19200, 38400, 57600, 115200, 230400\n"
                          "  --parity TEXT    None (default), Odd, Even\n"
                          "  --data TEXT      7 (default), 8\n"
                          "  --stop TEXT      1 (default), 2\n"
                          "  --flow TEXT      None (default), RTS/CTS\n"
                          "  --read FILE      play SHOW and save what the adapter holds as FILE\n"
                          "  --write FILE     load FILE and play SET\n"
                          "\n"
                          "Setup.ini is neither read nor written.\n"
                          "Exit codes: 0 completed, 1 wrong arguments, 2 the port cannot be opened or\n"
                          "failed, 3 a settings file that does not load or cannot be saved, 4 the\n"
                          "adapter did not answer in time.\n");
}

// A text of a tool bar list, matched without regard to case.
bool pick(const QString &option, const QString &given, const QStringList &entries, QString *into)
{
    // On a match the list's own spelling is stored, so "rts/cts" becomes "RTS/CTS" and passes the
    // exact checks in QuenbyPortParameters. On no match `into` keeps its default and the message
    // lists every entry.
    for (const QString &e : entries)
        if (e.compare(given, Qt::CaseInsensitive) == 0) {
            *into = e;
            return true;
        }
    say(stderr, QStringLiteral("Quenby: --%1 \"%2\" is not offered (%3).")
                    .arg(option, given, entries.join(QStringLiteral(", "))));
    return false;
}

// A message about `file` that names it (the system's reasons do not).
QString namingFile(const QString &file, const QString &message)
{
    if (message.contains(QFileInfo(file).fileName())) return message;
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file), message);
}

// Why a settings file cannot be saved as `file`; empty when it can be tried.
QString unsavable(const QString &file)
{
    // Only a path that is a folder, or whose parent is missing or is not a folder, is refused
    // here; any other failure shows up when the file is saved after the read.
    const QFileInfo info(file);
    if (info.isDir()) return QStringLiteral("it is a folder");
    // absolutePath resolves a bare name such as "out.txt" against the current folder, which
    // exists, so that name passes.
    const QFileInfo folder(info.absolutePath());
    if (!folder.exists())
        return QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(folder.filePath()));
    if (!folder.isDir()) return QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(folder.filePath()));
    return QString();
}

} // namespace

bool wanted(const QStringList &arguments)
{
    static const QStringList options{
        QStringLiteral("port"), QStringLiteral("baud"), QStringLiteral("parity"), QStringLiteral("data"),
        QStringLiteral("stop"), QStringLiteral("flow"), QStringLiteral("read"),   QStringLiteral("write"),
        QStringLiteral("help"), QStringLiteral("h"),    QStringLiteral("version")};
    // mid(1) skips the program name.
    for (const QString &a : arguments.mid(1)) {
        QString name = a;
        // Any number of leading dashes is stripped, so "-port", "--port" and "---port" all match.
        // "--port=COM3" is then cut at '=' to "port".
        while (name.startsWith(QLatin1Char('-')))
            name.remove(0, 1);
        // The test uses the argument as given, so a value that does not begin with a dash never
        // counts. "data-dir" is not in the list, so "--data-dir DIR" alone keeps the window.
        if (a.startsWith(QLatin1Char('-')) && options.contains(name.section(QLatin1Char('='), 0, 0)))
            return true;
    }
    return false;
}

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Lets "-port COM3" be read like "--port COM3", in the same way that wanted() accepts any
    // number of dashes.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version(QStringLiteral("version"), QString());
    // The window's option; taken here so that "--data-dir DIR --help" answers too.
    const QCommandLineOption dataDirOpt(QStringLiteral("data-dir"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QString(), QStringLiteral("PORT"));
    const QCommandLineOption baudOpt(QStringLiteral("baud"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption parityOpt(QStringLiteral("parity"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption dataOpt(QStringLiteral("data"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption stopOpt(QStringLiteral("stop"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption flowOpt(QStringLiteral("flow"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption readOpt(QStringLiteral("read"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption writeOpt(QStringLiteral("write"), QString(), QStringLiteral("FILE"));
    parser.addOptions({help, version, dataDirOpt, portOpt, baudOpt, parityOpt, dataOpt, stopOpt, flowOpt,
                       readOpt, writeOpt});
    // parse(), unlike process(), returns on an unknown option or a missing value instead of ending
    // the program, so the exit code stays Usage.
    if (!parser.parse(arguments)) {
        say(stderr, QStringLiteral("Quenby: %1\n\n%2").arg(parser.errorText(), helpText()));
        return Usage;
    }
    if (parser.isSet(help)) {
        say(stdout, helpText());
        return Completed;
    }
    if (parser.isSet(version)) {
        say(stdout, Platform::versionLine());
        return Completed;
    }
    if (!parser.positionalArguments().isEmpty()) {
        say(stderr, QStringLiteral("Quenby: unexpected \"%1\".").arg(parser.positionalArguments().first()));
        return Usage;
    }
    const bool reading = parser.isSet(readOpt);
    // The equality is true both when neither mode and when both modes are given, and either case
    // is refused. "--port=" with nothing after it is refused as well.
    if (reading == parser.isSet(writeOpt) || parser.value(portOpt).isEmpty()) {
        say(stderr, QStringLiteral("Quenby: give --port and one of --read or --write.\n\n") + helpText());
        return Usage;
    }

    // Starts from every list's first entry (4800, None, 7, 1, None) with the given port text. Only
    // the options that are set overwrite these values.
    QuenbyPort port = QuenbyPortDefaults({parser.value(portOpt)});
    // Each entry pairs an option with its allowed texts and the field of `port` it fills. The
    // option references stay valid because the options live until run() returns.
    const struct
    {
        const QCommandLineOption &option;
        QStringList entries;
        QString *field;
    } lineOptions[] = {{baudOpt, QuenbyBaudTexts(), &port.baud},
                       {parityOpt, QuenbyParityTexts(), &port.parity},
                       {dataOpt, QuenbyDataTexts(), &port.data},
                       {stopOpt, QuenbyStopTexts(), &port.stop},
                       {flowOpt, QuenbyFlowTexts(), &port.flow}};
    // The first option that does not match stops with Usage, after pick() has printed why.
    for (const auto &o : lineOptions)
        if (parser.isSet(o.option) &&
            !pick(o.option.names().first(), parser.value(o.option), o.entries, o.field))
            return Usage;
    QString error;
    // Still refuses port names that networkPortNameProblem objects to, so its error counts as
    // Usage too.
    const auto params = QuenbyPortParameters(port, &error);
    if (!params) {
        say(stderr, QStringLiteral("Quenby: ") + error);
        return Usage;
    }

    const QString file = parser.value(reading ? readOpt : writeOpt);
    AdapterSettings toWrite;
    if (reading) {
        // Where the settings cannot be saved the adapter is not read.
        if (const QString why = unsavable(file); !why.isEmpty()) {
            say(stderr, QStringLiteral("Quenby: %1 cannot be saved: %2; the adapter was not read.")
                            .arg(QDir::toNativeSeparators(file), why));
            return FileError;
        }
    } else {
        // The whole file is loaded before the port opens; a bad line gives FileError with no port
        // traffic.
        const auto loaded = LoadAdapterSettingsFile(file, &error);
        if (!loaded) {
            say(stderr, QStringLiteral("Quenby: ") + namingFile(file, error));
            return FileError;
        }
        toWrite = *loaded;
    }

    AdapterSession session;
    if (!session.open(*params, &error)) {
        say(stderr,
            QStringLiteral("Quenby: %1: %2 (%3)").arg(AdapterMessage::OpenPortError, port.port, error));
        return PortError;
    }
    // The handlers capture `code`, `loop`, `port` and `file` by reference. All of these outlive
    // exec(), because exec() returns before run() does.
    QEventLoop loop;
    int code = Completed;
    // Every outcome goes through here: it prints, records the exit code that run() returns, and
    // stops the loop.
    const auto finish = [&](int result, FILE *to, const QString &text) {
        say(to, text);
        code = result;
        loop.quit();
    };
    // The message names the baud rate in use along with the port.
    QObject::connect(&session, &AdapterSession::timedOut, &loop, [&] {
        finish(TimedOut, stderr,
               QStringLiteral("Quenby: %1 The adapter on %2 did not answer at %3 baud.")
                   .arg(AdapterMessage::Timeout, port.port, port.baud));
    });
    QObject::connect(&session, &AdapterSession::lineLost, &loop, [&](const QString &message) {
        finish(PortError, stderr, QStringLiteral("Quenby: ") + message);
    });
    QObject::connect(&session, &AdapterSession::setupCompleted, &loop,
                     [&] { finish(Completed, stdout, AdapterMessage::SetupCompleted); });
    // The file is written only after the adapter has answered. If the save fails the code is
    // FileError, even though the read itself worked.
    QObject::connect(&session, &AdapterSession::readCompleted, &loop, [&](const AdapterReading &r) {
        QString why;
        if (SaveAdapterSettingsFile(file, r.settings, &why))
            finish(Completed, stdout, AdapterMessage::ReadCompleted);
        else
            finish(FileError, stderr,
                   QStringLiteral("Quenby: %1 cannot be saved: %2").arg(QDir::toNativeSeparators(file), why));
    });
    if (reading) {
        session.read();
    } else if (!session.write(toWrite, &error)) {
        say(stderr, QStringLiteral("Quenby: ") + error);
        return FileError;
    }
    // Blocks until one of the four handlers calls finish.
    loop.exec();
    session.close();
    return code;
}

} // namespace QuenbyCommand
