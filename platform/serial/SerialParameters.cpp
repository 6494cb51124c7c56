#include "SerialParameters.h"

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
