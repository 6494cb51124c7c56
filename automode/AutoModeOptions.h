#pragma once

#include <QString>
#include <QStringList>

class TOption;

// What auto mode reads from the general settings each time it handles a
// machine's request: the request and reply numbers, the keywords of the path,
// folder and name lines, the four check boxes and the two tables.
struct AutoModeOptions
{
    QString readNumber = QStringLiteral("9999"); // a program with this number asks for programs
    QString pathKey = QStringLiteral("P");
    QString folderKey = QStringLiteral("F");
    QString nameKey = QStringLiteral("N");
    // Keyword of a restart line beside the name line of a read request: the
    // program goes from a block in its middle ("(R=N84210)"). The general
    // settings' restart letter (RestartKeyword, "R" at every start; empty
    // turns restarts off). A line that is a path, folder or name line is
    // never a restart line, so a keyword set to the same letter keeps its meaning.
    QString restartKey = QStringLiteral("R");
    QString replyNumber = QStringLiteral("9997"); // number of every reply program
    bool cover = true;                            // a stored program replaces a file of the same name
    bool note = true;       // a stored program is named after the comment of its number line
    bool errorReply = true; // a missing program is answered with an ERROR reply
    bool saveReply = true;  // a stored program is answered with a SUCCESS reply
    QStringList pathList;   // base folder n is pathList[n - 1]
    QStringList folderList; // subfolder n is folderList[n - 1]

    // The values the general settings dialog stores in [General] ("Check=",
    // "FileSave=", "ATRead=", "ATPath=", "ATFolder=", "PathList=",
    // "FolderList="), eleven lines in key order. The name and restart
    // keywords are not stored there: they are the general settings' current
    // letters (NameKeyword, RestartKeyword).
    static AutoModeOptions fromGeneralValues(const QStringList &general);
    static AutoModeOptions fromOption(TOption &option);
};
