/*
 * Starts the transfer windows from the port menus. Each command looks up the port text by the
 * action's tag in the transfer settings dialog and returns silently when there is none. It then
 * creates an unowned window, gives it the language lines and the port text, keeps it in a QPointer
 * so the accessor becomes null after the window closes, and shows it. Sending takes either the
 * highlighted file or the whole send queue. Receiving first runs a reusable save dialog and
 * registers a callback that adds the saved file to the list. Auto mode wires option and geometry
 * callbacks to TOption.
 */
#include "TransferLauncher.h"

#include "FileDialogs.h"
#include "FolderListing.h"
#include "LanguageText.h"
#include "LibraryPane.h"
#include "MainMenus.h"
#include "MaskFilter.h"
#include "SendQueue.h"
#include "TransferSetting.h"
#include "UnitFunction.h"
#include "UnitOption.h"
#include "UnitReceiveTransport.h"
#include "UnitTransferSettings.h"
#include "UnitTransport.h"
#include "UnitWATransport.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {
// The auto-mode window's line of [WindowsSize].
constexpr int AutoModeSizeSlot = 4;
} // namespace

TransferLauncher::TransferLauncher(TOption *option, LibraryPane *library, const MainSettings &settings,
                                   QWidget *window)
    : QObject(window), Option(option), Library(library), Settings(settings), Window(window)
{
    setObjectName(QStringLiteral("TransferLauncher"));
    // Restart requests come from the library pane as a signal carrying the send item, so they
    // share the same port lookup.
    if (library) connect(library, &LibraryPane::restartRequested, this, &TransferLauncher::RestartFileDialog);
}

TTransport *TransferLauncher::currentTransport() const
{
    return CurrentTransport;
}

TReceiveTransport *TransferLauncher::currentReceiveTransport() const
{
    return CurrentReceiveTransport;
}

QString TransferLauncher::portSetting(QAction *item) const
{
    if (!item || !TransferSettings) return QString();
    // Returns empty when there is no item or no settings dialog has been set yet; every command
    // treats that as "do nothing".
    return TransferSettings->getPort(MenuTag(item));
}

void TransferLauncher::SendFileDialog(QAction *item)
{
    const QString setting = portSetting(item);
    if (setting.isEmpty()) return;
    SendQueue *queue = Library->sendQueue();
    // With an empty queue, only the highlighted program goes, and only as the
    // preview shows it.
    LibraryPane::PickedFile picked;
    // The picked file is asked for only when the queue is empty; a non-empty queue is sent as a
    // list.
    if (queue->isEmpty()) picked = Library->pickedFile();
    if (queue->isEmpty() && picked.kind != LibraryPane::PickedFile::Ready) {
        tellNotPicked(picked.kind == LibraryPane::PickedFile::Changed, picked.path);
        return;
    }
    auto *window = new TTransport; // no owner; it deletes itself when it closes
    window->setLanguage(Option->getLanguageList(TOption::LangTransferFile));
    window->setPortSetting(setting);
    if (picked.kind == LibraryPane::PickedFile::Ready)
        window->setFile(picked.path, picked.stamp);
    else
        window->setFileList(queue->takeAll());
    CurrentTransport = window;
    window->show();
}

void TransferLauncher::tellNotPicked(bool changed, const QString &path)
{
    auto *box = new QMessageBox(
        changed ? QMessageBox::Warning : QMessageBox::Information,
        LanguageText(Settings.language, 39, QStringLiteral("message")),
        changed
            ? LanguageText(Settings.language, 79,
                           QStringLiteral("%1 已不是預覽區顯示的內容:它在磁碟上被修改、取代或刪除了。"
                                          "檔案清單和預覽區現在顯示磁碟上的樣子;請檢查程式後再傳送。"))
                  .arg(QDir::toNativeSeparators(path))
            : LanguageText(Settings.language, 31,
                           QStringLiteral("沒有要傳送的檔案:請選一個程式或加入傳送暫存區。")),
        QMessageBox::Ok, Window);
    box->setObjectName(changed ? QStringLiteral("ChangedSinceShownMessage")
                               : QStringLiteral("NothingToSendMessage"));
    // open() shows the box window-modal without blocking, so this returns at once; the box deletes
    // itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TransferLauncher::RestartFileDialog(QAction *sendItem)
{
    const QString setting = portSetting(sendItem);
    if (setting.isEmpty()) return;
    // Unlike sending, this ignores the queue: restart works only on the highlighted file.
    const LibraryPane::PickedFile picked = Library->pickedFile();
    if (picked.kind != LibraryPane::PickedFile::Ready) {
        tellNotPicked(picked.kind == LibraryPane::PickedFile::Changed, picked.path);
        return;
    }
    auto *window = new TTransport; // no owner; it deletes itself when it closes
    window->setLanguage(Option->getLanguageList(TOption::LangTransferFile));
    window->setPortSetting(setting);
    window->setFile(picked.path, picked.stamp);
    window->setRestartFirst(true);
    CurrentTransport = window;
    window->show();
}

QFileDialog *TransferLauncher::saveDialog()
{
    // Made on first use and parented to the main window; later calls reuse it, and each call
    // resets its filters and folder.
    if (SaveDialog1) return SaveDialog1;
    SaveDialog1 = new QFileDialog(Window);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, false);
    Platform::makeFileDialogReadable(SaveDialog1);
    // Choosing another filter changes the suffix added to a name typed without one.
    connect(SaveDialog1, &QFileDialog::filterSelected, this,
            [this](const QString &filter) { SaveDialog1->setDefaultSuffix(DefaultSuffixFor(filter)); });
    return SaveDialog1;
}

void TransferLauncher::ReadFileDialog(QAction *item)
{
    const QString setting = portSetting(item);
    if (setting.isEmpty()) return;
    const QString folder = Library->selectedFolder();
    const QString mask = Library->mask();

    QFileDialog *dialog = saveDialog();
    const QStringList masks = Library->maskList();
    const QStringList filters = NameFiltersFromFilterText(MaskFilterText(masks));
    dialog->setNameFilters(filters);
    // The filter index follows the mask box: the entry matching the current mask, else the box's
    // current index, else 0 when out of range. For example, an unlisted mask with current index 2
    // and three filters selects filter 2.
    int selected = Library->maskBox()->findText(mask);
    if (selected < 0) selected = Library->maskBox()->currentIndex();
    if (selected < 0 || selected >= filters.size()) selected = 0;
    if (!filters.isEmpty()) {
        dialog->selectNameFilter(filters.at(selected));
        dialog->setDefaultSuffix(DefaultSuffixFor(filters.at(selected)));
    } else {
        dialog->setDefaultSuffix(QString());
    }
    // FolderExists is false for an empty or missing folder, so the dialog then opens in the home
    // folder.
    dialog->setDirectory(FolderExists(folder) ? folder : QDir::homePath());
    // Clears the name left from the previous use of the reused dialog.
    dialog->selectFile(QString());
    if (dialog->exec() != QDialog::Accepted) return;
    const QString path = dialog->selectedFiles().value(0);
    if (path.isEmpty()) return;

    auto *window = new TReceiveTransport; // no owner; it deletes itself when it closes
    window->setLanguage(Option->getLanguageList(TOption::LangReceiveFile));
    window->setPortSetting(setting);
    window->setFileName(path);
    // The receive window outlives this call, so the pane is held through a QPointer and the
    // callback does nothing once the pane is gone.
    const QPointer<LibraryPane> library(Library);
    // The PortMask entry of the port text is handed to SavedFileRow along with the folder and
    // mask.
    const QString portMask = TransferSetting::fromText(setting).Port.value(PortMask);
    // The row joins the list only while the list still shows that folder and
    // mask; notes are keyed by the folder as the file list builds paths.
    window->setSavedSink([library, folder, mask, portMask](const QString &path) {
        if (!library || library->listedFolder() != folder || library->listedMask() != mask) return;
        const auto note = [library, folder](const QString &fullPath) {
            return library ? library->noteFor(folder, QFileInfo(fullPath).fileName()) : QString();
        };
        if (const std::optional<QString> row = SavedFileRow(path, folder, mask, portMask, note))
            library->addFileData(*row);
    });
    CurrentReceiveTransport = window;
    window->show();
}

void TransferLauncher::AutoModeDialog(QAction *item)
{
    if (!item || !Option) return;
    const int index = MenuTag(item);
    // The tag must index an existing port setting; otherwise nothing opens.
    if (index < 0 || index >= Option->getOptionList(TOption::Transfer).size()) return;
    auto *window = new TWATransport; // no owner; it deletes itself when it closes
    window->setLanguage(Option->getLanguageList(TOption::LangAutoMode));
    // Read at each request, so that the general settings apply as soon as they are changed.
    const QPointer<TransferLauncher> launcher(this);
    window->setOptionsProvider(
        [launcher] { return launcher ? AutoModeOptions::fromOption(*launcher->Option) : AutoModeOptions(); });
    window->setGeometrySink([launcher](const QString &geometry) {
        // Each geometry the window reports is written to slot 4, unless the launcher is gone.
        if (launcher) launcher->Option->setWindowsSize(AutoModeSizeSlot, geometry);
    });
    window->setPortSetting(Option->getPortSetting(index));
    // The window starts from the geometry saved in that same slot.
    window->setWindowsSize(Option->getWindowsSize(AutoModeSizeSlot));
    // Only the last auto-mode window is remembered; earlier ones stay open but are no longer
    // returned by currentAutoTransport.
    CurrentAutoTransport = window;
    window->show();
}

TWATransport *TransferLauncher::currentAutoTransport() const
{
    return CurrentAutoTransport;
}
