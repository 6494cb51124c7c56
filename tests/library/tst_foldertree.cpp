// The folder tree and its folder actions on a real temporary tree.
#include "FolderTreeModel.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Creates each relative path below root with mkpath, so missing parent folders appear too. It
// stops at the first folder that can't be made and returns false, keeping what was made before it;
// an empty list returns true.
bool makeFolders(const QString &root, const QStringList &folders)
{
    for (const QString &f : folders)
        if (!QDir().mkpath(root + "/" + f)) return false;
    return true;
}

// Fetches the node's children first when the model says more can be fetched, as a view does on
// expanding a node. It then returns the display texts of column 0 in row order, so comparisons
// also check the sort order. Once a node has been read, later calls show the rows the model
// already holds, which the refresh test relies on.
QStringList childNames(FolderTreeModel &model, const QModelIndex &parent)
{
    if (model.canFetchMore(parent)) model.fetchMore(parent);
    QStringList out;
    for (int r = 0; r < model.rowCount(parent); ++r)
        out << model.index(r, 0, parent).data().toString();
    return out;
}
} // namespace

// Each slot gets a fresh temporary tree from init and loses it in cleanup; a slot with a _data
// partner runs once per data row.
class FolderTreeTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void computerVolumesFolders();
    void mountedVolumesLeaveOutPseudoFileSystems();
    void childrenReadWhenExpandedAndOnRefresh();
    void newFolderTwice();
    void rename_data();
    void rename();
    void move_data();
    void move();
    void dragAndDropMovesAndSelectsTheTarget();
    void deleteEverythingInIt();

private:
    // Deleting the QTemporaryDir removes the whole tree, so cleanup releases it only after the
    // model that shows it.
    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<FolderTreeModel> Model;
    // QAbstractItemModelTester checks the model's consistency on every change signal during a
    // test, and it reads every node it sees.
    std::unique_ptr<QAbstractItemModelTester> Tester;
    QString root() const { return Dir->path(); }
    // Maps a path relative to the temporary root to its model index; "" gives the volume node,
    // because the only volume root is root() itself.
    QModelIndex at(const QString &relative) { return Model->indexForPath(root() + relative); }
};

void FolderTreeTest::init()
{
    // A new directory per test keeps the renames, moves and deletes of one test from reaching the
    // next.
    Dir = std::make_unique<QTemporaryDir>();
    // NC holds lathe (with old) and mill; NC2 shares the letters NC with a sibling; .hidden checks
    // that hidden folders are left out of the tree.
    QVERIFY(makeFolders(root(), {"NC/lathe/old", "NC/mill", "NC2", "Zeta", ".hidden/inner"}));
    // Opening for writing creates an empty file, which the tree must not list among folders.
    QFile file(root() + "/NC/O1.nc");
    QVERIFY(file.open(QIODevice::WriteOnly));
    Model = std::make_unique<FolderTreeModel>();
    // Limiting the volumes to the temporary root keeps the tree small and independent of the
    // machine's mounts.
    Model->setVolumeRoots({root()});
    Tester = std::make_unique<QAbstractItemModelTester>(Model.get());
}

void FolderTreeTest::cleanup()
{
    // Released in reverse order of use: the tester watches the model, and the model shows the
    // directory.
    Tester.reset();
    Model.reset();
    Dir.reset();
}

void FolderTreeTest::computerVolumesFolders()
{
    // The computer node is the single top-level row, at level 0 with an empty path; its one child
    // is the volume.
    const QModelIndex computer = Model->computerIndex();
    QCOMPARE(Model->rowCount(), 1);
    QCOMPARE(Model->levelOf(computer), 0);
    QCOMPARE(Model->pathOf(computer), QString());
    QCOMPARE(childNames(*Model, computer), QStringList{root()});

    const QModelIndex volume = Model->index(0, 0, computer);
    QCOMPARE(Model->levelOf(volume), 1);
    QCOMPARE(Model->pathOf(volume), root());
    // Files and hidden folders are not shown; name order ignores letter case.
    QCOMPARE(childNames(*Model, volume), (QStringList{"NC", "NC2", "Zeta"}));

    const QModelIndex lathe = at("/NC/lathe");
    QVERIFY(lathe.isValid());
    QCOMPARE(Model->levelOf(lathe), 3);
    QCOMPARE(Model->pathOf(lathe), root() + "/NC/lathe");
    QCOMPARE(lathe.data(FolderTreeModel::PathRole).toString(),
             QDir::toNativeSeparators(root() + "/NC/lathe"));
    // A trailing slash finds the same node.
    QCOMPARE(Model->indexForPath(root() + "/NC/lathe/"), lathe);
    QVERIFY(!at("/.hidden").isValid());
    QVERIFY(!at("/missing").isValid());
    // A path outside every volume root has no node.
    QVERIFY(!Model->indexForPath("/somewhere/else").isValid());

    // Only folders can be dragged or renamed; drops go on volumes and folders.
    QVERIFY(!(Model->flags(computer) & Qt::ItemIsDropEnabled));
    // The volume node can be neither renamed nor dragged; only folder nodes below it can.
    QVERIFY(!(Model->flags(volume) & (Qt::ItemIsEditable | Qt::ItemIsDragEnabled)));
    QVERIFY(Model->flags(lathe) & Qt::ItemIsEditable);
    QVERIFY(Model->flags(lathe) & Qt::ItemIsDragEnabled);
}

// Runs on the machine's real mounts with a model that keeps its default volume roots.
void FolderTreeTest::mountedVolumesLeaveOutPseudoFileSystems()
{
    FolderTreeModel model;
    // The test requires "/" to be the first root, and no root under /proc, /sys, /dev or /snap, or
    // tmpfs under /run.
    const QStringList roots = FolderTreeModel::mountedVolumeRoots();
    QCOMPARE(childNames(model, model.computerIndex()).size(), roots.size());
    QVERIFY(roots.contains("/"));
    QCOMPARE(roots.first(), QStringLiteral("/"));
    for (const QString &r : roots) {
        QVERIFY2(!r.startsWith("/proc") && !r.startsWith("/sys") && !r.startsWith("/dev") &&
                     !r.startsWith("/snap"),
                 qPrintable(r));
        const QStorageInfo volume(r);
        QVERIFY2(!(volume.fileSystemType() == "tmpfs" && r.startsWith("/run")), qPrintable(r));
    }
    // Checks isBrowsableVolume directly for pseudo file system types; types not mounted on this
    // machine are simply not checked.
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        const QByteArray type = volume.fileSystemType();
        if (type == "proc" || type == "sysfs" || type == "devpts" || type == "cgroup2")
            QVERIFY2(!FolderTreeModel::isBrowsableVolume(volume), qPrintable(volume.rootPath()));
    }
    // Any folder of the machine is found below its volume.
    const QModelIndex tmp = model.indexForPath(root() + "/NC");
    // The temporary folder lies on some real volume, so the default model finds it without
    // setVolumeRoots.
    QVERIFY(tmp.isValid());
    QCOMPARE(model.pathOf(tmp), root() + "/NC");
}

void FolderTreeTest::childrenReadWhenExpandedAndOnRefresh()
{
    // A model of its own: the model tester reads every node it sees.
    FolderTreeModel model;
    model.setVolumeRoots({root()});
    auto at = [&](const QString &relative) { return model.indexForPath(root() + relative); };
    const QModelIndex nc = at("/NC");
    // Before expanding, the node offers children (hasChildren, canFetchMore) yet has no rows; the
    // read happens in fetchMore.
    QVERIFY(model.canFetchMore(nc));
    QVERIFY(model.hasChildren(nc));
    QCOMPARE(model.rowCount(nc), 0); // not read before it is expanded
    QCOMPARE(childNames(model, nc), (QStringList{"lathe", "mill"}));
    QVERIFY(!model.canFetchMore(nc));

    // The disk changes behind the tree's back: shown after refresh only.
    QVERIFY(makeFolders(root(), {"NC/drill"}));
    // Changes the disk without telling the model.
    QVERIFY(QDir(root() + "/NC/mill").removeRecursively());
    // A persistent index, so it can be checked after refresh has changed rows around it.
    const QPersistentModelIndex lathe = at("/NC/lathe");
    // lathe was never read, so its first fetch sees the disk as it is now.
    QCOMPARE(childNames(model, lathe), QStringList{"old"});
    // NC was read before the change, so it still lists mill and not drill.
    QCOMPARE(childNames(model, nc), (QStringList{"lathe", "mill"}));
    // refresh re-reads NC: drill is added, mill is dropped, and the case-insensitive order puts
    // drill first.
    model.refresh(nc);
    QCOMPARE(childNames(model, nc), (QStringList{"drill", "lathe"}));
    QVERIFY(lathe.isValid()); // a folder that stays keeps its node and what was read below it
    // lathe's child old, read before the refresh, is still there.
    QCOMPARE(model.rowCount(lathe), 1);

    // An empty folder loses its expand mark once read.
    const QModelIndex zeta = at("/Zeta");
    // Zeta has no subfolders, yet before it is read it still offers children.
    QVERIFY(model.hasChildren(zeta));
    model.fetchMore(zeta);
    QVERIFY(!model.hasChildren(zeta));
}

void FolderTreeTest::newFolderTwice()
{
    const QModelIndex nc = at("/NC");
    QModelIndex created;
    // createFolder reports an ActionResult and hands back the new node through the pointer.
    QCOMPARE(Model->createFolder(nc, "New Folder", &created), FolderTreeModel::ActionResult::Done);
    QCOMPARE(created.data().toString(), QStringLiteral("New Folder"));
    QCOMPARE(Model->pathOf(created), root() + "/NC/New Folder");
    QCOMPARE(Model->createFolder(nc, "New Folder", &created), FolderTreeModel::ActionResult::Done);
    // The second folder with the taken name gets the suffix " (2)".
    QCOMPARE(created.data().toString(), QStringLiteral("New Folder (2)"));
    QVERIFY(QFileInfo(root() + "/NC/New Folder (2)").isDir());
    // A file of that name takes the name too.
    QFile(root() + "/NC/New Folder (3)").open(QIODevice::WriteOnly);
    // Taken names are "New Folder", "New Folder (2)" and the file "New Folder (3)", so the next
    // free one is "New Folder (4)".
    QCOMPARE(Model->newFolderName(nc, "New Folder"), QStringLiteral("New Folder (4)"));

    // The computer node can't hold folders.
    QCOMPARE(Model->createFolder(Model->computerIndex(), "x"), FolderTreeModel::ActionResult::Refused);
    // A name with a path in it is refused, and nothing appears outside NC.
    QCOMPARE(Model->createFolder(nc, "../escape"), FolderTreeModel::ActionResult::Refused);
    QVERIFY(!QFileInfo::exists(root() + "/escape"));
}

void FolderTreeTest::rename_data()
{
    // Each row gives the folder to rename, the new name, the expected result and the volume's
    // children afterwards, shown and on disk.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<FolderTreeModel::ActionResult>("result");
    QTest::addColumn<QStringList>("shown");

    using R = FolderTreeModel::ActionResult;
    // "Aa" sorts before NC2 in the case-insensitive order.
    QTest::newRow("new name") << "/NC"
                              << "Aa" << R::Done << QStringList{"Aa", "NC2", "Zeta"};
    QTest::newRow("sibling's name") << "/NC"
                                    << "NC2" << R::Refused << QStringList{"NC", "NC2", "Zeta"};
    QTest::newRow("own name") << "/NC"
                              << "NC" << R::Refused << QStringList{"NC", "NC2", "Zeta"};
    QTest::newRow("empty") << "/NC"
                           << "" << R::Refused << QStringList{"NC", "NC2", "Zeta"};
    // A rename that only changes letter case is done, not refused as the folder's own name.
    QTest::newRow("other letter case") << "/NC"
                                       << "nc" << R::Done << QStringList{"nc", "NC2", "Zeta"};
    QTest::newRow("path in the name") << "/NC"
                                      << "../x" << R::Refused << QStringList{"NC", "NC2", "Zeta"};
    // A hidden folder of that name is not shown but is there on disk.
    QTest::newRow("hidden name taken") << "/NC"
                                       << ".hidden" << R::Failed << QStringList{"NC", "NC2", "Zeta"};
    // "" is the volume node itself, which can't be renamed.
    QTest::newRow("volume") << ""
                            << "x" << R::Refused << QStringList{"NC", "NC2", "Zeta"};
}

void FolderTreeTest::rename()
{
    QFETCH(QString, folder);
    QFETCH(QString, newName);
    QFETCH(FolderTreeModel::ActionResult, result);
    QFETCH(QStringList, shown);

    const QModelIndex volume = at("");
    // Persistent, so it still points at the folder after the rename moves it to another row.
    const QPersistentModelIndex node = at(folder);
    // Reads NC's children first, so the test can check that they move with the renamed node.
    childNames(*Model, node); // read below it: the subtree stays with the node
    QString message;
    QCOMPARE(Model->renameFolder(node, newName, &message), result);
    // The message is filled for every result except Done, and stays empty on Done.
    QCOMPARE(message.isEmpty(), result == FolderTreeModel::ActionResult::Done);
    QCOMPARE(childNames(*Model, volume), shown);
    // The disk agrees with the tree.
    QStringList onDisk = QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Sorted like the tree, ignoring letter case, so both lists can be compared as they are.
    std::sort(onDisk.begin(), onDisk.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QCOMPARE(onDisk, shown);
    if (result == FolderTreeModel::ActionResult::Done) {
        // The first child of the renamed node is lathe, and its path already uses the new folder
        // name.
        QCOMPARE(Model->pathOf(Model->index(0, 0, node)), root() + "/" + newName + "/lathe");
        QVERIFY(QFileInfo(root() + "/" + newName + "/O1.nc").isFile());
    }
}

void FolderTreeTest::move_data()
{
    // Each row gives the folder to move, the target folder and the expected result.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<FolderTreeModel::ActionResult>("result");

    using R = FolderTreeModel::ActionResult;
    QTest::newRow("into another folder") << "/NC/mill"
                                         << "/Zeta" << R::Done;
    QTest::newRow("onto itself") << "/NC"
                                 << "/NC" << R::Refused;
    QTest::newRow("into its own subfolder") << "/NC"
                                            << "/NC/lathe/old" << R::Refused;
    QTest::newRow("path merely contains it") << "/NC"
                                             << "/NC2" << R::Refused;
    // A folder dropped onto its own parent is refused, since it is already there.
    QTest::newRow("into its own parent") << "/NC/mill"
                                         << "/NC" << R::Refused;
    // "" is the volume, which can't be moved.
    QTest::newRow("a volume") << ""
                              << "/Zeta" << R::Refused;
    // The first move is done because mill holds no folder named old; the name clash is built
    // afterwards.
    QTest::newRow("name taken there") << "/NC/lathe/old"
                                      << "/NC/mill" << R::Done;
}

void FolderTreeTest::move()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(FolderTreeModel::ActionResult, result);

    // The last path part: "/NC/lathe/old" gives "old", and "" gives "".
    const QString name = source.section('/', -1);
    const QModelIndex targetIndex = at(target);
    // Reads the target's children first, so a move must add a row to a node that was already read.
    childNames(*Model, targetIndex);
    // The message pointer may be null.
    QCOMPARE(Model->moveFolder(at(source), targetIndex, nullptr), result);
    if (result == FolderTreeModel::ActionResult::Done) {
        QVERIFY(!QFileInfo::exists(root() + source));
        QVERIFY(QFileInfo(root() + target + "/" + name).isDir());
        QVERIFY(!at(source).isValid());
        QVERIFY(at(target + "/" + name).isValid());
        QVERIFY(childNames(*Model, at(target)).contains(name));
    } else if (!source.isEmpty()) {
        QVERIFY(QFileInfo(root() + source).isDir());
        QVERIFY(at(source).isValid());
    }

    // Moving a folder onto a folder that already holds one of that name fails
    // and changes nothing.
    if (QTest::currentDataTag() == QLatin1String("name taken there")) {
        // Makes a new old under lathe, after the first one was moved into mill.
        QVERIFY(makeFolders(root(), {"NC/lathe/old"}));
        // refresh makes the model see the new folder, so the move below works on a real node.
        Model->refresh(at("/NC/lathe"));
        QString message;
        QCOMPARE(Model->moveFolder(at("/NC/lathe/old"), at("/NC/mill"), &message),
                 FolderTreeModel::ActionResult::Failed);
        // The message tells the user why the move failed.
        QVERIFY(message.contains("already exists"));
        QVERIFY(at("/NC/lathe/old").isValid());
    }
}

void FolderTreeTest::dragAndDropMovesAndSelectsTheTarget()
{
    const QModelIndex mill = at("/NC/mill");
    // mimeData hands back a new object that the caller must delete; the unique_ptr does that.
    std::unique_ptr<QMimeData> data(Model->mimeData({mill}));
    QVERIFY(data);
    QVERIFY(Model->mimeTypes().contains(FolderTreeModel::folderMimeType()));
    // Records every emission of dropTargetChosen.
    QSignalSpy chosen(Model.get(), &FolderTreeModel::dropTargetChosen);

    // Refused by the path rule: the target is still chosen (the window selects it).
    const QModelIndex nc2 = at("/NC2");
    std::unique_ptr<QMimeData> ncData(Model->mimeData({at("/NC")}));
    // The drop is acceptable by data type and target, yet dropMimeData refuses it; the signal is
    // still emitted.
    QVERIFY(Model->canDropMimeData(ncData.get(), Qt::MoveAction, -1, -1, nc2));
    QVERIFY(!Model->dropMimeData(ncData.get(), Qt::MoveAction, -1, -1, nc2));
    QCOMPARE(chosen.size(), 1);
    QVERIFY(QFileInfo(root() + "/NC").isDir());

    // A real drop: mill moves into Zeta, and the signal's first argument is Zeta's index.
    QVERIFY(Model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, at("/Zeta")));
    QCOMPARE(chosen.size(), 2);
    QCOMPARE(Model->pathOf(chosen.last().at(0).value<QModelIndex>()), root() + "/Zeta");
    QVERIFY(QFileInfo(root() + "/Zeta/mill").isDir());
    // What a view does to the dragged (or selected) item after a move changes nothing.
    const QModelIndex moved = at("/Zeta/mill");
    // After a move drag, a view may clear the dragged item's data or remove its rows. Both calls
    // must return false and leave the moved folder and its name as they are.
    QMap<int, QVariant> cleared = Model->itemData(moved);
    for (QVariant &value : cleared)
        value = QVariant();
    QVERIFY(!Model->setItemData(moved, cleared));
    QVERIFY(!Model->removeRows(moved.row(), 1, moved.parent()));
    QVERIFY(QFileInfo(root() + "/Zeta/mill").isDir());
    QCOMPARE(moved.data().toString(), QStringLiteral("mill"));

    // Not from this tree, or onto the computer node: not accepted.
    QMimeData foreign;
    // Data of the right type that this model did not make is refused, both by the check and by the
    // drop itself.
    foreign.setData(FolderTreeModel::folderMimeType(), (root() + "/NC2").toUtf8());
    QVERIFY(!Model->canDropMimeData(&foreign, Qt::MoveAction, -1, -1, at("/Zeta")));
    QVERIFY(!Model->dropMimeData(&foreign, Qt::MoveAction, -1, -1, at("/Zeta")));
    std::unique_ptr<QMimeData> again(Model->mimeData({at("/NC2")}));
    // The computer node is not a drop target.
    QVERIFY(!Model->canDropMimeData(again.get(), Qt::MoveAction, -1, -1, Model->computerIndex()));
    QVERIFY(QFileInfo(root() + "/NC2").isDir());
    // Volumes are not dragged.
    QVERIFY(!Model->mimeData({at("")}));

    // Renaming through the view's editor.
    QVERIFY(Model->setData(at("/NC2"), "NC3"));
    QVERIFY(!Model->setData(at("/NC3"), "Zeta"));
    QVERIFY(QFileInfo(root() + "/NC3").isDir());
}

void FolderTreeTest::deleteEverythingInIt()
{
    // A hidden subfolder holding a read-only file, a read-only subfolder.
    QVERIFY(makeFolders(root(), {"NC/lathe/.cache/deep", "NC/mill/locked"}));
    // This file is made read-only, and the locked folder below has no write permission;
    // deleteFolder has to remove them too.
    const QString readOnly = root() + "/NC/lathe/.cache/deep/O9.nc";
    {
        QFile file(readOnly);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("O9\r\n");
    }
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner));
    QVERIFY(QFile::setPermissions(root() + "/NC/mill/locked", QFile::ReadOwner | QFile::ExeOwner));

    const QModelIndex volume = at("");
    // Reads the volume's children first, so the delete must remove a row the model already holds.
    childNames(*Model, volume);
    QCOMPARE(Model->deleteFolder(at("/NC"), nullptr), FolderTreeModel::ActionResult::Done);
    QVERIFY(!QFileInfo::exists(root() + "/NC"));
    QCOMPARE(childNames(*Model, volume), (QStringList{"NC2", "Zeta"}));

    // Neither the volume nor the computer node can be deleted, and the temporary root survives.
    QCOMPARE(Model->deleteFolder(volume, nullptr), FolderTreeModel::ActionResult::Refused);
    QCOMPARE(Model->deleteFolder(Model->computerIndex(), nullptr), FolderTreeModel::ActionResult::Refused);
    QVERIFY(QFileInfo(root()).isDir());

    // A link to a folder: the link goes, the folder it points to stays.
    QVERIFY(QFile::link(root() + "/Zeta", root() + "/NC2/link"));
    QFile(root() + "/Zeta/keep.nc").open(QIODevice::WriteOnly);
    // Deleting the link removes only the link; keep.nc inside Zeta is still there.
    QCOMPARE(Model->deleteFolder(at("/NC2/link"), nullptr), FolderTreeModel::ActionResult::Done);
    QVERIFY(!QFileInfo(root() + "/NC2/link").isSymLink());
    QVERIFY(QFileInfo(root() + "/Zeta/keep.nc").isFile());
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(FolderTreeTest)
#include "tst_foldertree.moc"
