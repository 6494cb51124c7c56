#pragma once

#include <chrono>

// The rules of the send window, without widgets or I/O: when a file may start,
// when the line is held, what the start button shows. The send engine runs it
// on the thread that writes, between two characters.
//
// Flow modes: 0 none, 1 RTS/CTS, 2 Xon/Xoff, 3 RTS/CTS+Xon/Xoff.
// - Start press: in mode 1 starts at once while CTS is on (else on CTS coming
//   on, 500 ms later); in modes 0, 2, 3 at once unless standby is on (modes 2
//   and 3: then the machine's DC1 starts it).
// - DC1 (modes 2, 3): before a file's first character, 500 ms and one LF, then
//   the file starts (also before any press). During a file: resumes at once.
// - DC3 (modes 2, 3): holds the line before the next character.
// - CTS (modes 1, 3): off holds the line before the next character; on
//   resumes a file under way at once; in mode 1 (after the start press) CTS
//   coming on before a file's first character starts it 500 ms later.
// - Between files the engine waits for the machine again (pause caption); two
//   presses (pause, continue) start the next file at once.
// - An operator pause holds everything until continue; it never overrides a
//   DC3 or a CTS drop in the middle of a file.
class SendControl
{
public:
    using Clock = std::chrono::steady_clock;
    enum class Caption
    {
        Start,
        Pause,
        Continue
    };
    enum class Action
    {
        Hold,
        WriteLf,
        Send
    };

    static constexpr Clock::duration LeadTime = std::chrono::milliseconds(500);

    void setFlow(int flow) { Flow = flow; }
    int flow() const { return Flow; }
    void setStandby(bool standby) { Standby = standby; }
    // With no handshake (mode 0) go on to the next file at once (the
    // command-line tool); the window pauses between files in every mode.
    void setContinueWithoutHandshake(bool on) { ContinueWithoutHandshake = on; }

    void press(Clock::time_point now);
    void received(char c, Clock::time_point now);
    void cts(bool on, Clock::time_point now);
    // The first byte (DC2) of the current file has been written.
    void fileBegun() { FileStarted = true; }
    // The current file's DC4 has been written; `more` when another file follows.
    void fileEnded(bool more);

    // What the engine may do now; Send means the file's next byte (DC2 first).
    Action next(Clock::time_point now);
    // When next() may change without an event (the end of a 500 ms lead).
    Clock::time_point wakeAt() const { return LeadPending ? LeadUntil : Clock::time_point::max(); }

    Caption caption() const { return Button; }
    bool xonLamp() const { return XonLamp; }
    bool holding() const; // the machine holds the line (DC3 or CTS off)
    // What holds it: "XOFF", "CTS off" (both when both), empty when nothing.
    const char *holdReason() const;
    bool fileStarted() const { return FileStarted; }
    // Counts every change of caption or lamp, so the engine can tell the window.
    unsigned changes() const { return Changes; }

private:
    bool obeysXon() const { return Flow == 2 || Flow == 3; }
    bool obeysCts() const { return Flow == 1 || Flow == 3; }
    bool gateOpen() const;
    void setCaption(Caption c);
    void setXonLamp(bool on);
    void lead(Clock::time_point now, bool lf);

    int Flow = 0;
    bool Standby = true;
    bool ContinueWithoutHandshake = false;
    Caption Button = Caption::Start;
    bool XonLamp = true;
    bool Xoff = false;
    bool CtsOn = true;
    bool FileStarted = false;
    bool Go = false;
    bool LeadPending = false;
    bool LeadLf = false;
    Clock::time_point LeadUntil{};
    unsigned Changes = 0;
};
