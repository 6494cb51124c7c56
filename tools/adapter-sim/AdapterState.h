#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// What a simulated wireless RS232 adapter remembers: the eighteen values that
// its set commands change, in the order in which a setup tool writes them, and
// the values that it only shows in its answer to SHOW.
//
// Every value is held as the text that its set command takes (and that SHOW
// prints), checked when it is set: a value is either valid or not taken.
class AdapterState
{
public:
    enum Field
    {
        Id,
        LinkToken,
        Peer0,
        Peer7 = Peer0 + 7,
        PeerMask,
        Channel,
        Power,
        TxFailure,
        ShowAddress,
        BaudCode,
        FrameCode,
        FlowControl,
        // Shown only: no command sets them; the state file does.
        Firmware,
        JoinToken,
        PeerIndex,
        ReportPeriod,
        BatteryReportPeriod,
        AdcControl,
        AdcThreshold,
        DigitalIo,
        FieldCount
    };
    static constexpr int SettableCount = FlowControl + 1;

    AdapterState(); // the defaults

    QString value(Field field) const { return Values.at(field); }
    // False (and nothing changed) when the text is not a valid value of the field.
    bool setValue(Field field, const QString &text);

    // The command that sets a field, up to and including the blank before the
    // value ("ID ", "PT 3 ", "COMBL "); empty for the shown-only fields.
    static QString commandPrefix(Field field);
    // The field's key in the state file ("id", "peer_3", "firmware").
    static QString key(Field field);

    // The answer to SHOW: 26 lines, each a label and its value at a fixed column.
    QStringList showLines() const;

    // The bits of the peer mask (bit i: peer i enabled).
    int peerMaskBits() const;
    bool showsAddress() const { return Values.at(ShowAddress) == QLatin1String("1"); }
    // Peer i's address as the four bytes the adapter puts in front of its data.
    QByteArray peerAddressBytes(int peer) const;

    // The state file: "key=value" lines, '#' comments. Keys left out keep their
    // defaults; an unknown key or an invalid value is refused with a message
    // that names the line and the value.
    QByteArray toFileText() const;
    static std::optional<AdapterState> fromFileText(const QByteArray &text, QString *error = nullptr);
    // Reads `path`; a missing file gives the defaults and is created.
    static std::optional<AdapterState> loadOrCreate(const QString &path, QString *error = nullptr);
    // Written through a temporary file and a rename.
    bool save(const QString &path, QString *error = nullptr) const;

    bool operator==(const AdapterState &other) const { return Values == other.Values; }

private:
    std::array<QString, FieldCount> Values;
};
