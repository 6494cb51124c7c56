/*
 * Converts the main window's state to and from option text. getOption and restoreMainLines carry
 * the four [Main] lines through LibraryPane. getWindowsSize and setWindowsSize carry the
 * comma-joined geometry list, reading and writing the same positions: width, height, tree
 * splitter, main splitter, two lower-splitter sizes, then one width per file-table column. store
 * is the write path used at close: it hands both texts to TOption and then saves the file.
 */
#include "MainWindowState.h"

#include "CommaText.h"
#include "FileTable.h"
#include "LibraryPane.h"
#include "UnitOption.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLayout>
#include <QSplitter>
#include <QTableView>
#include <QWidget>

namespace {
// Sets a splitter's first sizes exactly; the last widget takes what is left.
void setLeadingSizes(QSplitter *splitter, const QList<int> &leading)
{
    // The splitter's length along its orientation, minus the handles between its widgets; for
    // example, 600 px wide with 3 widgets and 5 px handles leaves 590 to share.
    const int total = (splitter->orientation() == Qt::Horizontal ? splitter->width() : splitter->height()) -
                      splitter->handleWidth() * (splitter->count() - 1);
    QList<int> sizes = leading;
    int used = 0;
    for (int s : leading)
        used += s;
    // Clamped at zero, so leading sizes larger than the splitter never give the last widget a
    // negative size.
    sizes << std::max(0, total - used);
    splitter->setSizes(sizes);
}

void activateLayout(QWidget *widget)
{
    if (QLayout *l = widget->layout()) l->activate();
}
} // namespace

MainWindowState::MainWindowState(QWidget *window, LibraryPane *library) : Window(window), Library(library) {}

QStringList MainWindowState::getOption() const
{
    return {Library->selectedFolder(), CommaTextJoin(Library->maskList()), Library->mask(),
            Library->fontBox()->currentText()};
}

QStringList MainWindowState::getDefault(const OptionEnvironment &env)
{
    return OptionDefaults::mainValues(env) << getWindowsSizeDefault(env);
}

QString MainWindowState::getWindowsSizeDefault(const OptionEnvironment &env)
{
    return OptionDefaults::mainWindowsSize(env);
}

void MainWindowState::setWindowsSize(const QString &text)
{
    QList<int> v;
    // The option store repairs geometry on reading; never apply half of a bad text.
    if (!OptionDefaults::ParseGeometry(text, &v) || v.size() < 11) return;
    Window->resize(v[0], v[1]);
    // The window's layout is activated right after the resize, so the splitters report their new
    // lengths before setLeadingSizes measures them; otherwise the remainder would come from the
    // old sizes.
    activateLayout(Window);
    setLeadingSizes(Library->mainSplitter(), {v[3]});
    activateLayout(Library->upperPane());
    activateLayout(Library->lowerPane());
    // The upper and lower panes are laid out first, so the tree and lower splitters are measured
    // at their final sizes.
    setLeadingSizes(Library->treeSplitter(), {v[2]});
    setLeadingSizes(Library->lowerSplitter(), {v[4], v[5]});
    // Each column width is set on both the header and the table view, so the two stay aligned.
    for (int i = 0; i < FileTable::ColumnCount; ++i) {
        Library->header()->resizeSection(i, v[6 + i]);
        Library->fileList()->setColumnWidth(i, v[6 + i]);
    }
}

QString MainWindowState::getWindowsSize() const
{
    QStringList v{QString::number(Window->width()),
                  QString::number(Window->height()),
                  QString::number(Library->treeSplitter()->sizes().value(0)),
                  QString::number(Library->mainSplitter()->sizes().value(0)),
                  QString::number(Library->lowerSplitter()->sizes().value(0)),
                  QString::number(Library->lowerSplitter()->sizes().value(1))};
    for (int i = 0; i < FileTable::ColumnCount; ++i)
        v << QString::number(Library->header()->sectionSize(i));
    return v.join(QLatin1Char(','));
}

void MainWindowState::restoreMainLines(const QStringList &main)
{
    Library->selectStartFolder(main.value(0));
    Library->setMaskList(CommaTextSplit(main.value(1)));
    Library->maskBox()->setCurrentText(main.value(2));
    Library->fontBox()->setCurrentText(main.value(3));
}

bool MainWindowState::store(TOption *option, QString *error) const
{
    option->setOptionList(TOption::Main, getOption());
    option->setWindowsSize(0, getWindowsSize());
    return option->SaveOption(error);
}
