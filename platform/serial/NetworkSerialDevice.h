#pragma once

#include "SerialDevice.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// A serial port on a device server in the network, named
//   tcp://HOST:PORT      raw TCP: the bytes of the line, nothing else (the
//                        line parameters are set on the device server)
//   rfc2217://HOST:PORT  Telnet with COM Port Control: the program sets the
//                        remote port's line parameters and handshake
// HOST is a name, an IPv4 address or an IPv6 address in brackets; PORT 1 to
// 65535.
struct NetworkPortName
{
    enum class Kind
    {
        RawTcp,
        Rfc2217
    };
    Kind kind = Kind::RawTcp;
    QString host;
    quint16 port = 0;

    // True when `name` is meant as a network port (it starts with one of the
    // two schemes, in any case), well formed or not.
    static bool isNetworkName(const QString &name);
    // The parts of a network port name; nothing, with a message that says
    // what is wrong, when it is malformed.
    static std::optional<NetworkPortName> parse(const QString &name, QString *error = nullptr);
};

// Why `name` cannot be used as a port name: empty for a well-formed network
// name and for any other (a device, checked when it is opened).
QString networkPortNameProblem(const QString &name);

// What a host name stands for: its addresses as text ("192.168.1.20",
// "fe80::1"), or why there are none.
struct HostAddresses
{
    QStringList addresses;
    QString error;
};
// Looks a host name up. It may take long (a name server that does not
// answer): the device calls it on a helper thread of its own, waits for it
// no longer than its limit, and not at all once the port is being closed.
using HostLookup = std::function<HostAddresses(const QString &host)>;
// The system's resolver (hosts file, DNS).
HostAddresses systemHostLookup(const QString &host);
// How long an open waits for a host name's addresses.
constexpr std::chrono::milliseconds DefaultHostLookupLimit{5000};

// The device for a network port name (the name is checked when it is opened);
// host names are looked up with `lookup` (empty: the system's resolver).
std::unique_ptr<SerialDevice>
createNetworkSerialDevice(HostLookup lookup = {},
                          std::chrono::milliseconds lookupLimit = DefaultHostLookupLimit);
