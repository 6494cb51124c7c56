/*
 * Runs up to eight simulated machines on the adapter's radio and parses the command-line forms
 * that set them up. punch() (main thread) queues a machine's punched program bytes; pump() cuts
 * them into `PacketSize` packets, takes one from each machine in turn, and hands them to
 * `AdapterSimulator::fromPeer()`. transmit() (I/O thread) reads what the PC sends: DC3/DC1 hold
 * and release punching, DC2 to DC4 frame a program that store() writes to the machine's folder.
 * `Mutex` guards `Machines` and `Next`; pump() lets go of it before calling the adapter and
 * `OnNotHeard`, while `OnStored` runs with it held, so that callback must not call this object's
 * locking methods.
 */
#include "SimulatedMachines.h"

#include "MachineRequests.h"
#include "TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <utility>

std::optional<SimulatedMachines::Request> SimulatedMachines::parseRequest(const QString &text, QString *error)
{
    // "2:read:O1000+O2000@3s" gives peer 2, two programs and 3000 ms; with no "@..." both captures
    // are empty, the amount parses as 0 and the result is 0 ms.
    static const QRegularExpression form(QStringLiteral("^([0-7]):(read|save):([^@]+)(?:@(\\d+)(s|ms))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a request (PEER:read:NAME[+NAME...][@3s] or "
                                    "PEER:save:NAME[@3s], PEER 0 to 7)")
                         .arg(text);
        return std::nullopt;
    }
    Request r;
    r.peer = m.captured(1).toInt();
    r.save = m.captured(2) == QLatin1String("save");
    // Empty names are dropped ("O1+" gives one), so a lone "+" leaves no program and is refused
    // below.
    r.programs = m.captured(3).split(QLatin1Char('+'), Qt::SkipEmptyParts);
    const qint64 amount = m.captured(4).toLongLong();
    r.after = std::chrono::milliseconds(m.captured(5) == QLatin1String("s") ? amount * 1000 : amount);
    if (r.programs.isEmpty() || (r.save && r.programs.size() != 1)) {
        if (error) *error = QStringLiteral("\"%1\": a read names programs, a save exactly one").arg(text);
        return std::nullopt;
    }
    return r;
}

std::optional<SimulatedMachines::Peer> SimulatedMachines::parsePeer(const QString &text, QString *error)
{
    static const QRegularExpression form(QStringLiteral("^([0-7])=(\\d+\\.\\d+\\.\\d+\\.\\d+):(.+)$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a peer (INDEX=a.b.c.d:FOLDER, INDEX 0 to 7)").arg(text);
        return std::nullopt;
    }
    return Peer{m.captured(1).toInt(), m.captured(2), m.captured(3)};
}

bool SimulatedMachines::addMachine(int index, const QString &folder, QString *error)
{
    // mkpath() also succeeds for a folder that already exists; an index already in use gets the
    // new folder.
    if (index < 0 || index > 7 || folder.isEmpty() || !QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot make the folder \"%1\" of machine %2").arg(folder).arg(index);
        return false;
    }
    std::lock_guard<std::mutex> lock(Mutex);
    // Kept absolute, so later file paths do not depend on the working directory.
    Machines.at(index).folder = QDir(folder).absolutePath();
    return true;
}

bool SimulatedMachines::hasMachine(int index) const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return index >= 0 && index < 8 && !Machines.at(index).folder.isEmpty();
}

bool SimulatedMachines::punch(const Request &request, QString *error)
{
    std::lock_guard<std::mutex> lock(Mutex);
    // at() throws for a peer outside 0 to 7; parseRequest() only gives 0 to 7.
    Machine &m = Machines.at(request.peer);
    if (m.folder.isEmpty()) {
        if (error) *error = QStringLiteral("no machine at peer %1").arg(request.peer);
        return false;
    }
    QByteArray program;
    if (request.save) {
        const QString name = request.programs.constFirst();
        QFile file(QDir(m.folder).filePath(name + QStringLiteral(".nc")));
        // A save sends NAME.nc from the machine's folder; when that cannot be opened, a sample
        // program labelled "NAME-M<peer>" is sent instead.
        if (file.open(QIODevice::ReadOnly))
            program = file.readAll();
        else
            program =
                MachineRequests::sampleProgram(name, QStringLiteral("%1-M%2").arg(name).arg(request.peer));
    } else {
        program = MachineRequests::readRequest(request.programs);
    }
    // The flag is cleared only when no punch is under way, so a request added to a running punch
    // shares its flag and is reported unheard at most once with it.
    if (m.toSend.isEmpty()) m.unheard = false;
    m.toSend += MachineRequests::punched(program);
    return true;
}

bool SimulatedMachines::pump()
{
    std::array<QByteArray, 8> packets;
    bool left = false;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        // One packet of each machine in turn, while the adapter has room.
        int room = Adapter.packetsWaiting() > 1 ? 0 : 2;
        const int first = Next;
        for (int k = 0; k < 8; ++k) {
            const int i = (first + k) % 8;
            Machine &m = Machines.at(i);
            // A held machine sends nothing but keeps its bytes, so `left` stays true and the
            // caller goes on pumping until a DC1 comes.
            if (room > 0 && !m.held && !m.toSend.isEmpty()) {
                packets.at(i) = m.toSend.left(PacketSize);
                m.toSend.remove(0, packets.at(i).size());
                --room;
                // The next round starts after the last machine that sent, so no machine gets ahead
                // of the others.
                Next = (i + 1) % 8;
            }
            left = left || !m.toSend.isEmpty();
        }
    }
    for (int i = 0; i < 8; ++i) {
        // Called outside the lock; false means the peer mask has this peer's bit off, and the
        // packet, already taken from `toSend`, is lost.
        if (packets.at(i).isEmpty() || Adapter.fromPeer(i, packets.at(i))) continue;
        bool tell = false;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            // Only the first unheard packet of a punch is reported.
            tell = !std::exchange(Machines.at(i).unheard, true);
        }
        if (tell && OnNotHeard) OnNotHeard(i);
    }
    return left;
}

void SimulatedMachines::transmit(const QByteArray &bytes, int peerMask)
{
    std::lock_guard<std::mutex> lock(Mutex);
    for (int i = 0; i < 8; ++i) {
        Machine &m = Machines.at(i);
        // Every machine that the mask selects gets the same bytes and keeps its own copy of a
        // program.
        if (m.folder.isEmpty() || !(peerMask & (1 << i))) continue;
        for (char b : bytes) {
            // DC3 and DC1 are tested first, so they act even in the middle of a program and never
            // become part of one.
            if (b == 0x13) { // DC3: stop punching
                m.held = true;
            } else if (b == 0x11) { // DC1: go on
                m.held = false;
            } else if (b == MachineRequests::DC2) {
                // A second DC2 drops the part of a program received so far; a DC4 outside a
                // program and bytes between programs are ignored.
                m.receiving = true;
                m.program.clear();
            } else if (b == MachineRequests::DC4 && m.receiving) {
                m.receiving = false;
                store(i, m);
            } else if (m.receiving) {
                // Each ':' is stored as 'O'.
                m.program += b == ':' ? 'O' : b;
            }
        }
    }
}

void SimulatedMachines::store(int index, Machine &m)
{
    const QString base = MachineRequests::storedName(m.program);
    QString path = QDir(m.folder).filePath(base + QStringLiteral(".nc"));
    // A taken name gets the first free suffix: with "O1000.nc" there, the program goes to
    // "O1000-1.nc", then "O1000-2.nc".
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = QDir(m.folder).filePath(QStringLiteral("%1-%2.nc").arg(base).arg(n));
    // When writing fails, `OnStored` is not called, and the program is still cleared.
    if (TextFile::writeAtomically(path, m.program) && OnStored) OnStored(index, path);
    m.program.clear();
}
