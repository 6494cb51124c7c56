/*
 * Units of work that an event handler hands to the main thread's event loop: listing a folder into
 * the file table, sorting or reordering the table, and reading a file's previews. DeferredWork
 * queues Execute() once per object and deletes the object afterwards. Each subclass takes its
 * parameters through setters or public fields before Start(). It then either changes the FileTable
 * directly or hands its result to a callback.
 */
#include "LibraryWorkers.h"

#include "FileTable.h"
#include "NotesStore.h"

#include <QFileInfo>

void DeferredWork::Start()
{
    if (Started) return; // a worker does its work once
    Started = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            Execute();
            // This is deleteLater rather than delete because the object is still running inside
            // this lambda.
            deleteLater();
        },
        Qt::QueuedConnection);
}

SearchThread::SearchThread(FileTable *table, NotesStore *store, NotesMode mode)
    : DeferredWork(table), Table(table), Store(store), Mode(mode)
{
}

void SearchThread::setPathExt(const QString &sPath, const QString &sExt)
{
    Path = sPath;
    Ext = sExt;
}

void SearchThread::Execute()
{
    if (Path.isEmpty() || Ext.isEmpty()) return; // the list keeps its rows
    if (ComputerNode) {
        Table->clear();
        if (OnFinished) OnFinished(FolderListing{});
        return;
    }
    FolderListing listing = ListFolder(Path, Ext, Mode, Store);
    if (Merge) {
        // A false return leaves the table exactly as it was and skips OnFinished.
        if (BeforeMerge && !BeforeMerge(listing)) return;
        Table->mergeRows(listing.rows);
    } else {
        Table->setRows(std::move(listing.rows));
    }
    // The rows are already in the table, either moved out or merged; clearing them means the
    // callback only sees the listing's other fields, such as its messages.
    listing.rows.clear();
    if (OnFinished) OnFinished(listing);
}

SortThread::SortThread(FileTable *table) : DeferredWork(table), Table(table) {}

void SortThread::setParameter(int sCol, int sLeft, int sRight, bool sBool)
{
    Col = sCol;
    Left = sLeft;
    Right = sRight;
    Ascending = sBool;
}

void SortThread::Execute()
{
    Table->sortRows(Col, Left, Right, Ascending);
}

KeyWordThread::KeyWordThread(FileTable *table) : DeferredWork(table), Table(table) {}

void KeyWordThread::setKeyWord(const QString &str, int count)
{
    KeyWord = str;
    Col = count;
}

void KeyWordThread::Execute()
{
    Table->KeyWordSearch(KeyWord, Col);
}

SourceThread::SourceThread(QObject *context, Finished finished)
    : DeferredWork(context), OnFinished(std::move(finished))
{
}

void SourceThread::setFilePath(const QString &sFilePath, const QString &sCheckImage)
{
    FilePath = sFilePath;
    CheckImage = sCheckImage;
}

void SourceThread::Execute()
{
    if (!QFileInfo(FilePath).isFile()) return; // the previews keep what they show
    const PreviewText text = ProgramPreview::read(
        FilePath, LineLimit, ProgramPreview::SizeCap,
        CapNote.isEmpty() ? QString() : CapNote.arg(ProgramPreview::SizeCap / (1024 * 1024)));
    const QString picture = ProgramPreview::picturePath(FilePath, CheckImage);
    if (OnFinished) OnFinished(text, picture);
}
