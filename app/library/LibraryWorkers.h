#pragma once

#include "FolderListing.h"
#include "ProgramPreview.h"

#include <QObject>
#include <functional>

class FileTable;
class NotesStore;

// Work that an event handler starts and the main thread carries out after the
// handler has returned. Start() queues the work on the object's thread; units
// run one at a time, each to its end, in the order they were started. The
// object deletes itself after its work; when its parent goes first (the window
// closes), the work is dropped.
class DeferredWork : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void Start();

protected:
    virtual void Execute() = 0;

private:
    bool Started = false;
};

// Lists a folder into the file list.
class SearchThread : public DeferredWork
{
    Q_OBJECT
public:
    using Finished = std::function<void(const FolderListing &)>;

    // The table is the worker's parent.
    SearchThread(FileTable *table, NotesStore *store, NotesMode mode);
    void setPathExt(const QString &sPath, const QString &sExt);
    // The folder tree's computer node is selected: the list is emptied, nothing listed.
    void setComputerNode(bool selected) { ComputerNode = selected; }
    // Called after the rows are in the list (with the listing, for its messages).
    void setFinished(Finished finished) { OnFinished = std::move(finished); }
    // The folder shown is listed again to follow the disk: the rows are merged
    // (FileTable::mergeRows) instead of replaced, so order, markers and the
    // current row stay. `beforeRows` sees the new listing before it goes in,
    // and drops it by returning false (the list shows another folder by now).
    using BeforeRows = std::function<bool(const FolderListing &)>;
    void setMerge(BeforeRows beforeRows)
    {
        Merge = true;
        BeforeMerge = std::move(beforeRows);
    }

    QString Path;
    QString Ext;

protected:
    void Execute() override;

private:
    FileTable *Table;
    NotesStore *Store;
    NotesMode Mode;
    bool ComputerNode = false;
    bool Merge = false;
    BeforeRows BeforeMerge;
    Finished OnFinished;
};

// Sorts rows Left..Right of the file list by one column.
class SortThread : public DeferredWork
{
    Q_OBJECT
public:
    explicit SortThread(FileTable *table);
    void setParameter(int sCol, int sLeft, int sRight, bool sBool);

    int Col = 0;
    int Left = 0;
    int Right = -1;
    bool Ascending = true;

protected:
    void Execute() override;

private:
    FileTable *Table;
};

// Brings the rows whose cell in column Col starts with KeyWord to the top.
class KeyWordThread : public DeferredWork
{
    Q_OBJECT
public:
    explicit KeyWordThread(FileTable *table);
    void setKeyWord(const QString &str, int count);

    QString KeyWord;
    int Col = 0;

protected:
    void Execute() override;

private:
    FileTable *Table;
};

// Reads the previews of one file and hands them to the window.
class SourceThread : public DeferredWork
{
    Q_OBJECT
public:
    // text: the text preview (ok false: leave the previews as they are);
    // picturePath: the picture to show, empty for none.
    using Finished = std::function<void(const PreviewText &text, const QString &picturePath)>;

    // `context` (the window) is the worker's parent.
    SourceThread(QObject *context, Finished finished);
    void setFilePath(const QString &sFilePath, const QString &sCheckImage);
    // Lines of the limited preview, negative for all lines.
    void setLineLimit(int lines) { LineLimit = lines; }
    // The closing line of a preview cut at the size cap ("%1" the megabytes shown).
    void setCapNote(const QString &note) { CapNote = note; }

    QString FilePath;
    QString CheckImage;

protected:
    void Execute() override;

private:
    int LineLimit = -1;
    QString CapNote;
    Finished OnFinished;
};
