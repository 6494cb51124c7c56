/*
 * Desktop helpers: the primary screen's work area and centring on it, a file dialog set up to pick
 * programs, starting a program or opening a file, and a folder chooser. centreOnWorkArea, which
 * ChooseFolder also uses, measures against workArea. workArea falls back to a fixed 1024 by 768
 * rectangle when no screen is known.
 */
#include "PlatformGui.h"

#include "FileDialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

namespace Platform {

QRect workArea()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) return QRect(0, 0, 1024, 768);
    QRect area = screen->availableGeometry();
    // When the available area comes back empty, the whole screen geometry is used instead.
    if (area.isEmpty()) area = screen->geometry();
    return area;
}

int workAreaRight()
{
    const QRect a = workArea();
    return a.x() + a.width();
}

int workAreaBottom()
{
    const QRect a = workArea();
    return a.y() + a.height();
}

void chooseProgramIn(QFileDialog *dialog, const QString &programs, const QString &allFiles)
{
#ifdef Q_OS_WIN
    const QString patterns = QStringLiteral("*.exe *.bat *.cmd");
#else
    // Programs carry no extension here: the dialog shows the files that may be executed.
    const QString patterns = QStringLiteral("*");
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
    // Changing the name filter changes the directory filter with it. The first filter, for
    // programs, keeps QDir::Executable, and any other filter shows every file.
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString &filter) {
        const QDir::Filters all = QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot;
        dialog->setFilter(filter == dialog->nameFilters().value(0) ? all | QDir::Executable : all);
    });
#endif
    makeFileDialogReadable(dialog);
    const QString first = QStringLiteral("%1 (%2)").arg(programs, patterns);
    dialog->setNameFilters({first, allFiles + QStringLiteral(" (*)")});
    dialog->selectNameFilter(first);
    dialog->setDefaultSuffix(QString());
}

void centreOnWorkArea(QWidget *window)
{
    if (!window) return;
    // Example: a right edge of 1920 and a width of 800 give left 560. top is derived the same way
    // from the bottom edge.
    const int left = (workAreaRight() - window->width()) / 2;
    const int top = (workAreaBottom() - window->height()) / 2;
    window->move(left, top);
}

bool shellOpen(const QString &file, const QString &parameters)
{
    if (file.isEmpty()) return false;
    QString program = file;
    const QFileInfo info(file);
    // A name counts as a program when it is an existing, executable non-folder, or when it is not
    // an existing path but is found on PATH. Other existing files are handed to the desktop to
    // open.
    const bool isProgram = (info.exists() && info.isExecutable() && !info.isDir()) ||
                           (!info.exists() && !QStandardPaths::findExecutable(file).isEmpty());
    if (isProgram) {
        if (!info.exists()) program = QStandardPaths::findExecutable(file);
        QStringList args;
        // The parameters travel as a single argument and are not split.
        if (!parameters.isEmpty()) args << parameters;
        return QProcess::startDetached(program, args);
    }
    if (info.exists()) return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
    return false;
}

} // namespace Platform

QString ChooseFolder(const QString &title, const QString &initial, int options, QWidget *parent)
{
    Q_UNUSED(options);
    QFileDialog dialog(parent, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setObjectName(QStringLiteral("ChooseFolderDialog"));
    Platform::makeFileDialogReadable(&dialog);
    // Open at the folder, or at its nearest existing parent when it is gone; the
    // name box stays empty so that confirming chooses the folder shown.
    QString start = initial;
    // Walks up from a folder that no longer exists to its nearest existing ancestor. The parent of
    // a root is the root itself, which ends the loop.
    while (!start.isEmpty() && !QFileInfo(start).isDir()) {
        const QString parentPath = QFileInfo(start).absolutePath();
        if (parentPath == start) break;
        start = parentPath;
    }
    if (!start.isEmpty() && QFileInfo(start).isDir()) dialog.setDirectory(start);
    dialog.adjustSize();
    Platform::centreOnWorkArea(&dialog);
    if (dialog.exec() != QDialog::Accepted) return QString();
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return QString();
    return QDir::toNativeSeparators(chosen.first());
}
