#pragma once

#include "TransferHistory.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class HistoryModel;
class QAbstractItemModel;
class HistoryQuery;
class HistoryWriter;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;

// The transfer history window: the records that match the filters (machine,
// program, date range, result), newest first, a page at a time as the
// operator scrolls; "Export CSV..." of what the filters show; "Did the
// machine get this revision?" for the program filtered to; and a word when
// the history is behind (records wait in the writer's journal). Thin: every
// question goes through HistoryQuery, on its worker thread.
class HistoryWindow : public QWidget
{
    Q_OBJECT
public:
    // [Main] lines of the window: HistoryWindowTextsBase + 0 .. + TextCount - 1.
    static constexpr int HistoryWindowTextsBase = 106;
    static constexpr int TextCount = 45;
    enum Column
    {
        StartColumn,
        DurationColumn,
        WorkstationColumn,
        MachineColumn,
        PortColumn,
        DirectionColumn,
        ProgramColumn,
        BytesColumn,
        ResultColumn,
        RestartColumn,
        ShaColumn,
        ColumnCount
    };

    // `connect`: the history's database (default: the notes database); `writer`: the
    // program's history writer, whose backlog the window tells (none: nothing told).
    explicit HistoryWindow(HistoryConnector connect = HistoryConnector(), HistoryWriter *writer = nullptr,
                           QWidget *parent = nullptr);
    ~HistoryWindow() override;

    // The [Main] language lines.
    void setLanguage(const QStringList &mainLines);
    // The text of line `HistoryWindowTextsBase + which` (the built-in one where the file has none).
    static QString text(const QStringList &mainLines, int which);
    // The filters cleared but the program: the file `path`.
    void showProgram(const QString &path);
    // "Did the machine get this revision?" for the program filtered to, on the machine filtered to (or any).
    void checkRevision();
    // Every record the filters show, as CSV, into `path` (the button asks for it).
    void exportCsv(const QString &path);

    HistoryQuery *query() const { return Query; }
    QAbstractItemModel *model() const;
    // The record shown in `row` (rows as the model has them).
    TransferRecord record(int row) const;
    // The revision answer shown (empty: none).
    QString answerText() const;

private:
    void buildControls();
    void filterChanged();
    void search();
    HistoryFilter currentFilter() const;
    void showBusy(bool busy);
    void showBehind(int waiting);
    void updateRevisionButton();
    void showAnswer(const RevisionCheck &check, const QString &path, const QString &machine);
    void askExportPath();
    QString line(int which) const { return text(Lines, which); }

    QStringList Lines;
    HistoryQuery *Query = nullptr;
    HistoryModel *Model = nullptr;
    QPointer<HistoryWriter> Writer;
    QComboBox *MachineBox = nullptr;
    QLineEdit *ProgramEdit = nullptr;
    QCheckBox *FromCheck = nullptr;
    QDateEdit *FromDate = nullptr;
    QCheckBox *UntilCheck = nullptr;
    QDateEdit *UntilDate = nullptr;
    QComboBox *ResultBox = nullptr;
    QPushButton *ClearButton = nullptr;
    QPushButton *ExportButton = nullptr;
    QPushButton *RevisionButton = nullptr;
    QTableView *Table = nullptr;
    QLabel *CountLabel = nullptr;
    QProgressBar *Busy = nullptr;
    QLabel *BehindLabel = nullptr;
    QLabel *AnswerLabel = nullptr;
    QLabel *MachineLabel = nullptr;
    QLabel *ProgramLabel = nullptr;
    QLabel *ResultLabel = nullptr;
    QTimer *FilterTimer = nullptr;
    QTimer *BehindTimer = nullptr;
    qint64 Total = -1;
    bool Filling = false; // the filters are being set by the program, not the operator
};
