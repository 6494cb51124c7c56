#pragma once

#include "Platform.h"

#include <QDialog>
#include <QStringList>

class QLabel;

// The about box: the program's title and version, the about text from the
// language file, and the folder where the program keeps its settings and why.
//
// Its language lines ([About]) have a fixed layout, so that the about text
// and the data-folder lines can both grow no further than their block:
//   0        the title (the box appends "...")
//   1        the heading (the box appends " Ver" and the version)
//   2 .. 5   the about text, shown each line followed by a line break (lines 2
//            to the last of a shorter section; nothing when it has fewer than three)
//   6 .. 9   where the settings are, one line per DataFolderReason, with %1 for
//            the folder
class TAbout : public QDialog
{
    Q_OBJECT
public:
    static constexpr int AboutTextFirst = 2;
    static constexpr int AboutTextEnd = 6; // one past the last line of the about text
    static constexpr int DataFolderFirst = AboutTextEnd;

    explicit TAbout(QWidget *parent = nullptr);

    void setLanguage(const QStringList &lines);

    // The about text of a language section (the text of StaticText2).
    static QString aboutText(const QStringList &lines);
    // Where the settings are and why, in the words of a language section.
    static QString dataFolderText(const QStringList &lines, Platform::DataFolderReason reason,
                                  const QString &folder);

    QLabel *StaticText1 = nullptr; // heading: title, " Ver", version
    QLabel *StaticText2 = nullptr; // the about text below it
    QLabel *DataFolderText = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QStringList language;
};
