#pragma once

#include "AdapterFiles.h"
#include "AdapterSession.h"

#include <QDialog>
#include <QMainWindow>
#include <array>

class IpAddressEdit;
class QAction;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class RadioGroup;

// The progress form: no frame, a bar that fills in ten steps and starts
// again, shown modally while a READ or WRITE runs. It follows the ticks the
// job runner counts for the time-out, so bar and time-out keep one clock.
class TProg : public QDialog
{
    Q_OBJECT
public:
    explicit TProg(QWidget *parent = nullptr);
    void tick();
    int x = 0; // ticks since shown
    QProgressBar *bar() const { return Bar; }

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QProgressBar *Bar;
};

// The setup window: the PC's port in the tool bar, the adapter's settings in
// the form, READ and WRITE through the adapter session, settings files in
// the menu, the port's texts kept in Setup.ini.
class TMain : public QMainWindow
{
    Q_OBJECT
public:
    // Under "Timeout.": what to check.
    static const QString TimeoutAdvice;
    // A message box is at least this much wider than its title's text: the
    // desktop's title bar also holds an icon and up to three buttons.
    static constexpr int TitleBarRoom = 200;

    explicit TMain(QWidget *parent = nullptr);
    ~TMain() override;

    AdapterSession &session() { return Session; }
    TProg *progressForm() const { return P; }
    QString setupIniPath() const;

    // The tool bar's texts.
    QuenbyPort port() const;
    // The form's values; nothing (and the reason) when an address entry does
    // not hold a whole address or a value cannot be written.
    std::optional<AdapterSettings> settingsFromControls(QString *error = nullptr) const;
    void showSettings(const AdapterSettings &settings);
    // The values a "SHOW" answer decoded, as far as it was decoded.
    void showReading(const AdapterReading &reading);

    void OPENButtonClick();
    void portOpened(bool ok, const QString &error);
    void READButtonClick();
    void WRITEButtonClick();
    void SaveSettingsClick();
    void LoadSettingsClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildToolBar();
    QWidget *buildLeftColumn();
    QWidget *buildMiddleColumn();
    QWidget *buildRightColumn();
    void setPortOpen(bool open);
    void endProgress();
    void showMessage(const QString &text, const QString &detail = QString());
    QFileDialog *fileDialog(bool save);

    AdapterSession Session;
    TProg *P;
    QFileDialog *SaveDialog1 = nullptr;
    QFileDialog *OpenDialog1 = nullptr;

    QComboBox *PortCom, *BaudCom, *ParityCom, *DataCom, *StopCom, *FlowCom;
    QPushButton *OPENButton, *READButton, *WRITEButton, *EXITButton;
    QLabel *VerText, *JTText, *PTText, *RPText, *BRPText, *ACText, *ATText, *DIOText;
    QLineEdit *IDEdit;
    std::array<IpAddressEdit *, 9> IP{}; // 0 to 7 the peers, 8 the link token
    std::array<QPushButton *, 8> PM{};
    RadioGroup *CNGroup, *CPGroup, *TFNGroup, *SAGroup, *BRGroup, *PBGroup, *SBGroup, *DBGroup, *FCGroup;
    QAction *SaveSettingsItem, *LoadSettingsItem, *ExitItem;
};
