#pragma once

#include "OptionDefaults.h"
#include "SettingsDialogRules.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QAction;
class TOption;

// The general settings dialog: the [General] options, the file masks of the main
// window and the values of auto mode. Lives for the whole run; shown modally.
// However it closes, it hands its values to the option store as option list 1.
class TGeneralSettings : public QDialog
{
    Q_OBJECT
public:
    explicit TGeneralSettings(TOption *option, QWidget *parent = nullptr);

    // Language list 1: captions by position; a short list keeps the built-in captions.
    void setLanguage(const QStringList &lines);

    // The eleven [General] values, in key order ("Check=" ... "FolderList=").
    void setGeneralList(const QStringList &lines);
    QStringList getGeneralList() const;

    // The eight flags of "Check=" on the radio buttons and check boxes.
    void setCheck(const GeneralRules::CheckFlags &flags);
    int getCheck() const;

    // The main window's masks; the last one (the catch-all) is not shown and
    // comes back as "*.*".
    void setExtList(const QStringList &masks);
    QStringList getExtList() const;

    // Directory list and folder list, as comma text.
    void setPathList(const QString &text);
    void setFolderList(const QString &text);
    QString getPathList() const;
    QString getFolderList() const;

    // First-run [General] values with the geometry text "600,550" as the last line.
    static QStringList getDefault(const OptionEnvironment &env);

    // The auto-mode page, read directly by the auto-mode window (the
    // file-name and restart letters through NameKeyword and RestartKeyword,
    // which follow NameEdit and RestartEdit).
    QLineEdit *ReadEdit = nullptr;
    QLineEdit *PathEdit = nullptr;
    QLineEdit *FolderEdit = nullptr;
    QLineEdit *NameEdit = nullptr;
    QLineEdit *RestartEdit = nullptr;
    QLineEdit *ErrorMsgEdit = nullptr;
    QCheckBox *CoverCheckBox = nullptr;
    QCheckBox *NoteCheckBox = nullptr;
    QCheckBox *ErrorMsgCheckBox = nullptr;
    QCheckBox *SaveOKCheckBox = nullptr;
    QTableWidget *PathStringGrid = nullptr;
    QTableWidget *FolderStringGrid = nullptr;

public Q_SLOTS:
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void ButtonClick(int tag);
    void RadioButtonClick(int tag);
    void OpenExeClick(int tag);
    void ExtButtonClick(int tag);
    bool ExtEditKeyPress(QKeyEvent *event);
    void PathStringGridDblClick(int row, int column);
    void FolderStringGridSetEditText(int row, const QString &text);
    void StringGridPopup(QTableWidget *grid, const QPoint &position);
    void N1Click();
    void resetValues();

    void setGridList(QTableWidget *grid, const QString &text, int valueHeading);
    QString gridList(const QTableWidget *grid) const;
    void setGridHeadings();
    void appendEmptyRow(QTableWidget *grid);
    void renumber(QTableWidget *grid);

    TOption *Option;
    QStringList Settings;
    GeneralRules::CheckFlags Check{};
    QStringList Language;
    QStringList OpenedMasks;
    QString OpenedName;
    QString OpenedRestart;
    bool Loading = false;
    QTableWidget *PopupGrid = nullptr;

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QGroupBox *ExtGroupBox = nullptr;
    QLabel *ExtStaticText = nullptr;
    QLineEdit *ExtEdit = nullptr;
    QPushButton *AddButton = nullptr;
    QPushButton *UPButton = nullptr;
    QPushButton *DownButton = nullptr;
    QPushButton *DelButton = nullptr;
    QListWidget *ExtListBox = nullptr;
    QGroupBox *LanguageGroupBox = nullptr;
    QComboBox *LanguageComboBox = nullptr;
    QGroupBox *EditorGroupBox = nullptr;
    QRadioButton *EditorRadioButton1 = nullptr;
    QRadioButton *EditorRadioButton2 = nullptr;
    QLineEdit *EditorEdit = nullptr;
    QPushButton *EditorButton = nullptr;
    QGroupBox *NoteGroupBox = nullptr;
    QRadioButton *NoteRadioButton1 = nullptr;
    QRadioButton *NoteRadioButton2 = nullptr;
    QGroupBox *SourceGroupBox = nullptr;
    QRadioButton *SourceRadioButton1 = nullptr;
    QRadioButton *SourceRadioButton2 = nullptr;
    QLineEdit *SourceEdit = nullptr;
    QGroupBox *ImageGroupBox = nullptr;
    QRadioButton *ImageRadioButton1 = nullptr;
    QRadioButton *ImageRadioButton2 = nullptr;
    QLineEdit *ImageEdit = nullptr;
    QPushButton *ImageButton = nullptr;
    QGroupBox *ATGroupBox = nullptr;
    QLabel *ReadStaticText = nullptr;
    QLabel *PathStaticText = nullptr;
    QLabel *FolderStaticText = nullptr;
    QLabel *NameStaticText = nullptr;
    QLabel *RestartStaticText = nullptr;
    QTabWidget *DataPageControl = nullptr;
    QWidget *PathTabSheet = nullptr;
    QWidget *FolderTabSheet = nullptr;
    QGroupBox *FileSaveBox = nullptr;
    QGroupBox *MsgGroupBox = nullptr;
    QLabel *ErrorMsgStaticText = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *DefaultButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QMenu *StringGridPop = nullptr;
    QAction *N1 = nullptr;
};
