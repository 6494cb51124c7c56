// cnc-sim: a simulated machine controller on a serial port (in tests and demos
// one end of a pseudo-terminal pair).

#include "MachineRequests.h"
#include "NcFraming.h"
#include "Platform.h"
#include "SerialLink.h"
#include "Simulator.h"
#include "TextFile.h"
#include "UnitComPortFunction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

namespace {

// Help text printed by --help. It lists the options parsed in main, the report keys written by
// report and the exit codes, and has to be kept in step with them by hand.
const char *HelpText = "cnc-sim: a simulated CNC machine controller on a serial port.\n"
                       "\n"
                       "Usage: cnc-sim --port PORT [options]\n"
                       "       cnc-sim --help | --version\n"
                       "\n"
                       "Line:\n"
                       "  --port PORT        serial port or pseudo-terminal (required)\n"
                       "  --baud N           1200 ... 115200 (default 9600)\n"
                       "  --parity P         None, Odd, Even (default None)\n"
                       "  --data N           5, 6, 7, 8 (default 8)\n"
                       "  --stop N           1, 1.5, 2 (default 1)\n"
                       "  The simulator paces its own output at the line's character rate.\n"
                       "\n"
                       "Receiving (the default): the controller's buffer fills with every program\n"
                       "character and empties at the execution rate; DC3 at the XOFF level, DC1\n"
                       "back at the XON level.\n"
                       "  --buffer N         buffer size in characters (default 256)\n"
                       "  --xoff N           send DC3 at this level (default 3/4 of the buffer)\n"
                       "  --xon N            send DC1 at this level (default 1/4 of the buffer)\n"
                       "  --rate CPS         execution rate, characters a second (default half the\n"
                       "                     line's character rate)\n"
                       "  --request          send DC1 when ready for a program, again every\n"
                       "                     --request-every MS (default 1000) until one starts\n"
                       "  --programs N       end after N programs (default 1; 0: never); with --punch,\n"
                       "                     the programs to take after the punch (default 0)\n"
                       "  --output FILE      write everything received, as it came, to FILE\n"
                       "\n"
                       "Punching: sends a program framed by DC2 ... DC4 (ISO: \"O\" as \":\").\n"
                       "  --punch FILE       the program to punch; the simulator ends after it\n"
                       "  --code iso|eia     punch code (default iso); EIA RS-244 starts with its\n"
                       "                     end of record (0x0B) and ends blocks with 0x00\n"
                       "  --punch-delay MS   wait before the first punch (default 500)\n"
                       "  --punch-every MS   punch again this long after each punch (default: once)\n"
                       "  --ask NAME[+NAME...]\n"
                       "                     punch a read request for auto mode instead of a file:\n"
                       "                     %, O9999, one name line per program (\"N1234\" for O1234,\n"
                       "                     else \"(N=NAME)\"), %; then take as many programs as it\n"
                       "                     names (--programs N for another number) and end\n"
                       "  --restart-at BLOCK with --ask: the request also asks for the program from\n"
                       "                     a block in its middle, by the restart line \"(R=BLOCK)\"\n"
                       "                     (BLOCK: N84210, or L and a line number)\n"

                       "\n"
                       "Demo (--demo): stays up, saves every program it receives as program-NNN.nc\n"
                       "in the --output folder, asks for programs with DC1 every 3 s while the line\n"
                       "is quiet, and punches a sample program (alternately ISO and EIA) after 10 s\n"
                       "of quiet. A pseudo-terminal that nobody reads never blocks it: writes never\n"
                       "block, and a line that takes nothing is retried at a slow pace.\n"
                       "\n"
                       "Report (at the end; --report FILE, default standard output), key=value lines:\n"
                       "  received, program_chars, programs, framing (ok or the first problem),\n"
                       "  max_after_xoff (largest number of characters that arrived after a DC3),\n"
                       "  xoff_count, overflow (0/1), max_level, line_cps, effective_cps, efficiency\n"
                       "  (effective over line rate, time held by DC3 left out), held_seconds,\n"
                       "  punched, punched_programs, eia_unmapped.\n"
                       "  --timeout SEC      give up after SEC seconds (exit code 3, report written)\n"
                       "Exit codes: 0 done, 1 port failure, 2 wrong use, 3 time-out.\n";

// The program punched in demo mode when neither --punch nor --ask was given. Its 'O' goes out as
// ':' in ISO code.
const char *SampleProgram = "%\n"
                            "O0100(DEMO PART)\n"
                            "N10 G21 G90 G94\n"
                            "N20 T0101 M06\n"
                            "N30 G00 X50. Z2.\n"
                            "N40 G01 Z-20. F0.2\n"
                            "N50 G00 X100. Z100.\n"
                            "N60 M30\n"
                            "%\n";

// Writes one line to standard error and flushes at once, so each log line shows up as it happens.
void say(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The effective rate divides the n−1 gaps between the first and last program characters by the
// active time. For example, 1001 characters over 2.0 s give 500.0 cps, and on a 960 cps line an
// efficiency of 0.5208. With fewer than two characters, or no active time, both are 0. max_level
// is cut to a whole number.
QString report(const Simulator::Stats &s, double lineCps)
{
    const double effective =
        s.activeSeconds > 0 && s.programChars > 1 ? (s.programChars - 1) / s.activeSeconds : 0.0;
    QStringList lines;
    lines << QStringLiteral("received=%1").arg(s.received)
          << QStringLiteral("program_chars=%1").arg(s.programChars)
          << QStringLiteral("programs=%1").arg(s.programs) << QStringLiteral("framing=%1").arg(s.framing)
          << QStringLiteral("max_after_xoff=%1").arg(s.maxAfterXoff)
          << QStringLiteral("xoff_count=%1").arg(s.xoffCount)
          << QStringLiteral("overflow=%1").arg(s.overflow ? 1 : 0)
          << QStringLiteral("max_level=%1").arg(static_cast<qint64>(s.maxLevel))
          << QStringLiteral("line_cps=%1").arg(lineCps, 0, 'f', 1)
          << QStringLiteral("effective_cps=%1").arg(effective, 0, 'f', 1)
          << QStringLiteral("efficiency=%1").arg(lineCps > 0 ? effective / lineCps : 0.0, 0, 'f', 4)
          << QStringLiteral("held_seconds=%1").arg(s.heldSeconds, 0, 'f', 3)
          << QStringLiteral("punched=%1").arg(s.punched)
          << QStringLiteral("punched_programs=%1").arg(s.punchedPrograms)
          << QStringLiteral("eia_unmapped=%1").arg(s.eiaUnmapped);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

// Parses the options, derives the simulator's Config from them, connects the signals and runs the
// event loop. After the loop it writes the received bytes and the report. A failure to open the
// port returns before any of that output.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString port, baud = QStringLiteral("9600"), parity = QStringLiteral("None"), data = QStringLiteral("8"),
                  stop = QStringLiteral("1"), output, reportPath, punchPath, code = QStringLiteral("iso");
    // -1 marks xoff, xon and programs as not given, because 0 is a valid value for each. timeout 0
    // means no time-out.
    int buffer = 256, xoff = -1, xon = -1, timeout = 0, programs = -1;
    QStringList ask;
    QString restartAt;
    double rate = 0;
    Simulator::Config cfg;
    // Options are read left to right, and later ones overwrite earlier ones. --ask splits its
    // names on '+' and drops empty parts, so "A++B" names two programs.
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        // Takes the next argument and advances i so the loop skips it. A missing value exits with
        // code 2 on the spot.
        auto value = [&]() -> QString {
            if (i + 1 >= args.size()) {
                say(QStringLiteral("cnc-sim: %1 needs a value").arg(a));
                std::exit(2);
            }
            return args.at(++i);
        };
        // Accepts any non-negative number. Whole-number options cut off the fraction when cast, so
        // "--buffer 100.9" gives 100.
        auto number = [&]() -> double {
            const QString v = value();
            bool ok = false;
            const double n = v.toDouble(&ok);
            if (!ok || n < 0) {
                say(QStringLiteral("cnc-sim: %1 needs a number, not \"%2\"").arg(a, v));
                std::exit(2);
            }
            return n;
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(HelpText, stdout);
            return 0;
        } else if (a == QLatin1String("--version")) {
            std::printf("%s\n", qPrintable(Platform::versionLine()));
            return 0;
        } else if (a == QLatin1String("--port"))
            port = value();
        else if (a == QLatin1String("--baud"))
            baud = value();
        else if (a == QLatin1String("--parity"))
            parity = value();
        else if (a == QLatin1String("--data"))
            data = value();
        else if (a == QLatin1String("--stop"))
            stop = value();
        else if (a == QLatin1String("--buffer"))
            buffer = static_cast<int>(number());
        else if (a == QLatin1String("--xoff"))
            xoff = static_cast<int>(number());
        else if (a == QLatin1String("--xon"))
            xon = static_cast<int>(number());
        else if (a == QLatin1String("--rate"))
            rate = number();
        else if (a == QLatin1String("--request"))
            cfg.request = true;
        else if (a == QLatin1String("--request-every"))
            cfg.requestEveryMs = static_cast<int>(number());
        else if (a == QLatin1String("--programs"))
            programs = static_cast<int>(number());
        else if (a == QLatin1String("--ask"))
            ask = value().split(QLatin1Char('+'), Qt::SkipEmptyParts);
        else if (a == QLatin1String("--restart-at"))
            restartAt = value();
        else if (a == QLatin1String("--output"))
            output = value();
        else if (a == QLatin1String("--punch"))
            punchPath = value();
        else if (a == QLatin1String("--code"))
            code = value();
        else if (a == QLatin1String("--punch-delay"))
            cfg.punchDelayMs = static_cast<int>(number());
        else if (a == QLatin1String("--punch-every"))
            cfg.punchEveryMs = static_cast<int>(number());
        else if (a == QLatin1String("--report"))
            reportPath = value();
        else if (a == QLatin1String("--timeout"))
            timeout = static_cast<int>(number());
        else if (a == QLatin1String("--demo"))
            cfg.demo = true;
        else {
            say(QStringLiteral("cnc-sim: unknown option %1 (see --help)").arg(a));
            return 2;
        }
    }
    if (port.isEmpty()) {
        say(QStringLiteral("cnc-sim: --port is required (see --help)"));
        return 2;
    }
    // The punch code is checked after the loop, so --code may come anywhere.
    if (code != QLatin1String("iso") && code != QLatin1String("eia")) {
        say(QStringLiteral("cnc-sim: --code is iso or eia"));
        return 2;
    }
    QString error;
    // Flow control is always None here, because the simulator sends its own DC1 and DC3 as data.
    const std::optional<SerialParameters> params = ParametersFromPortSetting(
        {QStringLiteral("cnc-sim"), port, baud, parity, data, stop, QStringLiteral("None")}, &error);
    if (!params) {
        say(QStringLiteral("cnc-sim: ") + error);
        return 2;
    }
    // The buffer is at least 2. The default levels use integer division: 256 gives XOFF at 192 and
    // XON at 64, and 2 gives 1 and 0. Explicit --xoff and --xon values are not checked against the
    // buffer.
    cfg.buffer = std::max(buffer, 2);
    cfg.xoffLevel = xoff >= 0 ? xoff : cfg.buffer * 3 / 4;
    cfg.xonLevel = xon >= 0 ? xon : cfg.buffer / 4;
    // By default the controller executes at half the line's character rate, so a full-speed sender
    // fills the buffer at about the other half.
    cfg.rate = rate > 0 ? rate : params->charactersPerSecond() / 2;
    cfg.eia = code == QLatin1String("eia");
    // A punch file sets programs to 0. When punchEveryMs is 0 and the run is not a demo, the
    // simulator ends after the single punch.
    if (!punchPath.isEmpty()) {
        QFile f(punchPath);
        if (!f.open(QIODevice::ReadOnly)) {
            say(QStringLiteral("cnc-sim: cannot read %1: %2").arg(punchPath, f.errorString()));
            return 2;
        }
        cfg.punch = f.readAll();
        cfg.programs = 0;
    }
    // --restart-at only changes a read request, so it is refused without --ask.
    if (!restartAt.isEmpty() && ask.isEmpty()) {
        say(QStringLiteral("cnc-sim: --restart-at goes with --ask"));
        return 2;
    }
    // The request built from the names replaces any --punch file. The restart line is inserted
    // before the last two bytes, and the number of programs expected is the number of names.
    if (!ask.isEmpty()) {
        cfg.punch = MachineRequests::readRequest(ask);
        // The restart line before the closing "%".
        if (!restartAt.isEmpty())
            cfg.punch.insert(cfg.punch.size() - 2, "(R=" + restartAt.toLatin1() + ")\n");
        cfg.programs = static_cast<int>(ask.size());
    }
    // An explicit --programs overrides the counts that --punch and --ask chose.
    if (programs >= 0) cfg.programs = programs;
    // Demo mode overrides the request and punch timing and the program count whatever options were
    // given. It keeps a --punch or --ask text and defaults the output folder to "received" in the
    // working directory, creating it.
    if (cfg.demo) {
        cfg.request = true;
        cfg.requestEveryMs = 3000;
        cfg.programs = 0;
        if (cfg.punch.isEmpty()) cfg.punch = SampleProgram;
        cfg.punchDelayMs = 10000;
        cfg.punchEveryMs = 10000;
        if (output.isEmpty()) output = QDir::currentPath() + QStringLiteral("/received");
        QDir().mkpath(output);
    }

    // The simulator keeps its own copy of cfg. main's later reads of cfg.demo are unaffected by
    // the simulator switching its code between punches.
    Simulator sim(cfg);
    SerialLink link;
    link.setSource(&sim);
    int exitCode = 0;
    int saved = 0;
    // done quits the loop with exitCode still 0, unless something else has set it.
    QObject::connect(&sim, &Simulator::done, &app, [&] { app.quit(); });
    // Takes every program completed since the last call, so one signal may handle several and a
    // later one may find none. In demo mode, ':' is turned back into 'O' before saving, with
    // three-digit numbers: program-001.nc, program-002.nc and so on.
    QObject::connect(&sim, &Simulator::programReceived, &app, [&] {
        const QList<QByteArray> programs = sim.takePrograms();
        for (QByteArray program : programs) {
            say(QStringLiteral("cnc-sim: program received (%1 characters)").arg(program.size()));
            if (!cfg.demo) continue;
            program.replace(':', 'O');
            const QString path =
                QStringLiteral("%1/program-%2.nc").arg(output).arg(++saved, 3, 10, QLatin1Char('0'));
            QString err;
            if (TextFile::writeAtomically(path, program, &err))
                say(QStringLiteral("cnc-sim: saved %1").arg(path));
            else
                say(QStringLiteral("cnc-sim: cannot save %1: %2").arg(path, err));
        }
    });
    QObject::connect(&sim, &Simulator::punchFinished, &app,
                     [&] { say(QStringLiteral("cnc-sim: program punched")); });
    // A lost port ends the loop with exit code 1; the output and the report are still written.
    QObject::connect(&link, &SerialLink::lost, &app, [&](const QString &message) {
        say(QStringLiteral("cnc-sim: the port was lost: %1").arg(message));
        exitCode = 1;
        app.quit();
    });
    // A termination request only quits the loop, keeping exitCode, so the output and the report
    // are still written.
    Platform::onTerminationRequest([&] { app.quit(); });
    // The time-out gives exit code 3, and the output and the report are still written after the
    // loop.
    if (timeout > 0) {
        QTimer::singleShot(timeout * 1000, &app, [&] {
            say(QStringLiteral("cnc-sim: time-out after %1 s").arg(timeout));
            exitCode = 3;
            app.quit();
        });
    }
    // A port that does not open ends the run with exit code 1, before any report.
    if (!link.open(*params, &error)) {
        say(QStringLiteral("cnc-sim: ") + error);
        return 1;
    }
    say(QStringLiteral("cnc-sim: on %1 at %2 baud%3")
            .arg(port, baud, cfg.demo ? QStringLiteral(", demo") : QString()));
    QCoreApplication::exec();
    link.close();

    // Outside demo mode, the output file gets every byte received. A failed write changes the exit
    // code to 1 only when it is still 0.
    if (!output.isEmpty() && !cfg.demo) {
        QString err;
        if (!TextFile::writeAtomically(output, sim.receivedBytes(), &err)) {
            say(QStringLiteral("cnc-sim: cannot write %1: %2").arg(output, err));
            exitCode = exitCode ? exitCode : 1;
        }
    }
    // The report is built after the link is closed. It goes to standard output unless --report
    // names a file; a failure to write that file is logged but does not change the exit code.
    const QString text = report(sim.stats(), params->charactersPerSecond());
    if (reportPath.isEmpty()) {
        std::fputs(text.toUtf8().constData(), stdout);
    } else {
        QString err;
        if (!TextFile::writeAtomically(reportPath, text.toUtf8(), &err))
            say(QStringLiteral("cnc-sim: ") + err);
    }
    return exitCode;
}
