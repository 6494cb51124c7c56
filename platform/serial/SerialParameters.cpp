#include "SerialParameters.h"

#include "NetworkSerialDevice.h"

double SerialParameters::bitsPerCharacter() const
{
    double bits = 1.0 + static_cast<int>(dataBits);
    if (parity != QSerialPort::NoParity) bits += 1.0;
    switch (stopBits) {
    case QSerialPort::OneAndHalfStop:
        bits += 1.5;
        break;
    case QSerialPort::TwoStop:
        bits += 2.0;
        break;
    default:
        bits += 1.0;
        break;
    }
    return bits;
}

QString SerialParameters::unsupportedReason() const
{
    // A device server's port is set by the server (RFC 2217 knows 1.5 stop
    // bits), or on the server itself.
    if (NetworkPortName::isNetworkName(portName)) return QString();
#if !defined(Q_OS_WIN)
    // termios knows no 1.5 stop bits; a UART set to "2 stop bits" sends 1.5
    // with 5 data bits, and only then.
    if (stopBits == QSerialPort::OneAndHalfStop && dataBits != QSerialPort::Data5)
        return QStringLiteral("%1: 1.5 stop bits are possible only with 5 data bits on this system.")
            .arg(portName);
#endif
    return QString();
}
