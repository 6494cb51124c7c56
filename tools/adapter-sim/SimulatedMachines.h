#pragma once

#include "AdapterSimulator.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

// Machines behind the simulated adapter's radio, peer 0 to 7, each with a
// folder of its own. A machine stores every program that the PC sends while
// the peer mask selects it (named after its program number, "-1", "-2" ...
// added when the name is taken), and punches requests through the adapter:
// a read request that asks for programs, or a save request that hands in a
// program of its folder. A punch goes over the radio in packets, each with the
// peer's address in front (while show-address is on); the packets of machines
// that punch at the same time interleave. A machine obeys the PC's XON/XOFF:
// after a DC3 it punches nothing until a DC1. The radio hands the adapter a
// packet only while the adapter's line has room for it (no more than one
// packet waits), and only from a machine whose bit the peer mask enables: the
// packets of another go unheard.
class SimulatedMachines : public AdapterPeers
{
public:
    static constexpr int PacketSize = 32;

    // One request from the command line: "PEER:read:NAME[+NAME...]@DELAY" or
    // "PEER:save:NAME@DELAY", DELAY as "3s" or "500ms" (default 0).
    struct Request
    {
        int peer = 0;
        bool save = false;
        QStringList programs;
        std::chrono::milliseconds after{0};
    };
    static std::optional<Request> parseRequest(const QString &text, QString *error);
    // "--peer" value: "INDEX=a.b.c.d:FOLDER".
    struct Peer
    {
        int index = 0;
        QString address;
        QString folder;
    };
    static std::optional<Peer> parsePeer(const QString &text, QString *error);

    explicit SimulatedMachines(AdapterSimulator &adapter) : Adapter(adapter) {}

    // A machine at peer `index` that keeps its programs in `folder` (created when missing).
    bool addMachine(int index, const QString &folder, QString *error = nullptr);
    bool hasMachine(int index) const;

    // Queues the punch of a request (main thread); pump() sends it.
    bool punch(const Request &request, QString *error = nullptr);
    // Hands one packet of every machine's queued punch to the adapter; true
    // while anything is left to send.
    bool pump();

    // Called (on the link's I/O thread) with the peer and the path of every program stored.
    void setOnStored(std::function<void(int, const QString &)> onStored) { OnStored = std::move(onStored); }
    // Called (by pump()) with the peer whose punch the adapter did not hear
    // (its bit off in the peer mask), once for each punch.
    void setOnNotHeard(std::function<void(int)> onNotHeard) { OnNotHeard = std::move(onNotHeard); }

    // AdapterPeers (the link's I/O thread).
    void transmit(const QByteArray &bytes, int peerMask) override;

private:
    struct Machine
    {
        QString folder; // empty: no machine at this peer
        bool receiving = false;
        QByteArray program;
        QByteArray toSend;
        bool held = false; // the PC sent DC3 and no DC1 since
        bool unheard = false; // a packet of the punch under way was not heard (told)
    };
    void store(int index, Machine &m);

    AdapterSimulator &Adapter;
    std::function<void(int, const QString &)> OnStored;
    std::function<void(int)> OnNotHeard;
    mutable std::mutex Mutex;
    std::array<Machine, 8> Machines;
    int Next = 0; // the machine whose packet goes first at the next pump
};
