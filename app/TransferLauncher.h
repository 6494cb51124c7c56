#pragma once

#include <QObject>
#include <QPointer>

class LibraryPane;
class QAction;
class QFileDialog;
class QWidget;
class TOption;
class TReceiveTransport;
class TTransferSettings;
class TTransport;
class TWATransport;
struct MainSettings;

// The main window's transfer commands: the send, receive and auto-mode commands
// of the port-setting menus. Each creates its window anew, without an owner,
// gives it the port setting (and the files of the library pane), and shows it
// without blocking; the receive command first asks where to save in the save
// dialog. Several auto-mode windows, one per port, may be open at once.
class TransferLauncher : public QObject
{
    Q_OBJECT
public:
    TransferLauncher(TOption *option, LibraryPane *library, const MainSettings &settings, QWidget *window);

    // The dialog that holds the port settings (set once the windows of the run exist).
    void setTransferSettings(TTransferSettings *transfer) { TransferSettings = transfer; }

    // The chosen port-setting item carries the setting's position as its tag.
    void SendFileDialog(QAction *item);
    // The file list's "Restart at block…": the highlighted program alone (the
    // queue stays), in a send window that opens with the restart chooser.
    void RestartFileDialog(QAction *sendItem);
    void ReadFileDialog(QAction *item);
    void AutoModeDialog(QAction *item);

    // The last send and receive windows opened (gone once they close).
    TTransport *currentTransport() const;
    TReceiveTransport *currentReceiveTransport() const;
    // The last auto-mode window opened (gone once it closes).
    TWATransport *currentAutoTransport() const;
    // The receive command's save dialog, made at its first use.
    QFileDialog *saveDialog();

private:
    QString portSetting(QAction *item) const;
    // Tells why the highlighted row cannot be sent (none, or changed on disk).
    void tellNotPicked(bool changed, const QString &path);

    TOption *Option = nullptr;
    LibraryPane *Library = nullptr;
    const MainSettings &Settings;
    QWidget *Window = nullptr;
    TTransferSettings *TransferSettings = nullptr;
    QFileDialog *SaveDialog1 = nullptr;
    QPointer<TTransport> CurrentTransport;
    QPointer<TReceiveTransport> CurrentReceiveTransport;
    QPointer<TWATransport> CurrentAutoTransport;
};
