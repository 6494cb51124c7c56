#include "FileDialogs.h"

#include "PlatformGui.h"

#include <QAbstractItemDelegate>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QListView>
#include <QLocale>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <algorithm>

namespace Platform {

namespace {

enum Column
{
    Name = 0,
    Size = 1,
    Type = 2,
    Modified = 3
};

// Beyond this a type name ("OpenDocument Spreadsheet template") is cut at its end.
constexpr int TypeColumnLimit = 220;
constexpr int NameColumnAtLeast = 180;

// The file system model's rows with the modification time in a fixed format.
class FixedTimeModel : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole && index.column() == Modified)
            if (const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel())) {
                const QDateTime time = files->lastModified(mapToSource(index));
                return time.isValid() ? time.toString(QLatin1String(FileDialogTimeFormat)) : QString();
            }
        return QIdentityProxyModel::data(index, role);
    }
};

// What a cell needs beyond its text: the item's margins on both sides and some air.
int cellMargins(const QWidget *view)
{
    return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 8;
}

int widestText(const QFontMetrics &metrics, const QStringList &texts)
{
    int widest = 0;
    for (const QString &t : texts)
        widest = std::max(widest, metrics.horizontalAdvance(t));
    return widest;
}

void growSection(QHeaderView *header, int section, int width)
{
    if (header->sectionSize(section) < width) header->resizeSection(section, width);
}

// The type column after a folder is listed: as wide as its types, up to a limit.
void fitTypes(QTreeView *tree)
{
    QAbstractItemModel *model = tree->model();
    const QModelIndex root = tree->rootIndex();
    QStringList types{model->headerData(Type, Qt::Horizontal).toString()};
    for (int row = 0, rows = std::min(model->rowCount(root), 2000); row < rows; ++row)
        types << model->index(row, Type, root).data().toString();
    const int wanted = widestText(tree->fontMetrics(), types) + cellMargins(tree);
    growSection(tree->header(), Type, std::min(wanted, TypeColumnLimit));
}

// At the dialog's first showing, when its parts have their sizes: the places
// list as wide as its names ("Computer"), the dialog wide enough for that and
// every column of the list.
class FirstShowWidener : public QObject
{
public:
    FirstShowWidener(QFileDialog *dialog, QTreeView *tree) : QObject(dialog), Dialog(dialog), Tree(tree) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == Dialog && event->type() == QEvent::Show) {
            widen();
            deleteLater(); // once: later showings keep the size the operator gave
        }
        return false;
    }

private:
    void widen()
    {
        auto *sidebar = Dialog->findChild<QListView *>(QStringLiteral("sidebar"));
        auto *splitter = Dialog->findChild<QSplitter *>(QStringLiteral("splitter"));
        int sidebarWanted = 0, sidebarGrowth = 0;
        if (sidebar && splitter && splitter->count() == 2 && splitter->sizes().size() == 2) {
            // As the list's delegate lays a place out: icon, text and their margins.
            QStyleOptionViewItem option;
            option.initFrom(sidebar);
            // An icon is no wider than a row is high.
            const int row = sidebar->visualRect(sidebar->model()->index(0, 0)).height();
            option.decorationSize = sidebar->iconSize().isValid() ? sidebar->iconSize() : QSize(row, row);
            option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
            int widest = 0;
            for (int row = 0; row < sidebar->model()->rowCount(); ++row)
                widest = std::max(
                    widest,
                    sidebar->itemDelegate()->sizeHint(option, sidebar->model()->index(row, 0)).width());
            sidebarWanted = widest + 2 * sidebar->frameWidth() + 2 * sidebar->spacing() + 4;
            sidebarGrowth = std::max(0, sidebarWanted - splitter->sizes().at(0));
        }
        const QHeaderView *header = Tree->header();
        int columns = 0;
        for (int i = 0; i < header->count(); ++i)
            if (!header->isSectionHidden(i)) columns += header->sectionSize(i);
        // Room for the scroll bar that a long folder brings.
        const QScrollBar *bar = Tree->verticalScrollBar();
        const int scrollBar = bar->isVisible() ? 0 : bar->sizeHint().width();
        const int listGrowth = std::max(0, columns + scrollBar + 2 - Tree->viewport()->width());
        const int limit = std::max(workArea().width() * 9 / 10, Dialog->width());
        const int width = std::min(Dialog->width() + sidebarGrowth + listGrowth, limit);
        const int growth = width - Dialog->width();
        // On a small screen the name column gives up what the screen lacks, down to a limit.
        const int lacking = sidebarGrowth + listGrowth - growth;
        QHeaderView *names = Tree->header();
        if (lacking > 0)
            names->resizeSection(Name, std::max(NameColumnAtLeast, names->sectionSize(Name) - lacking));
        if (growth > 0) // about its centre: the dialog was placed before it was shown
            Dialog->setGeometry(Dialog->x() - growth / 2, Dialog->y(), width, Dialog->height());
        if (sidebarGrowth > 0) {
            const int total = splitter->sizes().at(0) + splitter->sizes().at(1) + growth;
            splitter->setSizes({sidebarWanted, std::max(1, total - sidebarWanted)});
        }
    }

    QFileDialog *Dialog;
    QTreeView *Tree;
};

} // namespace

void makeFileDialogReadable(QFileDialog *dialog)
{
    auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!tree) return; // the desktop's own dialog
    dialog->setProxyModel(new FixedTimeModel(dialog));

    // The size and date columns from the widest texts they can show; the model
    // writes sizes in the system locale and Qt's translation.
    const QFontMetrics metrics = tree->fontMetrics();
    const QLocale system = QLocale::system();
    QHeaderView *header = tree->header();
    QAbstractItemModel *model = tree->model();
    const int margins = cellMargins(tree);
    growSection(header, Name, NameColumnAtLeast);
    growSection(
        header, Size,
        widestText(metrics, {model->headerData(Size, Qt::Horizontal).toString(),
                             system.formattedDataSize(1023), system.formattedDataSize(1023 * 1024 + 1013),
                             system.formattedDataSize(1023LL * 1024 * 1024 + 1013 * 1024)}) +
            margins);
    growSection(
        header, Modified,
        widestText(
            metrics,
            {model->headerData(Modified, Qt::Horizontal).toString(),
             QDateTime(QDate(2000, 12, 28), QTime(20, 28)).toString(QLatin1String(FileDialogTimeFormat))}) +
            margins);
    fitTypes(tree);
    QObject::connect(dialog, &QFileDialog::directoryEntered, tree, [tree] { fitTypes(tree); });
    if (auto *files = dialog->findChild<QFileSystemModel *>())
        QObject::connect(files, &QFileSystemModel::directoryLoaded, tree, [tree] { fitTypes(tree); });

    dialog->installEventFilter(new FirstShowWidener(dialog, tree));
}

} // namespace Platform
