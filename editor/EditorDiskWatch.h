#pragma once

#include "FileStamp.h"

#include <QObject>
#include <QString>
#include <QTimer>

class QFileSystemWatcher;

// Watches the file open in the editor for changes by other programs. The file
// and its folder are watched (a program that saves by writing a new file and
// renaming it over the old one changes the folder, not the watched file), and
// a burst of changes is looked at once it has been quiet for a short time: the
// file's stamp (which file, size, modification time) is compared with the one
// the editor knows, that of the file as it read or wrote it. So its own saves
// tell nothing, and a change is told once, when the writing has settled. Other
// files changing in the folder do not hold the telling back.
class EditorDiskWatch : public QObject
{
    Q_OBJECT
public:
    explicit EditorDiskWatch(QObject *parent = nullptr);

    static constexpr int DefaultQuietMs = 500;
    // How long the file must be left alone before a change is told.
    void setQuietTime(int ms) { Quiet.setInterval(ms); }

    // Watches `path`; the file as it is now is the editor's (just read or written).
    void watch(const QString &path);
    void stop();
    QString path() const { return Path; }

    // The change last told is known to the editor (kept or taken in): it is not told again.
    void acknowledge();
    // The file is there and is not the one the editor knows (a change told or not yet told).
    bool changedOnDisk() const;

signals:
    // Another program wrote the file (or put one there again after it was gone).
    void changed();
    // The file is gone (deleted, or moved or renamed away).
    void removed();

private:
    void fileTouched();
    void folderTouched();
    void settle();
    void rewatch();

    QFileSystemWatcher *Watcher = nullptr;
    QTimer Quiet;
    QString Path;
    FileStamp Known; // invalid: the editor knows the file as gone
    FileStamp Told;  // what the last signal was about
    FileStamp Seen;  // the file when last looked at (a change in the folder may be another file's)
};
