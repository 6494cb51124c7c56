#pragma once

#include "FileStamp.h"
#include "RestartPlan.h"

#include <QByteArray>
#include <QDialog>
#include <QStringList>
#include <chrono>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QCheckBox;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class RestartPlanJob;

// "Restart at block…": the operator types an N number, a line number or a text;
// the planner (RestartPlanner) runs on a worker thread with progress and a stop
// button, and the chooser shows the lines around the block found, the previous
// tool change and safe point as one-click choices, the proposed header line by
// line beside where each line came from (editable: edit, delete, add, or none),
// and the warnings. Send accepts it, a second time confirmed when there are
// warnings; choice() then holds what the send engine needs.
class TRestartChooser : public QDialog
{
    Q_OBJECT
public:
    // The first of the chooser's [TransferFile] lines, and each line's place after it.
    static constexpr int TextsBase = 30;
    enum Text
    {
        Title, TargetLabel, FindButton, StopButton, Looking, NoBlock, EndsBefore, NoText, CannotRead,
        TypeSomething, PreviousToolChange, PreviousSafePoint, HeaderLabel, HeaderColumn, FromColumn,
        FromLine, Added, Edited, NoHeader, AddLine, DeleteLine, LineRefused, APercent, AControl,
        EndProgram, UpsetProgram, WarningsLabel, CannedCycle, CutterCompensation, Subprogram, MacroLoop,
        NoMotionContext, SendButton, CancelButton, SecondConfirmation, RestartAt, WhereBlock, WhereLine,
        ChangedSincePlanned, BlockText, PercentBlock, ContextLabel, HeaderNone, HeaderCount,
        WhatFirst, // the planner's header keys, in the order of whatKeys()
        BeforeStart = WhatFirst + 17,
        TextCount
    };
    // The text at `line` of the chooser's lines in `language`, else the built-in one.
    static QString text(const QStringList &language, int line);
    // The planner's keys of what a header line restores, as the language lines hold them.
    static const QStringList &whatKeys();

    // What the send engine needs for the restart the operator chose.
    struct Choice
    {
        qint64 offset = 0;
        QByteArray lead;  // RestartLead of the header as edited
        QString where;    // "N84210 (line 1,204,377)" in the window's language
        QString recorded; // the same in English, for the history (RestartWhere)
        QByteArray block; // the chosen block's text
        FileStamp stamp;  // the file as planned
        QStringList log;  // the restart, its header and its block, for the transfer's messages
    };

    TRestartChooser(const QString &path, const QStringList &language, QWidget *parent = nullptr);
    ~TRestartChooser() override;

    // Types `typed` and looks for it.
    void find(const QString &typed);
    bool planning() const { return Job != nullptr; }
    const RestartPlan &plan() const { return Plan; }
    // The header lines as they stand (edited), without blank ones.
    QStringList headerLines() const;
    // Once accepted.
    const Choice &choice() const { return Chosen; }
    // Tests: a wait after each piece the planner reads (a slow disk).
    void setPlanPause(std::chrono::milliseconds pause) { PlanPause = pause; }

    void reject() override;

private:
    QString text(int line) const { return text(Language, line); }
    void setLanguage();
    void startPlan(const QString &typed);
    void stopPlan();
    void followPlan();
    void showPlan();
    void showMessage(const QString &message);
    void headerItemChanged(QTableWidgetItem *item);
    void addHeaderLine();
    void deleteHeaderLine();
    void updateSendable();
    void sendClick();
    void acceptChoice();
    QString whatText(const QString &key) const;
    QString fromText(const RestartHeaderLine &line) const;
    QString warningText(const RestartWarning &warning) const;
    QString where() const;

    QString Path;
    QStringList Language;
    std::chrono::milliseconds PlanPause{0};
    std::shared_ptr<RestartPlanJob> Job;
    QString Typed; // what the running plan looks for
    RestartPlan Plan; // the last plan found (status Ok), or none yet
    FileStamp Stamp;
    QByteArray Block;
    QByteArray LineEnd;
    bool Filling = false;
    Choice Chosen;

    QLabel *TargetLabel_;
    QLineEdit *TargetEdit;
    QPushButton *FindButton_;
    QProgressBar *PlanProgress;
    QPushButton *StopButton_;
    QLabel *PlanMessage;
    QLabel *WhereLabel;
    QLabel *ContextLabel_;
    QListWidget *ContextList;
    QPushButton *ToolChangeButton;
    QPushButton *SafePointButton;
    QLabel *HeaderLabel_;
    QCheckBox *NoHeaderBox;
    QTableWidget *HeaderTable;
    QPushButton *AddLineButton;
    QPushButton *DeleteLineButton;
    QLabel *WarningsLabel_;
    QListWidget *WarningList;
    QPushButton *SendButton_;
    QPushButton *CancelButton_;
    QTimer *PlanTimer;
};
