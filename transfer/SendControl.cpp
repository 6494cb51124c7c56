/*
 * Implements the flow-control rules described with the class as a small state machine. press,
 * received, cts and fileEnded change flags and the caption; next reads them to tell the engine
 * whether to hold, write the lead's LF, or send. A start either sets Go at once or arms a 500 ms
 * lead that next completes.
 */
#include "SendControl.h"

#include "NcFraming.h"

void SendControl::setCaption(Caption c)
{
    // Changes grows only on a real change, so the engine does not tell the window about a repeated
    // state.
    if (Button == c) return;
    Button = c;
    ++Changes;
}

void SendControl::setXonLamp(bool on)
{
    if (XonLamp == on) return;
    XonLamp = on;
    ++Changes;
}

bool SendControl::holding() const
{
    return (obeysXon() && Xoff) || (obeysCts() && !CtsOn);
}

const char *SendControl::holdReason() const
{
    const bool xoff = obeysXon() && Xoff, cts = obeysCts() && !CtsOn;
    if (xoff && cts) return "XOFF, CTS off";
    if (xoff) return "XOFF";
    if (cts) return "CTS off";
    return "";
}

bool SendControl::gateOpen() const
{
    return Button != Caption::Continue && !holding();
}

void SendControl::lead(Clock::time_point now, bool lf)
{
    if (LeadPending) return; // one lead (and one LF) per file start
    LeadPending = true;
    LeadLf = lf;
    LeadUntil = now + LeadTime;
}

void SendControl::press(Clock::time_point)
{
    switch (Button) {
    case Caption::Start:
        setXonLamp(false);
        setCaption(Caption::Pause);
        if (FileStarted || Go) break;
        // In mode 1 with CTS off nothing starts here; CTS rising in cts() arms the lead. In modes
        // 2 and 3 with standby on, the machine's DC1 starts it instead.
        if (Flow == 1) {
            if (CtsOn) Go = true;
        } else if (Flow == 0 || !Standby) {
            Go = true;
        }
        break;
    case Caption::Pause:
        setCaption(Caption::Continue);
        break;
    case Caption::Continue:
        setCaption(Caption::Pause);
        // Continue before a file's first character starts it at once.
        if (!FileStarted) {
            Go = true;
            // Drops a pending lead so its LF is not written after the operator's start.
            LeadPending = false;
        }
        break;
    }
}

void SendControl::received(char c, Clock::time_point now)
{
    if (!obeysXon()) return;
    if (c == Nc::DC1) {
        Xoff = false;
        setXonLamp(true);
        if (!FileStarted && !Go) {
            // The machine asks for the next program: it may start it before
            // any press, and the button then shows the running state.
            if (Button == Caption::Start) setCaption(Caption::Pause);
            lead(now, true);
        }
    } else if (c == Nc::DC3) {
        Xoff = true;
        setXonLamp(false);
        // A DC3 before the file's first byte cancels the lead; the next DC1 arms a fresh one.
        if (!FileStarted) LeadPending = false;
    }
}

void SendControl::cts(bool on, Clock::time_point now)
{
    const bool rising = on && !CtsOn;
    // CtsOn is recorded before the mode check so holding() sees it in mode 3 too; only mode 1
    // starts files on CTS, and only after the start press.
    CtsOn = on;
    if (Flow != 1 || Button == Caption::Start) return;
    if (!on) {
        if (!FileStarted) LeadPending = false;
    } else if (rising && !FileStarted && !Go) {
        lead(now, false);
    }
}

void SendControl::fileEnded(bool more)
{
    FileStarted = false;
    Go = false;
    LeadPending = false;
    if (!more) return;
    if (Flow == 0 && ContinueWithoutHandshake) {
        Go = true;
        return;
    }
    setCaption(Caption::Pause);
}

SendControl::Action SendControl::next(Clock::time_point now)
{
    if (!gateOpen()) return Action::Hold;
    if (FileStarted || Go) return Action::Send;
    // A lead takes two calls: at LeadUntil the first returns WriteLf, the next sets Go and returns
    // Send. Example: DC1 at t gives WriteLf at t plus 500 ms, then Send.
    if (LeadPending && now >= LeadUntil) {
        if (LeadLf) {
            LeadLf = false;
            return Action::WriteLf;
        }
        LeadPending = false;
        Go = true;
        return Action::Send;
    }
    return Action::Hold;
}
