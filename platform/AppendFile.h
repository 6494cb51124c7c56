#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A file that text is appended to as it is made (a log). Each append goes to
// the system at once, so a program that dies loses nothing appended; sync()
// asks the system to put it on the disk, so a power cut loses nothing synced.
// Several programs may append to one file: each append is one write at its end.
class AppendFile
{
public:
    // Opens (creates) the file for appending; a last line without its end
    // (cut off by a power cut) is ended first. False with the system's text.
    bool open(const QString &path, QString *error = nullptr);
    bool isOpen() const { return File.isOpen(); }
    QString path() const { return File.fileName(); }
    bool append(const QByteArray &bytes, QString *error = nullptr);
    // On the disk now (a no-op when nothing was appended since the last).
    bool sync(QString *error = nullptr);
    void close();

private:
    QFile File;
    bool Unsynced = false;
};
