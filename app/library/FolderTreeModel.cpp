/*
 * Presents a lazily read tree of computer, volumes and folders as a single-column Qt item model,
 * and carries out folder actions on it. The tree is made of Node objects under an invisible Root:
 * one computer node at level 0, volumes at level 1 named by their root path, and folders at level
 * 2 and deeper. Children are read only when the view fetches them or a path is looked up.
 * readChildren lists them in sorted order, and mergeChildren fits that list into the existing
 * nodes with the row signals Qt needs. An optional QFileSystemWatcher re-merges changed folders.
 * Create, rename, move and delete act on disk first and then update the nodes, and setData and
 * dropMimeData route edits and drops to rename and move.
 */
#include "FolderTreeModel.h"

#include "LibraryPath.h"
#include "UnitFunction.h"

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QMimeData>
#include <QSet>
#include <QStorageInfo>
#include <QSysInfo>
#include <algorithm>

// One tree item; the model index's internal pointer points at it, and the parent owns it through
// children.
struct FolderTreeModel::Node
{
    QString name;  // folder name; for a volume its root path
    QString label; // shown text
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    // -1 for Root, 0 for the computer, 1 for a volume and 2 or more for folders.
    int level = -1;
    // Must equal the node's place in parent->children, since indexOf builds indexes from it;
    // renumber restores this after every insert or erase.
    int row = 0;
    // Set once the children have been read; until then the view is offered a fetch.
    bool loaded = false;

    // Only rows from the changed position on need new numbers.
    void renumber(size_t from = 0)
    {
        for (size_t i = from; i < children.size(); ++i)
            children[i]->row = static_cast<int>(i);
    }
    Node *child(const QString &childName) const
    {
        for (const auto &c : children)
            if (c->name == childName) return c.get();
        return nullptr;
    }
};

namespace {
const char OwnerMimeType[] = "application/x-corvel-folder-owner";

QString volumeLabel(const QStorageInfo &volume)
{
    const QString root = QDir::fromNativeSeparators(volume.rootPath());
    const QString name = volume.displayName();
    // A volume whose display name is empty or only repeats its root shows just the root; otherwise
    // it shows "name (root)".
    return name.isEmpty() || name == root || name == volume.rootPath()
               ? root
               : QStringLiteral("%1 (%2)").arg(name, root);
}

bool volumeRootLess(const QString &a, const QString &b)
{
    // "/" sorts before every other root, and is never less than itself; all other roots go by
    // NameLess.
    if (a == QLatin1String("/") || b == QLatin1String("/")) return a == QLatin1String("/") && b != a;
    return NameLess(a, b);
}

// A name the operator may give a folder: not empty, no separator, not "." or "..".
bool isPlainName(const QString &name)
{
    // Both separators are refused, whichever platform the tree runs on.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

FolderTreeModel::ActionResult refuse(QString *message, const QString &text)
{
    if (message) *message = text;
    return FolderTreeModel::ActionResult::Refused;
}

FolderTreeModel::ActionResult failure(QString *message, const QString &text)
{
    if (message) *message = text;
    return FolderTreeModel::ActionResult::Failed;
}
} // namespace

FolderTreeModel::FolderTreeModel(QObject *parent) : QAbstractItemModel(parent), Root(std::make_unique<Node>())
{
    // Root counts as read because its only child, the computer, is added here by hand.
    Root->loaded = true;
    auto computer = std::make_unique<Node>();
    computer->parent = Root.get();
    computer->level = 0;
    const QString host = QSysInfo::machineHostName();
    computer->label = host.isEmpty() ? QStringLiteral("Computer") : host;
    Root->children.push_back(std::move(computer));
    // The volumes are read at once, so the computer node is expandable from the start.
    loadChildren(Root->children.front().get());
}

FolderTreeModel::~FolderTreeModel() = default;

void FolderTreeModel::setIconProvider(QAbstractFileIconProvider *provider)
{
    IconProvider = provider;
    // Only the computer row is announced, though every row's icon comes from the provider.
    emit dataChanged(computerIndex(), computerIndex(), {Qt::DecorationRole});
}

void FolderTreeModel::setComputerName(const QString &name)
{
    Root->children.front()->label = name;
    emit dataChanged(computerIndex(), computerIndex(), {Qt::DisplayRole});
}

QString FolderTreeModel::computerName() const
{
    return Root->children.front()->label;
}

// A non-empty list replaces the mounted volumes below the computer; an empty list goes back to the
// mounted volumes.
void FolderTreeModel::setVolumeRoots(const QStringList &roots)
{
    FixedVolumes.clear();
    for (const QString &root : roots)
        FixedVolumes << QDir::fromNativeSeparators(root);
    refresh(computerIndex());
}

bool FolderTreeModel::isBrowsableVolume(const QStorageInfo &volume)
{
    // The root file system counts whenever it is valid and ready, before the filters below are
    // applied.
    if (!volume.isValid() || !volume.isReady()) return false;
    const QString root = QDir::fromNativeSeparators(volume.rootPath());
    if (root == QLatin1String("/")) return true;
    if (!QFileInfo(root).isDir()) return false; // a single file bound into place
    const QByteArray type = volume.fileSystemType();
    static const QSet<QByteArray> pseudo = {"proc",        "sysfs",           "devtmpfs",    "devpts",
                                            "cgroup",      "cgroup2",         "securityfs",  "pstore",
                                            "debugfs",     "tracefs",         "configfs",    "fusectl",
                                            "mqueue",      "hugetlbfs",       "bpf",         "autofs",
                                            "binfmt_misc", "squashfs",        "overlay",     "nsfs",
                                            "ramfs",       "efivarfs",        "rpc_pipefs",  "nfsd",
                                            "selinuxfs",   "fuse.gvfsd-fuse", "fuse.portal", "fuse.snapfuse"};
    // Kernel, container and package-image file systems hold nothing an operator would browse.
    if (pseudo.contains(type)) return false;
    // A prefix counts only at a path boundary, so "/device" is not taken for "/dev".
    for (const char *system : {"/proc", "/sys", "/dev", "/snap", "/var/snap", "/var/lib/snapd"}) {
        const QString prefix = QString::fromLatin1(system);
        if (root == prefix || root.startsWith(prefix + QLatin1Char('/'))) return false;
    }
    // Memory file systems of the system itself (/run, /run/user/1000 ...);
    // removable media mounted under /run/media stay.
    if (type == "tmpfs" && (root == QLatin1String("/run") || root.startsWith(QLatin1String("/run/"))))
        return false;
    return true;
}

QStringList FolderTreeModel::mountedVolumeRoots()
{
    QStringList roots;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!isBrowsableVolume(volume)) continue;
        const QString root = QDir::fromNativeSeparators(volume.rootPath());
        // The same root mounted twice is listed once.
        if (!roots.contains(root)) roots << root;
    }
    std::sort(roots.begin(), roots.end(), volumeRootLess);
    return roots;
}

// --- Nodes and indexes ------------------------------------------------------------------

FolderTreeModel::Node *FolderTreeModel::nodeOf(const QModelIndex &index) const
{
    // Indexes from another model carry pointers of another kind, so they yield no node.
    if (!index.isValid() || index.model() != this) return nullptr;
    return static_cast<Node *>(index.internalPointer());
}

QModelIndex FolderTreeModel::indexOf(const Node *node) const
{
    // Root maps to the invalid index, as Qt's top-level parent.
    if (!node || node == Root.get()) return QModelIndex();
    return createIndex(node->row, 0, const_cast<Node *>(node));
}

QModelIndex FolderTreeModel::computerIndex() const
{
    return indexOf(Root->children.front().get());
}

QString FolderTreeModel::pathOfNode(const Node *node) const
{
    // The computer node has no path, and both data and the actions treat an empty path as "not a
    // folder".
    if (!node || node->level <= 0) return QString();
    if (node->level == 1) return node->name;
    // Joins the volume root with each folder name down the chain of parents.
    return JoinFolderPath(pathOfNode(node->parent), node->name);
}

QString FolderTreeModel::pathOf(const QModelIndex &index) const
{
    return pathOfNode(nodeOf(index));
}

int FolderTreeModel::levelOf(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    return node ? node->level : -1;
}

std::vector<std::pair<QString, QString>> FolderTreeModel::readChildren(const Node *node) const
{
    std::vector<std::pair<QString, QString>> result;
    if (node->level == 0) {
        // Fixed roots are shown as they are given, with the root as the label.
        if (FixedVolumes.isEmpty()) {
            const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
            QSet<QString> seen;
            for (const QStorageInfo &volume : volumes) {
                if (!isBrowsableVolume(volume)) continue;
                const QString root = QDir::fromNativeSeparators(volume.rootPath());
                if (seen.contains(root)) continue;
                seen.insert(root);
                result.emplace_back(root, volumeLabel(volume));
            }
        } else {
            for (const QString &root : FixedVolumes)
                result.emplace_back(root, root);
        }
        // Sorted the same way as mergeChildren expects, since it lines up both lists by position.
        std::sort(result.begin(), result.end(),
                  [](const auto &a, const auto &b) { return volumeRootLess(a.first, b.first); });
        return result;
    }
    const QStringList names =
        QDir(pathOfNode(node)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    result.reserve(static_cast<size_t>(names.size()));
    for (const QString &name : names)
        result.emplace_back(name, name);
    std::sort(result.begin(), result.end(),
              [](const auto &a, const auto &b) { return NameLess(a.first, b.first); });
    return result;
}

void FolderTreeModel::loadChildren(Node *node)
{
    if (node->loaded) return;
    // Marked read before reading, so a folder that cannot be read is not retried on every fetch,
    // and watching starts at the first read.
    node->loaded = true;
    watch(node);
    const auto wanted = readChildren(node);
    if (wanted.empty()) {
        // The view showed an expand mark while the folder was unread.
        const QModelIndex i = indexOf(node);
        if (i.isValid()) emit dataChanged(i, i);
        return;
    }
    // The node may already hold children that findNode added, so they are merged rather than
    // appended.
    mergeChildren(node, wanted);
}

void FolderTreeModel::mergeChildren(Node *node, const std::vector<std::pair<QString, QString>> &wanted)
{
    const QModelIndex parentIndex = indexOf(node);
    QSet<QString> keep;
    for (const auto &w : wanted)
        keep.insert(w.first);
    // Removal runs backwards so the rows still to be checked keep their positions.
    for (int i = static_cast<int>(node->children.size()) - 1; i >= 0; --i) {
        if (keep.contains(node->children[static_cast<size_t>(i)]->name)) continue;
        beginRemoveRows(parentIndex, i, i);
        node->children.erase(node->children.begin() + i);
        node->renumber(static_cast<size_t>(i));
        endRemoveRows();
    }
    // Both lists are in the same order, so the nodes that stay line up with
    // `wanted`; a name missing at its place is new.
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (i < node->children.size() && node->children[i]->name == wanted[i].first) {
            if (node->children[i]->label != wanted[i].second) {
                node->children[i]->label = wanted[i].second;
                const QModelIndex changed = indexOf(node->children[i].get());
                emit dataChanged(changed, changed);
            }
            continue;
        }
        auto child = std::make_unique<Node>();
        child->name = wanted[i].first;
        child->label = wanted[i].second;
        child->parent = node;
        child->level = node->level + 1;
        beginInsertRows(parentIndex, static_cast<int>(i), static_cast<int>(i));
        node->children.insert(node->children.begin() + static_cast<std::ptrdiff_t>(i), std::move(child));
        node->renumber(i);
        endInsertRows();
    }
}

void FolderTreeModel::refresh(const QModelIndex &index)
{
    Node *node = nodeOf(index);
    if (!node) return;
    // An unread node is read for the first time instead of being merged.
    if (!node->loaded) {
        loadChildren(node);
        return;
    }
    mergeChildren(node, readChildren(node));
}

void FolderTreeModel::removeNode(Node *node)
{
    Node *parent = node->parent;
    const int row = node->row;
    beginRemoveRows(indexOf(parent), row, row);
    // Erasing destroys the node and all its children, so the caller's pointer is dangling from
    // here on.
    parent->children.erase(parent->children.begin() + row);
    parent->renumber(static_cast<size_t>(row));
    endRemoveRows();
}

QModelIndex FolderTreeModel::indexForPath(const QString &path)
{
    Node *node = findNode(path, true);
    return node ? indexOf(node) : QModelIndex();
}

// The node of a folder path. With `read`, folders along the way are read from
// disk; without, only nodes already in the tree are found.
FolderTreeModel::Node *FolderTreeModel::findNode(const QString &path, bool read)
{
    if (path.isEmpty()) return nullptr;
    // Example: with the volumes "/" and "/media/usb", the path "/media/usb/jobs" matches both, and
    // the longer root wins with "jobs" left over.
    const QString wanted = QDir::cleanPath(QDir::fromNativeSeparators(path));
    Node *computer = Root->children.front().get();
    if (read) loadChildren(computer);

    // The volume whose root is the longest start of the path.
    Node *volume = nullptr;
    QString rest;
    for (const auto &v : computer->children) {
        const QString root = v->name;
        // Roots such as "/" end in a separator and others do not, so both forms are tried.
        const QString bare = root.endsWith(QLatin1Char('/')) ? root.chopped(1) : root;
        QString remainder;
        if (wanted == root || wanted == bare)
            remainder = QString();
        else if (root.endsWith(QLatin1Char('/')) && wanted.startsWith(root))
            remainder = wanted.mid(root.size());
        else if (wanted.startsWith(bare + QLatin1Char('/')))
            remainder = wanted.mid(bare.size() + 1);
        else
            continue;
        if (!volume || root.size() > volume->name.size()) {
            volume = v.get();
            rest = remainder;
        }
    }
    if (!volume) return nullptr;

    Node *node = volume;
    for (const QString &part : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (read) loadChildren(node);
        // The names are compared with letter case, so a path must give each folder name exactly.
        Node *next = node->child(part);
        if (!next && read) { // made since the node was read
            // With read, a folder that is missing is re-read once before the lookup gives up.
            mergeChildren(node, readChildren(node));
            next = node->child(part);
        }
        if (!next) return nullptr;
        node = next;
    }
    return node;
}

void FolderTreeModel::setWatching(bool on)
{
    // Turning watching on or off twice in a row does nothing.
    if (on == (Watcher != nullptr)) return;
    if (!on) {
        // Deleting the watcher drops all its paths, so turning it on again walks the tree anew.
        delete Watcher;
        Watcher = nullptr;
        return;
    }
    Watcher = new QFileSystemWatcher(this);
    connect(Watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString &path) {
        // The lookup does not read from disk, so a change in a folder that was never expanded
        // loads nothing.
        Node *node = findNode(path, false);
        if (node && node->loaded && node->level >= 1) mergeChildren(node, readChildren(node));
    });
    // The folders read so far.
    std::vector<Node *> pending{Root->children.front().get()};
    while (!pending.empty()) {
        Node *node = pending.back();
        pending.pop_back();
        // Unread nodes are skipped, because they are watched when loadChildren reads them.
        if (!node->loaded) continue;
        watch(node);
        for (const auto &c : node->children)
            pending.push_back(c.get());
    }
}

void FolderTreeModel::watch(const Node *node)
{
    // The computer node has no path and is never watched.
    if (!Watcher || node->level < 1) return;
    const QString path = pathOfNode(node);
    // The check keeps a folder from being added to the watcher twice.
    if (!Watcher->directories().contains(path)) Watcher->addPath(path);
}

// --- Folder actions ----------------------------------------------------------------------

QString FolderTreeModel::text(Message message) const
{
    // Must list one text per Message value, in the enum's order.
    static const char *const builtIn[MessageCount] = {
        "Choose a drive or folder first.",
        "The new folder needs a plain name.",
        "The folder %1 could not be created.",
        "Only folders can be renamed.",
        "A folder needs a name.",
        "That name is already taken here.",
        "A folder name cannot hold \"/\" or \"\\\", nor be \".\" or \"..\".",
        "%1 already exists.",
        "The folder %1 could not be renamed to %2.",
        "Only folders can be moved.",
        "Drop the folder on a drive or folder.",
        "A folder cannot be moved into itself or a folder whose path holds it.",
        "The folder is already there.",
        "The folder %1 could not be moved to %2 (it may be in use, or the destination is on another drive).",
        "Only folders can be deleted.",
        "The folder %1 could not be deleted entirely; what is left is in use or protected.",
    };
    // A text set in Texts at the message's position takes the place of the built-in English one.
    return message < Texts.size() ? Texts.at(message) : QString::fromUtf8(builtIn[message]);
}

QString FolderTreeModel::newFolderName(const QModelIndex &parent, const QString &baseName) const
{
    const QString folder = pathOf(parent);
    QString name = baseName;
    // Example: with "New" and "New (2)" already present the name is "New (3)"; a free base name is
    // kept as it is.
    for (int n = 2; QFileInfo::exists(JoinFolderPath(folder, name)); ++n)
        name = QStringLiteral("%1 (%2)").arg(baseName).arg(n);
    return name;
}

FolderTreeModel::ActionResult FolderTreeModel::createFolder(const QModelIndex &parent,
                                                            const QString &baseName, QModelIndex *created,
                                                            QString *message)
{
    if (created) *created = QModelIndex();
    Node *node = nodeOf(parent);
    // A volume can take new folders; the computer cannot.
    if (!node || node->level < 1) return refuse(message, text(ChooseFolderFirst));
    if (!isPlainName(baseName)) return refuse(message, text(NeedsPlainName));
    const QString name = newFolderName(parent, baseName);
    const QString path = JoinFolderPath(pathOfNode(node), name);
    // Success is judged by the folder existing after the refresh, not by this call.
    ForceFolder(path);
    refresh(parent);
    if (!FolderExists(path)) return failure(message, text(NotCreated).arg(QDir::toNativeSeparators(path)));
    // refresh has just read the parent, so the new folder's node is found if it is there.
    if (created) *created = indexOf(node->child(name));
    return ActionResult::Done;
}

FolderTreeModel::ActionResult FolderTreeModel::renameFolder(const QModelIndex &index, const QString &newName,
                                                            QString *message)
{
    Node *node = nodeOf(index);
    // Volumes and the computer cannot be renamed.
    if (!node || node->level < 2) return refuse(message, text(OnlyFoldersRenamed));
    if (newName.isEmpty()) return refuse(message, text(NeedsName));
    for (const auto &sibling : node->parent->children)
        if (sibling->name == newName) return refuse(message, text(NameTaken));
    if (!isPlainName(newName)) return refuse(message, text(NotAPlainName));

    const QString folder = pathOfNode(node->parent);
    const QString from = JoinFolderPath(folder, node->name);
    const QString to = JoinFolderPath(folder, newName);
    // A target that differs only in letter case passes, so "Jobs" can become "jobs" where the file
    // system sees both names as one folder.
    if (QFileInfo::exists(to) && to.compare(from, Qt::CaseInsensitive) != 0)
        return failure(message, text(AlreadyExists).arg(QDir::toNativeSeparators(to)));
    if (!QDir().rename(from, to)) {
        // The parent is re-read so the tree shows what the failed rename left on disk.
        refresh(indexOf(node->parent));
        return failure(message, text(NotRenamed).arg(QDir::toNativeSeparators(from), newName));
    }

    node->name = newName;
    node->label = newName;
    const QModelIndex changed = indexOf(node);
    emit dataChanged(changed, changed);
    // Keep the folders in name order.
    Node *parent = node->parent;
    const int from_row = node->row;
    int to_row = 0;
    for (const auto &sibling : parent->children)
        if (sibling.get() != node && NameLess(sibling->name, newName)) ++to_row;
    if (to_row != from_row) {
        beginMoveRows(indexOf(parent), from_row, from_row, indexOf(parent),
                      to_row > from_row ? to_row + 1 : to_row);
        auto owned = std::move(parent->children[static_cast<size_t>(from_row)]);
        parent->children.erase(parent->children.begin() + from_row);
        parent->children.insert(parent->children.begin() + to_row, std::move(owned));
        parent->renumber();
        endMoveRows();
    }
    return ActionResult::Done;
}

FolderTreeModel::ActionResult FolderTreeModel::moveFolder(const QModelIndex &source,
                                                          const QModelIndex &target, QString *message)
{
    Node *node = nodeOf(source);
    Node *into = nodeOf(target);
    if (!node || node->level < 2) return refuse(message, text(OnlyFoldersMoved));
    if (!into || into->level < 1) return refuse(message, text(DropOnFolder));
    const QString from = pathOfNode(node);
    const QString destination = pathOfNode(into);
    // Dropping a folder on itself or on one of its own subfolders is refused here.
    if (destination.contains(from)) return refuse(message, text(IntoItself));
    const QString to = JoinFolderPath(destination, node->name);
    // Dropping a folder on its own parent moves nothing.
    if (to == from) return refuse(message, text(AlreadyThere));
    if (QFileInfo::exists(to)) return failure(message, text(AlreadyExists).arg(QDir::toNativeSeparators(to)));
    if (!QDir().rename(from, to)) {
        return failure(message, text(NotMoved).arg(QDir::toNativeSeparators(from),
                                                   QDir::toNativeSeparators(destination)));
    }
    // The source node is gone after this call; the target node is re-read only when it was already
    // read, and otherwise it reads on expand.
    removeNode(node);
    if (into->loaded) mergeChildren(into, readChildren(into));
    return ActionResult::Done;
}

FolderTreeModel::ActionResult FolderTreeModel::deleteFolder(const QModelIndex &index, QString *message)
{
    Node *node = nodeOf(index);
    if (!node || node->level < 2) return refuse(message, text(OnlyFoldersDeleted));
    const QString path = pathOfNode(node);
    Node *parent = node->parent;
    // QFileInfo follows links, so the link test has to come before any folder removal.
    if (QFileInfo(path).isSymLink())
        QFile::remove(path); // a link to a folder: the link goes, what it points to stays
    else
        DeleteFolderTree(path);
    // A link that is left but dangles makes exists() false, so the link is tested for on its own.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        // Re-reading shows the subfolders that could not be deleted.
        if (node->loaded) mergeChildren(node, readChildren(node));
        return failure(message, text(NotDeleted).arg(QDir::toNativeSeparators(path)));
    }
    removeNode(node);
    // Re-read in case the deletion changed the parent folder beyond this one node.
    mergeChildren(parent, readChildren(parent));
    return ActionResult::Done;
}

// --- Item model ----------------------------------------------------------------------------

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0) return QModelIndex();
    // An invalid parent stands for Root, whose only row is the computer.
    const Node *node = parent.isValid() ? nodeOf(parent) : Root.get();
    if (!node || row >= static_cast<int>(node->children.size())) return QModelIndex();
    return createIndex(row, 0, node->children[static_cast<size_t>(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex &child) const
{
    const Node *node = nodeOf(child);
    // The computer's parent is Root, which Qt sees as the invalid index.
    if (!node || !node->parent || node->parent == Root.get()) return QModelIndex();
    return indexOf(node->parent);
}

int FolderTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0) return 0;
    const Node *node = parent.isValid() ? nodeOf(parent) : Root.get();
    return node ? static_cast<int>(node->children.size()) : 0;
}

int FolderTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool FolderTreeModel::hasChildren(const QModelIndex &parent) const
{
    const Node *node = parent.isValid() ? nodeOf(parent) : Root.get();
    if (!node) return false;
    // An unread folder reports children, so the view draws an expand mark and later asks
    // fetchMore.
    return !node->loaded || !node->children.empty(); // unread folders may have folders
}

bool FolderTreeModel::canFetchMore(const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    // Root and the computer are always read, so only folder and volume rows are fetched.
    return node && !node->loaded;
}

void FolderTreeModel::fetchMore(const QModelIndex &parent)
{
    if (Node *node = nodeOf(parent)) loadChildren(node);
}

QVariant FolderTreeModel::data(const QModelIndex &index, int role) const
{
    const Node *node = nodeOf(index);
    if (!node) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        // Volumes show their label, which may hold a display name, while folders show their name.
        return node->level == 0 ? node->label : node->level == 1 ? node->label : node->name;
    case Qt::EditRole:
        return node->level == 1 ? node->label : node->name;
    case Qt::ToolTipRole:
    case PathRole:
        // The computer node gives an empty path.
        return QDir::toNativeSeparators(pathOfNode(node));
    case LevelRole:
        return node->level;
    case Qt::DecorationRole:
        if (!IconProvider) return QVariant();
        if (node->level == 0) return IconProvider->icon(QAbstractFileIconProvider::Computer);
        if (node->level == 1) return IconProvider->icon(QAbstractFileIconProvider::Drive);
        return IconProvider->icon(QAbstractFileIconProvider::Folder);
    default:
        return QVariant();
    }
}

bool FolderTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole) return false;
    QString message;
    // A refused rename only returns false; the signal is emitted for failures on disk alone.
    const ActionResult result = renameFolder(index, value.toString(), &message);
    if (result == ActionResult::Failed) emit folderActionFailed(message);
    return result == ActionResult::Done;
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    if (!node) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (node->level >= 1) f |= Qt::ItemIsDropEnabled;
    // Volumes only receive drops, while folders can also be dragged and renamed in place.
    if (node->level >= 2) f |= Qt::ItemIsDragEnabled | Qt::ItemIsEditable;
    return f;
}

Qt::DropActions FolderTreeModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions FolderTreeModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

QString FolderTreeModel::folderMimeType()
{
    return QStringLiteral("application/x-corvel-folder");
}

QStringList FolderTreeModel::mimeTypes() const
{
    return {folderMimeType()};
}

QByteArray FolderTreeModel::ownerToken() const
{
    // The process id and the model's address single out this model instance, so drags from another
    // window or program do not match.
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
           QByteArray::number(reinterpret_cast<quintptr>(this));
}

QMimeData *FolderTreeModel::mimeData(const QModelIndexList &indexes) const
{
    // Only the first folder among the dragged indexes is carried.
    for (const QModelIndex &i : indexes) {
        const Node *node = nodeOf(i);
        if (!node || node->level < 2) continue;
        auto *data = new QMimeData;
        data->setData(folderMimeType(), pathOfNode(node).toUtf8());
        data->setData(QString::fromLatin1(OwnerMimeType), ownerToken());
        return data;
    }
    return nullptr;
}

bool FolderTreeModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                      const QModelIndex &parent) const
{
    // Only folders dragged from this tree, dropped on a drive or folder node.
    return data && action == Qt::MoveAction && data->hasFormat(folderMimeType()) &&
           data->data(QString::fromLatin1(OwnerMimeType)) == ownerToken() && levelOf(parent) >= 1;
}

bool FolderTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                   const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    const QString sourcePath = QString::fromUtf8(data->data(folderMimeType()));
    // The persistent index follows any row changes that handlers of dropTargetChosen make before
    // the move.
    const QPersistentModelIndex target(parent);
    emit dropTargetChosen(target);
    if (!target.isValid()) return false;
    // The source is found again by path, reading folders as needed, because the dragged node may
    // have been replaced since the drag began.
    const QModelIndex source = indexForPath(sourcePath);
    QString message;
    const ActionResult result = moveFolder(source, target, &message);
    if (result == ActionResult::Failed) emit folderActionFailed(message);
    return result == ActionResult::Done;
}
