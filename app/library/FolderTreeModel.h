#pragma once

#include <QAbstractItemModel>
#include <QStringList>
#include <memory>
#include <vector>

class QAbstractFileIconProvider;
class QFileSystemWatcher;
class QStorageInfo;

// The folder tree: the computer (level 0), below it the file-system roots and
// mounted volumes (level 1), below them their folders (level 2 and deeper).
// Hidden folders and files are not shown. A node's folders are read from disk
// when it is first expanded and again when refresh() is called; with
// setWatching(true) the folders read so far are watched, and folders made or
// removed on disk by anyone show up by themselves. Folder actions (new, rename, move, delete) work on disk
// and show the disk's state afterwards. A tree view can drive renaming (edit
// role) and moving (drag and drop, best with the view's drag-drop overwrite
// mode on, so that a drop lands on the node under the pointer; a drop between
// nodes counts as a drop on their parent). The model moves the folder itself
// when it is dropped; the view's own removal or clearing of the dragged item
// afterwards is refused and changes nothing.
class FolderTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Roles
    {
        PathRole = Qt::UserRole + 1,
        LevelRole
    };
    // The messages of the folder actions, in the order of their language lines.
    enum Message
    {
        ChooseFolderFirst,
        NeedsPlainName,
        NotCreated, // %1 the folder
        OnlyFoldersRenamed,
        NeedsName,
        NameTaken,
        NotAPlainName,
        AlreadyExists, // %1 the path
        NotRenamed,    // %1 the folder, %2 the new name
        OnlyFoldersMoved,
        DropOnFolder,
        IntoItself,
        AlreadyThere,
        NotMoved, // %1 the folder, %2 the destination
        OnlyFoldersDeleted,
        NotDeleted, // %1 the folder
        MessageCount
    };
    // The messages' texts in the window's language; a missing one keeps its built-in text.
    void setMessageTexts(const QStringList &texts) { Texts = texts; }
    QString text(Message message) const;

    enum class ActionResult
    {
        Done,
        Refused, // the rules do not allow it; nothing was changed (message says why)
        Failed   // the disk refused; the tree shows the disk's state (message says why)
    };
    Q_ENUM(ActionResult)

    explicit FolderTreeModel(QObject *parent = nullptr);
    ~FolderTreeModel() override;

    // Icons for the computer, volume and folder nodes; none when null (the default).
    void setIconProvider(QAbstractFileIconProvider *provider);
    void setComputerName(const QString &name);
    QString computerName() const;
    // Replaces the volumes by these root folders (for instance a fixed set of
    // shop folders); an empty list goes back to the mounted volumes.
    void setVolumeRoots(const QStringList &roots);
    // The file-system roots and mounted volumes worth browsing: pseudo file
    // systems (proc, sysfs, tmpfs under /run, snaps ...) left out.
    static QStringList mountedVolumeRoots();
    static bool isBrowsableVolume(const QStorageInfo &volume);

    QModelIndex computerIndex() const;
    // Full path of a node ("/" between folders); empty for the computer node.
    QString pathOf(const QModelIndex &index) const;
    // 0 computer, 1 volume, 2 and deeper folder; -1 for an invalid index.
    int levelOf(const QModelIndex &index) const;
    // The node of a folder path, reading folders along the way; an invalid
    // index when the folder is not in the tree (missing, hidden, no volume).
    QModelIndex indexForPath(const QString &path);
    // Reads the node's folders from disk again (the volumes, for the computer
    // node). Folders that stay keep their nodes and what was read below them.
    void refresh(const QModelIndex &index);
    // Watch the folders read so far (and those read later) for folders that
    // appear or vanish. Off by default.
    void setWatching(bool on);

    // --- Folder actions -------------------------------------------------------------
    // The name a new folder in `parent` gets: `baseName`, else "baseName (2)",
    // "baseName (3)" ... the first that is not taken.
    QString newFolderName(const QModelIndex &parent, const QString &baseName) const;
    // Creates a new folder in `parent` (not the computer node) and re-reads
    // `parent`; *created is the new folder's node.
    ActionResult createFolder(const QModelIndex &parent, const QString &baseName,
                              QModelIndex *created = nullptr, QString *message = nullptr);
    // Gives a folder (level 2 or deeper) a new name on disk. An empty name, or
    // the name of any folder beside it (letter case included, its own name too),
    // is refused and the old name stays.
    ActionResult renameFolder(const QModelIndex &index, const QString &newName, QString *message = nullptr);
    // Moves a folder (level 2 or deeper) into `target`, keeping its name. Refused
    // when the source's path occurs anywhere within the target's path as text
    // (the folder itself, a folder inside it, or a path that merely contains it).
    ActionResult moveFolder(const QModelIndex &source, const QModelIndex &target, QString *message = nullptr);
    // Deletes a folder (level 2 or deeper) with everything in it, for good, and
    // removes its node. Ask the operator first: the deletion cannot be undone.
    ActionResult deleteFolder(const QModelIndex &index, QString *message = nullptr);

    // --- Item model --------------------------------------------------------------------
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    // Mime type of a dragged folder (its path, UTF-8).
    static QString folderMimeType();

signals:
    // A folder was dropped on `target`: the window selects it (the file list
    // then shows it), whether or not the move is allowed.
    void dropTargetChosen(const QModelIndex &target);
    // A rename or move started from the view failed on disk.
    void folderActionFailed(const QString &message);

private:
    QStringList Texts;
    struct Node;
    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(const Node *node) const;
    QString pathOfNode(const Node *node) const;
    void loadChildren(Node *node);
    void mergeChildren(Node *node, const std::vector<std::pair<QString, QString>> &wanted);
    std::vector<std::pair<QString, QString>> readChildren(const Node *node) const;
    void removeNode(Node *node);
    Node *findNode(const QString &path, bool read);
    void watch(const Node *node);
    QByteArray ownerToken() const;

    std::unique_ptr<Node> Root;
    QAbstractFileIconProvider *IconProvider = nullptr;
    QStringList FixedVolumes;
    QFileSystemWatcher *Watcher = nullptr;
};
