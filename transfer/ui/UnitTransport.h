#pragma once

#include "FileStamp.h"
#include "NcFraming.h"
#include "RestartChooser.h"
#include "TransferProgress.h"
#include "TransferSetting.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <memory>

class ComLed;
class QCheckBox;
class QLabel;
class QListWidget;
class QMessageBox;
class QProgressBar;
class QTimer;
class QToolButton;
class SerialLink;
class TransportThread;

// The send window: sends one program, or the send queue, to a machine over one
// port setting, with the start/pause/continue button, standby, the CTS and XON
// lamps, the files, the text sent and the progress. It owns its port and its
// send engine; the engine obeys the machine's handshake on its own I/O thread
// and tells the window through queued signals. The window closes itself when
// the last file has gone out, and deletes itself when closed. Below the bar
// it shows the characters sent of the file's total and the time left, and a
// warning while the line takes no data although nothing holds it. While the
// machine holds a file under way it says since when and for how long, and
// after a long hold that the machine may be off or its cable out. Closing it
// by hand (Exit or the close box) while a file is under way asks first, with
// the figure kept current while the question is open.
class TTransport : public QWidget
{
    Q_OBJECT
public:
    explicit TTransport(QWidget *parent = nullptr);
    ~TTransport() override;

    // [TransferFile] lines: 0 title, 1 parameter label, 2 port-open failure,
    // 3 start, 4 continue, 5 pause, 6 files heading, 7 text heading,
    // 8 standby, 9 leave, 10 characters sent, 11 time left, 12 stalled line,
    // 13 file under way (%1 file, %2 sent, %3 total), 14 close question,
    // 15 yes, 16 no, 17 message caption, 18 "Flow", 19 unreadable file,
    // 20 characters sent of it, 21 port lost, 22 characters sent of the file,
    // 23 all handed to the port, 24 empty files: send them anyway?,
    // 25 to 27 held by XOFF, CTS off, both (%1 since, %2 for how long),
    // 28 a long hold, 29 the file changed since it was shown (%1 the file);
    // from 30 the restart chooser's (TRestartChooser::TextsBase).
    void setLanguage(const QStringList &lines);
    // The PortSetting text; a value outside the tables is refused when shown.
    void setPortSetting(const QString &text);
    // One file; `shown` is the file as the operator saw it, and a file that
    // is no longer that one when the transfer starts is not sent.
    void setFile(const QString &path, const FileStamp &shown = FileStamp());
    void setFileList(const QStringList &paths);

    int flowControl() const { return FlowControl; }
    bool isPortOpen() const;
    TransportThread *engine() const { return Thread1.get(); }
    // The window's port (tests give it a fake device before the port setting).
    SerialLink *link() const { return ComPort1.get(); }
    // A file has begun and its text has not all gone out yet.
    bool fileUnderWay() const { return FileUnderWay; }
    QString currentFile() const { return CurrentFile; }
    const TransferProgress &fileProgress() const { return Progress; }
    // "Restart at block…": one file, before it has begun. The port is closed
    // while the operator chooses (a machine that asks meanwhile gets nothing)
    // and opened again afterwards: for the restart chosen, or, cancelled, for
    // the whole file as before.
    void chooseRestart();
    // Before the window shows: the chooser comes first, the port opens only
    // for a restart chosen, and cancelling it closes the window.
    void setRestartFirst(bool first) { RestartFirst = first; }
    TRestartChooser *restartChooser() const { return Chooser; }
    // The restart chosen: where, its header and its block (empty: none).
    QStringList restartLog() const { return RestartLog; }
    // How long the machine holds a file under way before the window says
    // since when, and before it warns (tests shorten them).
    void setHoldTimes(std::chrono::milliseconds shownAfter, std::chrono::milliseconds warnAfter);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormShow();
    void openPort();
    void newEngine();
    void restartChosen(int result);
    void updateRestartButton();
    void portOpened(bool ok, const QString &error);
    void ToolButton1Click();
    void ToolButton2Click();
    void applyMode();
    void setCaptionState(int caption, bool xonLamp);
    void onFileStarted(int index, qint64 size);
    void onProgress(int index, qint64 position, qint64 size, const QByteArray &text);
    void onFileFailed(int index, const QString &path, qint64 sent, const QString &error);
    void onFileChanged(int index, const QString &path);
    void onLineLost(int index, const QString &path, qint64 sent, const QString &error);
    void onFinished();
    void onLineStalled(bool stalled);
    void onLineHeld(bool held, const QString &by);
    void showHold();
    void showLampWarnings(bool longHold);
    QString closeQuestionText() const;
    void followInCloseQuestion();
    void showProgress();
    void askAboutEmptyFiles();
    void askToClose();
    // A Yes/No question of this window (No is the default), window-modal, deleted when closed.
    QMessageBox *question(const QString &name, const QString &text);
    void stopAndClosePort();
    QString text(int line) const;

    TransferSetting Setting;
    QStringList Files;
    QVector<FileStamp> Stamps;
    bool RestartFirst = false;
    bool Started = false; // a file has begun
    QPointer<TRestartChooser> Chooser;
    QStringList RestartLog;
    QStringList language;
    int FlowControl = 0;
    bool Shown = false;
    bool Ending = false;
    int ProgressScale = 1;
    TransferProgress Progress;
    SendFramer SentFraming; // tells when the file's text has ended
    QString CurrentFile;
    bool FileUnderWay = false;
    bool CloseConfirmed = false;
    QPointer<QMessageBox> CloseQuestion;
    bool LineStalled = false;
    MachineHold Hold;

    std::unique_ptr<TransportThread> Thread1;
    std::unique_ptr<SerialLink> ComPort1;

    QToolButton *ToolButton1;
    QToolButton *ToolButton2;
    QToolButton *RestartButton;
    QLabel *RestartText;
    QLabel *StaticText1;
    QListWidget *ListBox2;
    QLabel *StaticText2;
    QListWidget *ListBox1;
    QProgressBar *ProgressBar1;
    QCheckBox *CheckBox1;
    QLabel *StaticText3;
    QLabel *Label1;
    ComLed *ComLed1;
    QLabel *Label2;
    ComLed *ComLed2;
    QLabel *ProgressText;
    QLabel *StalledText;
    QTimer *ProgressTimer; // the time left follows also when nothing moves
    QLabel *HoldText;
    QLabel *LongHoldText;
    QTimer *HoldTimer; // the hold's duration, second by second
};
