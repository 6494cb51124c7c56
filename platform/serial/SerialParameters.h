#pragma once

#include <QSerialPort>
#include <QString>

// The line parameters of one serial port: what the serial layer opens a port
// with. Port settings (texts of the operator's tables) turn into this in the
// settings layer.
struct SerialParameters
{
    QString portName;
    qint32 baudRate = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    int flowCode = 0;

    // Hardware handshake (RTS/CTS) in the port: codes 1 and 3.
    bool hardwareHandshake() const { return flowCode == 1 || flowCode == 3; }
    // The program obeys DC1/DC3 itself: codes 2 and 3.
    bool softwareHandshake() const { return flowCode == 2 || flowCode == 3; }
    // Bits on the line per character: start, data, parity, stop.
    double bitsPerCharacter() const;
    // Why this system's serial ports cannot be set to these parameters;
    // empty when they can (1.5 stop bits need 5 data bits outside Windows).
    QString unsupportedReason() const;
    // Characters per second the line carries at most.
    double charactersPerSecond() const { return baudRate / bitsPerCharacter(); }
};
