#pragma once

#include "OptionDefaults.h"
#include "UnitComPortFunction.h"

#include <QDialog>
#include <QPersistentModelIndex>
#include <QStringList>
#include <array>

class QComboBox;
class QHeaderView;
class QLineEdit;
class QStandardItemModel;
class QTableWidget;
class QToolBar;
class QToolButton;
class TOption;

// The transfer settings dialog: the list of named port settings as a grid, one
// row per setting, edited in place. Its grid is the working copy of the list
// while the program runs. Lives for the whole run; shown modally. However it
// closes, it hands its rows to the option store as option list 2 and its
// geometry as window slot 2.
class TTransferSettings : public QDialog
{
    Q_OBJECT
public:
    static constexpr int ColumnCount = PortFieldCount;
    static constexpr int RowHeight = 28;

    explicit TTransferSettings(TOption *option, QWidget *parent = nullptr);

    // Port-setting lines (comma text of ten fields), at least one row.
    void setPortList(const QStringList &lines);
    QStringList getPortList() const;
    // The names (first field) of every row, in row order.
    QStringList getPortName() const;
    // The comma text of row i; empty text for a row that does not exist.
    QString getPort(int i) const;

    // The main window's masks as comma text; every one but the last (the catch-all) is offered.
    void setExtData(const QString &text);
    // Language list 2: captions by position; a short list keeps the built-in captions.
    void setLanguage(const QStringList &lines);

    // Geometry text: width, height, then the widths of the ten header sections.
    void setWindowsSize(const QString &text);
    QString getWindowsSize() const;

    // The default port setting and the default geometry text.
    static QStringList getDefault(const OptionEnvironment &env);
    static QString getWindowsSizeDefault(const OptionEnvironment &env);

public Q_SLOTS:
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void ButtonClick(int tag);
    void FalseVisble();
    void StringGrid1SelectCell(int row, int column);
    void DataUpdate(QWidget *editor);
    void StringGrid1DblClick(int row, int column);
    void HeaderControl1SectionResize(int section, int oldSize, int newSize);

    QString cellText(int row, int column) const;
    void setCellText(int row, int column, const QString &text);
    // Widens the port column to its longest port name (a by-id path, a device
    // server's address), at most to half the dialog; never narrows it, so the
    // widths of the geometry text stay what the operator left.
    void fitPortColumn();
    void setRow(int row, const QStringList &fields);
    QStringList rowFields(int row) const;
    QString editorText(QWidget *editor) const;
    void setEditorText(QWidget *editor, const QString &text);
    QString defaultRecord() const;

    TOption *Option;
    QStringList Language;
    bool Loading = false;
    bool Updating = false;
    QPersistentModelIndex EditCell; // the cell of the open editor

    QToolBar *ToolBar1 = nullptr;
    QToolButton *OKButton = nullptr;
    QToolButton *AddButton = nullptr;
    QToolButton *delButton = nullptr;
    QToolButton *CancelButton = nullptr;
    QHeaderView *HeaderControl1 = nullptr;
    QStandardItemModel *HeaderModel = nullptr;
    QTableWidget *StringGrid1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QComboBox *PortComboBox = nullptr;
    QComboBox *BaudComboBox = nullptr;
    QComboBox *ParityComboBox = nullptr;
    QComboBox *DataComboBox = nullptr;
    QComboBox *BitComboBox = nullptr;
    QComboBox *FlowComboBox = nullptr;
    QComboBox *ExtComboBox = nullptr;
    QComboBox *TypeComboBox = nullptr;
    // The in-cell editor of each column; none for the working folder (column 7).
    std::array<QWidget *, ColumnCount> Editors{};
};
