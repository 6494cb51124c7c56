#pragma once

#include "ReceiveCapture.h"
#include "TransferSetting.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QMessageBox;
class QTimer;
class QToolButton;
class SerialLink;

// The receive window: captures a program that a machine punches out (ISO or
// EIA code), shows it while it arrives, saves it to the chosen file and hands
// the file's row to the main window's file list when it lies in the folder and
// under the mask shown there; then it closes itself. It never writes to the
// port. The program streams to a file beside the target as it arrives (created
// before the port opens, so a folder that cannot be written is told at once);
// the window keeps only the lines it shows.
//
// Nothing the machine punched is lost while the window is open. A save that
// fails is told in words (what failed, the program's name, why); the program
// stays in the window and can be saved elsewhere with Save as, from the file
// it streamed to, which the capture holds open (so it is still there when its
// folder went away). A program the machine punches meanwhile is captured too,
// beside the first, and saved under a free name beside the target (R300-2.nc);
// the window lists its programs and what became of each. Leaving the window
// while a program waits to be saved asks first (Save as, keep and close, or
// cancel); kept programs go beside their target, or into the keep folder
// when their folder is gone, and the operator is told where. A program that
// does not end (the port lost, the window left) is kept beside the target as
// "<target>.partial" and the operator told how many characters and where.
// Once closed it takes nothing more. Deletes itself when closed.
class TReceiveTransport : public QWidget
{
    Q_OBJECT
public:
    explicit TReceiveTransport(QWidget *parent = nullptr);
    ~TReceiveTransport() override;

    // [ReceiveFile] lines: 0 title, 1 parameter label, 2 port-open failure,
    // 3 target label, 4 count label, 5 capture heading, 6 leave, 7 (no longer
    // used), 8 save as, 9 caption of its messages, 10 "Flow", 11 the port was
    // lost, 12 the file cannot be written there, 13 what was kept of a program
    // that did not end, 14 nothing was kept, 15 the disk takes nothing more
    // for now, 16 a save failed, 17 name and reason, 18-23 the reasons, 24 it
    // stays in the window, 25 heading of the program list, 26-28 a program
    // not saved / being received / saved, 29-32 the question before leaving
    // and its buttons, 33 where a program was kept, 34 keeping failed, 35 the
    // window stays open, 36 how much of a program the disk holds (full), 37
    // and 38 what was lost when leaving anyway, 39 a stream a crash left.
    void setLanguage(const QStringList &lines);
    void setPortSetting(const QString &text);
    void setFileName(const QString &path);
    // Told the path of each program once it is saved (the main window adds
    // its row to the file list when the list shows that folder).
    void setSavedSink(std::function<void(const QString &savedPath)> sink);

    // Saves the program that waits to be saved (the one selected in the list
    // of programs, else the first) under another name; once none waits, the
    // window closes as after any save. False when none waits or the save failed.
    bool saveCaptureAs(const QString &path);
    bool saveProgramAs(int program, const QString &path);

    // How the captures write to the disk (tests: a disk of their own).
    void setDiskWrite(ReceiveCapture::DiskWrite write) { Programs.setDiskWrite(std::move(write)); }

    // The program under way (or the last one).
    const ReceiveCapture &capture() const { return Programs.currentCapture(); }
    const ReceivedPrograms &programs() const { return Programs; }
    int status() const { return capture().status(); }
    bool isPortOpen() const;
    QString fileName() const { return FileName; }
    // The window's port, for tests that watch what it hands the window.
    SerialLink *link() const { return ComPort1.get(); }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormShow();
    void ComPort1RxChar(const QByteArray &bytes);
    void ComPort1Lost(const QString &reason);
    void Timer1Timer();
    void ExitClick();
    void SaveAsClick();
    void showCapture();
    void showPrograms();
    void addFileRow(const QString &path);
    // The box that tells why a program could not be saved (or kept).
    void showSaveFailure(int program, int heading);
    void askBeforeClosing();
    // What arrived of a program that did not end, kept beside the target
    // (`evenPartly`: else what the disk holds of it); the operator's text
    // (empty when no program had begun).
    QString keepUnfinished(bool evenPartly);
    void handleEvents(const QList<ReceivedPrograms::Event> &events);
    QString diskState(int program) const;
    void showDiskState();
    void showLeftovers();
    // A program under way holds characters the disk has not taken, or could
    // not be kept after the port was lost.
    bool unfinishedAtRisk() const;
    // Leaving would lose or leave behind a program: ask first.
    bool needsAsking() const;
    int selectedUnsaved() const;
    QString programName(int program) const;
    QString reasonText(const FileProblem &problem) const;
    QString text(int line) const;
    QString caption() const;

    TransferSetting Setting;
    QStringList language;
    int FlowControl = 0;
    QString FileName;
    std::function<void(const QString &)> SavedSink;
    ReceivedPrograms Programs;
    bool Shown = false;
    bool Left = false;           // nothing more is taken (left, or the port lost)
    bool Ended = false;          // closed: nothing more is saved
    bool CloseConfirmed = false; // the operator chose to keep and close
    int ShownProgram = -1;
    int ShownLines = 0;
    qint64 ShownFirst = 0;
    QString ShownStreamError;

    std::unique_ptr<SerialLink> ComPort1;
    QLabel *StaticText1;
    QLabel *StaticText2;
    QLabel *StaticText3;
    QLabel *StaticText4;
    QListWidget *ListBox1;
    QToolButton *ToolButton1;
    QToolButton *SaveAsButton;
    QLabel *WaitingText;      // heading of the list of programs
    QListWidget *ProgramList; // every program of the window and what became of it
    QLabel *WriteError;       // the disk takes nothing (full); what arrives waits in memory
    QPointer<QMessageBox> Question;
    QTimer *Timer1;
    QTimer *Refresh; // the capture list follows at most about 30 times a second
};
