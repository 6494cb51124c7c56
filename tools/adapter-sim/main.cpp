// adapter-sim: a simulated wireless RS232 adapter on a serial port (in tests and
// demos one end of a pseudo-terminal pair).

#include "AdapterSimulator.h"
#include "Platform.h"
#include "SerialLink.h"
#include "SimulatedMachines.h"
#include "UnitComPortFunction.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// Help text printed by --help. It describes the option set and the whole adapter protocol: command
// mode, the SHOW layout, the answers and the exit codes. Nothing checks it against the parsing
// below or against AdapterSimulator, so a change to either has to be matched here by hand.
const char *HelpText =
    "adapter-sim: a simulated wireless RS232 adapter on a serial port.\n"
    "\n"
    "Usage: adapter-sim --port PORT [options]\n"
    "       adapter-sim --help | --version\n"
    "\n"
    "Line (the texts of the port settings; the defaults are those of Quenby's tool bar):\n"
    "  --port PORT          serial port or pseudo-terminal (required)\n"
    "  --baud N             1200 ... 115200, 230400 (default 4800)\n"
    "  --parity P           None, Odd, Even (default None)\n"
    "  --data N             5, 6, 7, 8 (default 7)\n"
    "  --stop N             1, 1.5, 2 (default 1)\n"
    "  --flow F             None, RTS/CTS, Xon/Xoff, RTS/CTS+Xon/Xoff (default None); RTS/CTS\n"
    "                       switches the port's handshake on; DC1/DC3 are not acted upon\n"
    "  The adapter's own serial settings (COMBR, COMBL, FL) are kept and shown, but the\n"
    "  simulator stays on the line it was started with.\n"
    "\n"
    "Settings:\n"
    "  --state FILE         keep the settings in FILE (\"key=value\" lines), created with the\n"
    "                       defaults when missing, rewritten (through a temporary file) after\n"
    "                       every command that changes a setting. Without it the settings\n"
    "                       start at the defaults and live as long as the process.\n"
    "  Defaults: empty ID, every address 0.0.0.0, peer mask 00, CN 1, CP 1, TN 0, AS 0,\n"
    "  COMBR 1, COMBL 0, FL 0; shown only: firmware \"Tarvik RF232 adapter (simulated),\n"
    "  firmware 1.0\", join token 10.0.0.1, peer index 0, report period 60, battery report\n"
    "  period 3600, ADC control 0, ADC threshold 512, digital IO 00.\n"
    "\n"
    "Behaviour:\n"
    "  --silent             answer nothing at all (an adapter at another speed)\n"
    "  --stuck-in-command-mode\n"
    "                       start in command mode, as an adapter left there by an\n"
    "                       interrupted command sequence\n"
    "  --answer-delay MS    wait MS milliseconds before each answer (the echo is immediate)\n"
    "  --packet-gap MS      the quiet line before each radio packet it passes on (default\n"
    "                       50; 0 runs packets together)\n"
    "  --show-link-token TEXT\n"
    "                       SHOW prints TEXT for the link token address (an adapter that\n"
    "                       has none shows \"(none)\")\n"
    "\n"
    "Machines behind the radio:\n"
    "  --peer I=a.b.c.d:DIR a machine at peer I (0 to 7) with address a.b.c.d (set in the\n"
    "                       adapter, over the state file's) and a folder DIR of its own\n"
    "                       (created when missing); repeat for more machines\n"
    "  --request I:read:NAME[+NAME...][@DELAY]\n"
    "                       machine I punches a read request for the programs NAME (\"N1234\"\n"
    "                       for O1234, else \"(N=NAME)\"; request number 9999) DELAY (\"3s\",\n"
    "                       \"500ms\"; default at once) after the start\n"
    "  --request I:save:NAME[@DELAY]\n"
    "                       machine I punches DIR/NAME.nc, or a sample program NAME when its\n"
    "                       folder has none; repeat --request for more\n"
    "  --after-show         DELAY counts from the end (EX) of the first command sequence\n"
    "                       with SHOW (auto mode learning the machines), not from the start\n"
    "  A machine stores each program the PC sends while the peer mask selects it in its\n"
    "  folder, named after its program number (\"O1234.nc\", then \"O1234-1.nc\" ...).\n"
    "  Punches go over the radio in packets of 32 bytes, each passed on after a quiet line\n"
    "  (--packet-gap) with the peer's address in front while show address is on; machines\n"
    "  that punch at once interleave.\n"
    "\n"
    "Data mode (the start): what the line sends goes to the peers whose bits are set in\n"
    "the peer mask (dropped where no machine is). \"+++\" (three in a row, no pause needed\n"
    "before or after) enters command mode; a \"+\" or \"++\" not followed by the rest of the\n"
    "escape is data.\n"
    "\n"
    "Command mode: every byte is echoed as it comes, CR as CR LF. CR ends a command (a LF\n"
    "is part of the next command). Commands are case-sensitive, with one blank before the\n"
    "value:\n"
    "  SHOW                 all settings, 26 lines (below)\n"
    "  ID text              adapter ID, 0 to 8 printable characters, blanks included\n"
    "  LT a.b.c.d           link token address (0 to 255 each, no leading zeros)\n"
    "  PT n a.b.c.d         peer address n (0 to 7)\n"
    "  PM hh                peer mask, two uppercase hexadecimal digits (bit i: peer i)\n"
    "  CN n                 channel 1 to 4 (922, 924, 926, 928)\n"
    "  CP n                 channel power 1 to 3 (-10, 0, 10)\n"
    "  TN n                 TX failure notification 0 or 1\n"
    "  AS n                 show address 0 or 1\n"
    "  COMBR n              serial speed 1 to 7 (4800 ... 230400)\n"
    "  COMBL h              serial frame, one uppercase hexadecimal digit: 8 parity, +4 even,\n"
    "                       +2 seven data bits, +1 two stop bits (4 to 7 are refused)\n"
    "  FL n                 flow control 0 or 1\n"
    "  EX                   back to data mode\n"
    "\n"
    "Answers (every line ends with CR LF; the prompt has no line end after it):\n"
    "  \"+++\" in data mode   the prompt alone: MORVEIL>\n"
    "  a set command        the echo, then OK, then the prompt\n"
    "  SHOW                 the echo, the 26 lines below, then the prompt\n"
    "  CR alone             the echo (CR LF), then the prompt\n"
    "  EX                   the echo only (the adapter is back in data mode)\n"
    "  errors, one line, then the prompt; nothing is changed:\n"
    "    ERROR: unknown command   the first word is none of the above\n"
    "    ERROR: bad value         a known command with a missing, malformed or\n"
    "                             out-of-range value (SHOW and EX take none)\n"
    "    ERROR: line too long     more than 256 characters before the CR\n"
    "  \"TEST\" and any other text are echoed as they come, like every byte.\n"
    "\n"
    "SHOW (value from the given column, counting from 1; labels padded with blanks):\n"
    "   1  col 1   the firmware line\n"
    "   2  col 6   ID : text\n"
    "   3  col 23  Join Token Address : a.b.c.d (shown only)\n"
    "   4  col 23  Link Token Address : a.b.c.d\n"
    "   5  col 23  Peer Index : n (shown only)\n"
    "   6-13 col 27 Peer Token 0 Address ... Peer Token 7 Address : a.b.c.d\n"
    "  14  col 18  Channel Number : 1-4\n"
    "  15  col 17  Channel Power : 1-3\n"
    "  16  col 17  Report Period : (shown only)\n"
    "  17  col 25  Battery Report Period : (shown only)\n"
    "  18  col 13  Baud Rate : 1-7\n"
    "  19  col 15  COM Frame : 0xhh, the frame in the adapter's own bits: 0x80 parity,\n"
    "              0x40 even, 0x10 seven data bits, 0x08 two stop bits (COMBL B: 0x98)\n"
    "  20  col 15  ADC Control : (shown only)\n"
    "  21  col 17  ADC Threshold : (shown only)\n"
    "  22  col 14  Digital IO : (shown only)\n"
    "  23  col 13  Peer Mask : hh\n"
    "  24  col 16  Show Address : 0/1\n"
    "  25  col 21  Flow Control : 0/1\n"
    "  26  col 26  TX Fail Notification : 0/1\n"
    "\n"
    "Peers: the radio hears only the peers whose bit is set in the peer mask (PM): what\n"
    "another sends is lost, as on the air (standard error says so once for each punch).\n"
    "With show address 1 the adapter puts the sending peer's four address bytes in front\n"
    "of the data it passes on; what peers send during command mode is passed on after EX.\n"
    "\n"
    "Standard error: one line per command and its answer. Standard output, at the end:\n"
    "  mode=data|command, commands=N (command lines answered), errors=N\n"
    "Exit codes: 0 ended (SIGTERM/SIGINT), 1 port failure or lost port, 2 wrong use or a\n"
    "state file that does not load (the message names the line and the value).\n";

// Writes one line to standard error and flushes at once, so each log line shows up as it happens
// wherever standard error is sent.
void say(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

// Runs the steps in a fixed order. It parses every option, builds the line parameters and the
// starting adapter state, then builds the simulator and its machines and connects their signals.
// It opens the port, schedules the machine requests and runs the event loop. At the end it closes
// the link, saves the state a last time and prints the summary. Every check that can end in exit
// code 2 runs before the port is opened.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The line settings stay texts until ParametersFromPortSetting reads them. These defaults are
    // the ones the help text lists: 4800, None, 7 data bits, 1 stop bit, no flow control.
    QString port, baud = QStringLiteral("4800"), parity = QStringLiteral("None"), data = QStringLiteral("7"),
                  stop = QStringLiteral("1"), flow = QStringLiteral("None"), statePath, linkTokenShown;
    AdapterSimulator::Config cfg;
    QList<SimulatedMachines::Peer> peers;
    QList<SimulatedMachines::Request> requests;
    bool afterShow = false;
    QString error;
    // Used where a helper has already written its message into error: it prefixes the program name
    // and yields exit code 2.
    auto fail = [](const QString &message) {
        say(QStringLiteral("adapter-sim: ") + message);
        return 2;
    };
    // Options that take a text, and the texts they set.
    const QList<std::pair<QLatin1String, QString *>> texts{
        {QLatin1String("--port"), &port},      {QLatin1String("--baud"), &baud},
        {QLatin1String("--parity"), &parity},  {QLatin1String("--data"), &data},
        {QLatin1String("--stop"), &stop},      {QLatin1String("--flow"), &flow},
        {QLatin1String("--state"), &statePath}, {QLatin1String("--show-link-token"), &linkTokenShown}};
    // Options are read left to right. A repeated text option overwrites the earlier value, while
    // --peer and --request add one more entry each time they appear.
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        // Takes the next argument as this option's value and advances i so the loop skips it. When
        // the option is the last argument, it exits with code 2 on the spot instead of returning,
        // so callers never get a value for a missing argument.
        auto value = [&]() -> QString {
            if (i + 1 >= args.size()) {
                say(QStringLiteral("adapter-sim: %1 needs a value").arg(a));
                std::exit(2);
            }
            return args.at(++i);
        };
        // A linear search of the table of text options. A match stores the value through the
        // table's pointer, so a new text option needs only a table entry.
        const auto text =
            std::find_if(texts.begin(), texts.end(), [&](const auto &t) { return t.first == a; });
        if (text != texts.end()) {
            *text->second = value();
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(HelpText, stdout);
            return 0;
        } else if (a == QLatin1String("--version")) {
            std::printf("%s\n", qPrintable(Platform::versionLine()));
            return 0;
        } else if (a == QLatin1String("--peer")) {
            // Only the form of the peer is checked here. Its address and its machine are checked
            // after all options have been read.
            const auto p = SimulatedMachines::parsePeer(value(), &error);
            if (!p) return fail(error);
            peers.append(*p);
        } else if (a == QLatin1String("--request")) {
            const auto r = SimulatedMachines::parseRequest(value(), &error);
            if (!r) return fail(error);
            requests.append(*r);
        } else if (a == QLatin1String("--after-show")) {
            afterShow = true;
        } else if (a == QLatin1String("--silent")) {
            cfg.silent = true;
        } else if (a == QLatin1String("--stuck-in-command-mode")) {
            cfg.startInCommandMode = true;
        } else if (a == QLatin1String("--answer-delay") || a == QLatin1String("--packet-gap")) {
            // The conditional yields an lvalue, so the parsed value is assigned to whichever
            // Config field the option names.
            const QString v = value();
            bool ok = false;
            const int ms = v.toInt(&ok);
            if (!ok || ms < 0) {
                say(QStringLiteral("adapter-sim: %1 needs milliseconds, not \"%2\"").arg(a, v));
                return 2;
            }
            (a == QLatin1String("--answer-delay") ? cfg.answerDelay : cfg.packetGap) = std::chrono::milliseconds(ms);
        } else {
            say(QStringLiteral("adapter-sim: unknown option %1 (see --help)").arg(a));
            return 2;
        }
    }
    // The hook is installed only when --show-link-token was given, because the string stays null
    // otherwise. Without the option, SHOW's fourth line is left as the simulator builds it.
    if (!linkTokenShown.isNull()) {
        // The lambda holds its own copy of the text. The size check leaves shorter answers
        // untouched. left(22) keeps the label up to the value's column and appends the given text
        // there.
        cfg.editShow = [linkTokenShown](QStringList &lines) {
            // Line 4 of the answer: the link token, its value from column 23.
            if (lines.size() > 3) lines[3] = lines.at(3).left(22) + linkTokenShown;
        };
    }
    // --port is checked after the loop, so options may come in any order, and --help or --version
    // still work without it.
    if (port.isEmpty()) {
        say(QStringLiteral("adapter-sim: --port is required (see --help)"));
        return 2;
    }
    // 230400 is one of the adapter's own speeds but not in the port settings' table.
    const bool fastest = baud == QLatin1String("230400");
    std::optional<SerialParameters> params =
        ParametersFromPortSetting({QStringLiteral("adapter-sim"), port,
                                   fastest ? QStringLiteral("115200") : baud, parity, data, stop, flow},
                                  &error);
    // A setting text the table refuses ends the run with exit code 2, before any state file is
    // read.
    if (!params) {
        say(QStringLiteral("adapter-sim: ") + error);
        return 2;
    }
    if (fastest) params->baudRate = 230400;

    // Without --state, the default-constructed AdapterState is the start, and changes live only in
    // memory.
    AdapterState initial;
    if (!statePath.isEmpty()) {
        const std::optional<AdapterState> loaded = AdapterState::loadOrCreate(statePath, &error);
        // A state file that does not load stops the run with exit code 2, and the message comes
        // from the loader.
        if (!loaded) {
            say(QStringLiteral("adapter-sim: ") + error);
            return 2;
        }
        initial = *loaded;
    }
    // Each --peer address is written into the starting state, so it overrides any address the
    // state file holds for that peer. Index i selects the field i places after Peer0, and an
    // address setValue refuses ends the run with exit code 2.
    for (const SimulatedMachines::Peer &p : peers) {
        if (!initial.setValue(AdapterState::Field(AdapterState::Peer0 + p.index), p.address)) {
            say(QStringLiteral("adapter-sim: \"%1\" is not a peer address").arg(p.address));
            return 2;
        }
    }

    AdapterSimulator sim(initial, cfg);
    // The machines are built around the simulator and added before the requests are checked,
    // because hasMachine consults them.
    SimulatedMachines machines(sim);
    for (const SimulatedMachines::Peer &p : peers) {
        if (!machines.addMachine(p.index, p.folder, &error)) {
            say(QStringLiteral("adapter-sim: ") + error);
            return 2;
        }
    }
    // Every request must name a peer that --peer gave a machine. A mistake is caught here, before
    // the port opens.
    for (const SimulatedMachines::Request &r : requests) {
        if (!machines.hasMachine(r.peer)) {
            say(QStringLiteral("adapter-sim: a request of peer %1, which has no machine (--peer)")
                    .arg(r.peer));
            return 2;
        }
    }
    // sim and machines are both locals of main and are destroyed together when it returns.
    sim.setPeers(&machines);
    machines.setOnStored([](int peer, const QString &path) {
        say(QStringLiteral("adapter-sim: machine %1 stored %2").arg(peer).arg(path));
    });
    // The peer mask is read when the refusal happens, so the message shows the mask in force at
    // that moment, not the one at start.
    machines.setOnNotHeard([&sim](int peer) {
        say(QStringLiteral("adapter-sim: machine %1 is not heard: its bit is off in the peer mask %2")
                .arg(peer)
                .arg(sim.state().value(AdapterState::PeerMask)));
    });
    // Fires every 20 ms and pumps the machines. It stops itself when pump returns false, and each
    // request that fires starts it again.
    QTimer radio; // one packet of every machine's punch at a time
    radio.setInterval(20);
    QObject::connect(&radio, &QTimer::timeout, &app, [&] {
        if (!machines.pump()) radio.stop();
    });
    SerialLink link;
    // The simulator gets the link's waker, and the link gets the simulator as its source, before
    // the port is opened.
    sim.setWaker(link.waker());
    link.setSource(&sim);
    int exitCode = 0, commands = 0, errors = 0;
    // Holds the last state written. save writes only when the current state differs from it, and a
    // failed write leaves it unchanged so the next change tries again.
    AdapterState saved = initial;
    // Runs on every settingsChanged and once more after the loop ends; without --state it does
    // nothing.
    auto save = [&] {
        const AdapterState now = sim.state();
        if (statePath.isEmpty() || now == saved) return;
        QString err;
        if (now.save(statePath, &err))
            saved = now;
        else
            say(QStringLiteral("adapter-sim: cannot save the state: ") + err);
    };
    QObject::connect(&sim, &AdapterSimulator::settingsChanged, &app, save);
    // Logs each answered command. "+++" is only logged and not counted. Every other line adds to
    // commands, and an answer beginning with "ERROR" also adds to errors. An empty answer is
    // logged as "answered".
    QObject::connect(&sim, &AdapterSimulator::commandAnswered, &app,
                     [&](const QString &line, const QString &answer) {
                         if (line == QLatin1String("+++")) {
                             say(QStringLiteral("adapter-sim: +++ (command mode)"));
                             return;
                         }
                         ++commands;
                         if (answer.startsWith(QLatin1String("ERROR"))) ++errors;
                         say(QStringLiteral("adapter-sim: \"%1\" %2")
                                 .arg(line, answer.isEmpty() ? QStringLiteral("answered") : answer));
                     });
    // A lost port ends the loop with exit code 1. The final save and the summary still run
    // afterwards.
    QObject::connect(&link, &SerialLink::lost, &app, [&](const QString &message) {
        say(QStringLiteral("adapter-sim: the port was lost: %1").arg(message));
        exitCode = 1;
        app.quit();
    });
    // A termination request only quits the loop. exitCode keeps its value, so a normal end gives 0
    // and still saves and prints the summary.
    Platform::onTerminationRequest([&] { app.quit(); });
    // A port that does not open ends the run with exit code 1, with no final save and no summary.
    if (!link.open(*params, &error)) {
        say(QStringLiteral("adapter-sim: ") + error);
        return 1;
    }
    say(QStringLiteral("adapter-sim: on %1 at %2 baud, %3%4")
            .arg(port, baud,
                 cfg.startInCommandMode ? QStringLiteral("command mode") : QStringLiteral("data mode"),
                 cfg.silent ? QStringLiteral(", silent") : QString()));
    // Schedules each request on its own single-shot timer, delayed by r.after from the moment this
    // runs. r is copied into the lambda because the timer fires long after the loop is over. Each
    // firing punches and starts the radio timer; start also restarts a timer that is already
    // running.
    auto startRequests = [&] {
        for (const SimulatedMachines::Request &r : requests) {
            QTimer::singleShot(r.after, &app, [&, r] {
                machines.punch(r);
                say(QStringLiteral("adapter-sim: machine %1 punches a %2 request for %3")
                        .arg(r.peer)
                        .arg(r.save ? QStringLiteral("save") : QStringLiteral("read"),
                             r.programs.join(QLatin1Char(' '))));
                radio.start();
            });
        }
    };
    // With --after-show, the requests start at the first EX that follows a SHOW; an EX before any
    // SHOW is ignored. For example, SHOW, PM 03, EX starts them at the EX, and their delays count
    // from there. The connection handle and the flag live in shared pointers so the lambda can
    // disconnect itself and keep the flag between calls.
    if (afterShow) {
        // Once the sequence that learns the machines is over: the adapter
        // listens to the peers it enables by then.
        auto started = std::make_shared<QMetaObject::Connection>();
        auto shown = std::make_shared<bool>(false);
        *started = QObject::connect(&sim, &AdapterSimulator::commandAnswered, &app,
                                    [&, started, shown](const QString &line) {
                                        if (line == QLatin1String("SHOW")) *shown = true;
                                        if (!*shown || line != QLatin1String("EX")) return;
                                        QObject::disconnect(*started);
                                        startRequests();
                                    });
    } else {
        startRequests();
    }
    // Runs until a lost port or a termination request calls quit.
    QCoreApplication::exec();
    link.close();
    // Events still queued when the loop ended are delivered here, after the link is closed, so the
    // final save and the counts include them.
    QCoreApplication::sendPostedEvents();
    save();
    // The summary on standard output: the mode the simulator ended in, the command lines answered
    // and how many of them were errors.
    std::printf("mode=%s\ncommands=%d\nerrors=%d\n", sim.inCommandMode() ? "command" : "data", commands,
                errors);
    return exitCode;
}
