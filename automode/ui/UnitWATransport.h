#pragma once

#include "AutoModeOptions.h"

#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class AutoModeSession;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QSplitter;
class QStatusBar;
class QToolButton;

// The auto-mode window of one port setting: opens the port and serves the
// machines on it (AutoModeSession) with no operator at the PC. Shows what each
// machine sends (one pane per device of a wireless line, or one pane for a
// direct line), what goes back to them, and the transfer log, which is loaded
// from and saved to the setting's log file. Serving never waits on a message
// box: a problem or a lost port is a line in the log and a warning in the
// window, and a lost port is opened again when it comes back. Only a port that
// cannot be opened at all is a message, after which the window closes. Panes
// show the last lines only. A reply that waits for its machine can be dropped
// (ToolButtonDropReply). Closing stops any transfer, points a wireless adapter
// at every machine again and closes the port; the log is in its file as each
// line is made. Deletes itself when closed.
class TWATransport : public QWidget
{
    Q_OBJECT
public:
    explicit TWATransport(QWidget *parent = nullptr);
    ~TWATransport() override;

    // [AutoMode] lines: 0 title after the setting's name, 1 receive heading,
    // 2 send heading, 3 log heading, 4 clear log, 5 leave, 6 the port cannot
    // be opened, 7 the port was lost (%1 the reason), 8 a problem (%1), 9 drop
    // the reply that waits for its machine, 10 its tip (%1 which reply).
    void setLanguage(const QStringList &lines);
    // The general settings auto mode reads at each request (defaults without it).
    void setOptionsProvider(std::function<AutoModeOptions()> provider);
    // Where the window hands its geometry text when it closes (the option store's slot 4).
    void setGeometrySink(std::function<void(const QString &)> sink);
    // The ten fields of the port setting: opens the port and starts serving.
    void setPortSetting(const QStringList &fields);
    // Width, height, height of the send and log panels, width of the send panel.
    void setWindowsSize(const QString &text);
    QString getWindowsSize() const;
    static QString getWindowsSizeDefault();

    bool isPortOpen() const;
    AutoModeSession &session() { return *Session; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormActivate();
    void showPane(int device);
    void addLogLine(const QString &line);
    void warn(const QString &text);
    void peerLearned(int index, const QString &address, bool known);
    void showWaiting(const QString &reply);
    QString text(int line) const;

    std::unique_ptr<AutoModeSession> Session;
    QStringList language;
    QStringList Port;
    QString OpenError; // the port could not be opened: told once the window shows
    bool Shown = false;
    bool Closed = false;
    QList<int> Geometry;
    std::function<void(const QString &)> GeometrySink;

    QLabel *ReceiveText;
    QPlainTextEdit *ReceiveMemo;
    QWidget *IPGridPanel;
    std::array<QLabel *, 8> IPAddr{};
    std::array<QPlainTextEdit *, 8> Memo{};
    QSplitter *Splitter1;
    QWidget *SendStatusPanel;
    QSplitter *Splitter2;
    QWidget *SendPanel;
    QLabel *SendText;
    QPlainTextEdit *SendMemo;
    QWidget *LogPanel;
    QLabel *LogText;
    QListWidget *LogListBox;
    QLabel *ProblemText;
    QStatusBar *StatusBar1;
    QLabel *StatusPanel0;
    QLabel *StatusPanel1;
    QToolButton *ToolButtonSaveLog;
    QToolButton *ToolButtonClsLog;
    QToolButton *ToolButtonDropReply;
    QToolButton *ToolButtonClose;
};
