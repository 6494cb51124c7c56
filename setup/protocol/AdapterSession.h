#pragma once

#include "AdapterJobRunner.h"
#include "AdapterSettings.h"
#include "AdapterShow.h"

#include "SerialLink.h"

#include <QObject>
#include <QString>

// The four sequences of the setup tool, by field 0 of the job: "SHOW"
// ("+++", wait, "SHOW" CR, wait, "EX" CR), "SET" ("+++", wait, each of the
// eighteen values as prefix + value + CR with a wait, "EX" CR), "TEST" (the
// four characters, no terminator, then a moment in which an adapter left in
// command mode echoes them, so that no job queued meanwhile starts before the
// "EXIT" the echo queues) and "EXIT" (CR, wait, "EX" CR). Any other job
// writes nothing.
void PlaySetupSequence(const QStringList &fields, AdapterLine &line);
// How long the probe waits for its echo.
constexpr std::chrono::milliseconds ProbeEchoTime{300};

// The setup tool's texts towards the operator.
namespace AdapterMessage {
inline const QString OpenPortError = QStringLiteral("Open Port Error");
inline const QString ReadCompleted = QStringLiteral("Read Completed.");
inline const QString SetupCompleted = QStringLiteral("setup Completed.");
inline const QString Timeout = QStringLiteral("Timeout.");
} // namespace AdapterMessage

// One adapter on one port, as the setup window and the command line use it:
// open the port (and probe for an adapter left in command mode), read its
// settings, write them, close. Widget-free; every outcome is a signal that
// the owner turns into its message. Lives on the owner's thread, which gets
// the port's received bytes and runs the completion actions.
class AdapterSession : public QObject
{
    Q_OBJECT
public:
    explicit AdapterSession(QObject *parent = nullptr);
    ~AdapterSession() override;

    // Tests give the link a fake port here (setDeviceFactory).
    SerialLink &link() { return Link; }
    AdapterJobRunner &runner() { return Runner; }

    // Opens the port and starts the runner; with `probe` the first job is
    // "TEST". False with the port's reason when it cannot be opened.
    bool open(const SerialParameters &params, QString *error = nullptr, bool probe = true);
    // The same without waiting (a device server's name may take seconds to
    // look up): opened() tells the outcome; close() meanwhile gives it up.
    void openAsync(const SerialParameters &params, bool probe = true);
    bool isOpening() const { return Link.isOpening(); }
    // Stops the runner (a running job is abandoned) and closes the port.
    void close();
    bool isOpen() const { return Link.isOpen(); }

    // READ: empty the capture, queue "SHOW" (watched by the time-out).
    void read();
    // WRITE: empty the capture, queue the "SET" job of `settings` (watched).
    // Refused (false, with the reason) when a value cannot be written.
    bool write(const AdapterSettings &settings, QString *error = nullptr);

Q_SIGNALS:
    // Every "SHOW" that ended: what was decoded, complete or not (an
    // incomplete one is followed by timedOut()).
    void readDecoded(const AdapterReading &reading);
    void readCompleted(const AdapterReading &reading);
    void setupCompleted();
    void timedOut();
    // The port failed while open; it has been closed.
    void lineLost(const QString &message);
    // The outcome of openAsync(): on failure the port's reason.
    void opened(bool ok, const QString &error);

private:
    AdapterJob plan(const QStringList &fields);
    bool Probe = true; // the probe goes first when openAsync() succeeds

    SerialLink Link; // declared before the runner: it outlives the runner's workers
    AdapterJobRunner Runner;
};
