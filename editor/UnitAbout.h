#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;

// The about box: the program's title and version, a few lines from the
// language file, and the folder where the program keeps its settings.
class TAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TAbout(QWidget *parent = nullptr);

    void setLanguage(const QStringList &lines);

    QLabel *StaticText1 = nullptr; // heading: title, " Ver", version
    QLabel *StaticText2 = nullptr; // the language lines below it
    QLabel *DataFolderText = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QStringList language;
};
