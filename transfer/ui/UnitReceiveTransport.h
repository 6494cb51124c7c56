#pragma once

#include "ReceiveCapture.h"
#include "TransferSetting.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QTimer;
class QToolButton;
class SerialLink;

// The receive window: captures one program that a machine punches out (ISO or
// EIA code), shows it while it arrives, saves it to the chosen file and hands
// the file's row to the main window's file list when it lies in the folder and
// under the mask shown there; then it closes itself. It never writes to the
// port. The program streams to a file beside the target as it arrives (created
// before the port opens, so a folder that cannot be written is told at once);
// the window keeps only the lines it shows. A program that does not end (the
// port lost, the window left) is kept beside the target as "<target>.partial"
// and the operator told how many characters and where. A save that fails is
// reported with the system's text; the capture stays as it was and can be
// saved under another name, and a program the machine punches meanwhile is
// not taken (the window says so). Once closed (Leave, the close box) it takes
// and saves nothing more. Deletes itself when closed.
class TReceiveTransport : public QWidget
{
    Q_OBJECT
public:
    explicit TReceiveTransport(QWidget *parent = nullptr);
    ~TReceiveTransport() override;

    // [ReceiveFile] lines: 0 title, 1 parameter label, 2 port-open failure,
    // 3 target label, 4 count label, 5 capture heading, 6 leave, 7 a program
    // waits to be saved, 8 save as, 9 the file cannot be written there, 10
    // the port was lost, 11 what was kept of a program that did not end, 12
    // nothing was kept, 13 the disk takes nothing more for now.
    void setLanguage(const QStringList &lines);
    void setPortSetting(const QString &text);
    void setFileName(const QString &path);
    void setSelectPathExt(const QString &path, const QString &ext);
    // The note of a saved file (notes store or program comment, by the
    // main window's choice).
    void setNoteLookup(std::function<QString(const QString &fullPath)> lookup);
    // Where the saved file's row goes (the main window's addFileData).
    void setFileListSink(std::function<void(const QString &rowCommaText)> sink);

    // Saves the capture under another name (after a save that failed); the
    // window then closes as after any save. False after the window was left.
    bool saveCaptureAs(const QString &path);

    const ReceiveCapture &capture() const { return Capture; }
    int status() const { return Capture.status(); }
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
    void Timer1Timer();
    void saveCapture();
    bool saveTo(const QString &path);
    void SaveAsClick();
    void showCapture();
    // Keeps what arrived of a program that did not end beside the target;
    // the operator's text (empty when no program had begun).
    QString keepUnfinished();
    QString text(int line) const;

    TransferSetting Setting;
    QStringList language;
    int FlowControl = 0;
    QString FileName;
    QString SelectPath;
    QString SelectExt;
    std::function<QString(const QString &)> NoteLookup;
    std::function<void(const QString &)> FileListSink;
    ReceiveCapture Capture;
    bool Shown = false;
    bool Left = false; // closed: nothing more is taken or saved
    int ShownLines = 0;
    qint64 ShownFirst = 0;

    std::unique_ptr<SerialLink> ComPort1;
    QLabel *StaticText1;
    QLabel *StaticText2;
    QLabel *StaticText3;
    QLabel *StaticText4;
    QListWidget *ListBox1;
    QToolButton *ToolButton1;
    QToolButton *SaveAsButton;
    QLabel *WaitingText; // a program waits to be saved; a new one was not taken
    QLabel *WriteError;  // the disk takes nothing (full); what arrives waits in memory
    QTimer *Timer1;
    QTimer *Refresh; // the capture list follows at most about 30 times a second
};
