#include "UnitAbout.h"

#include "LanguageText.h"
#include "Platform.h"
#include "PlatformGui.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

TAbout::TAbout(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("關於..."));
    auto *layout = new QVBoxLayout(this);
    StaticText1 = new QLabel;
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setAlignment(Qt::AlignCenter);
    QFont heading = StaticText1->font();
    heading.setBold(true);
    heading.setPointSize(heading.pointSize() + 4);
    StaticText1->setFont(heading);
    StaticText2 = new QLabel;
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    StaticText2->setAlignment(Qt::AlignCenter);
    DataFolderText = new QLabel;
    DataFolderText->setObjectName(QStringLiteral("DataFolderText"));
    DataFolderText->setAlignment(Qt::AlignCenter);
    DataFolderText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->setObjectName(QStringLiteral("OKButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(StaticText1);
    layout->addWidget(StaticText2);
    layout->addSpacing(8);
    layout->addWidget(DataFolderText);
    layout->addWidget(buttons);
    setLanguage(QStringList());
}

void TAbout::setLanguage(const QStringList &lines)
{
    language = lines;
    setWindowTitle(LanguageText(lines, 0, QStringLiteral("關於")) + QStringLiteral("..."));
    StaticText1->setText(LanguageText(lines, 1, QStringLiteral("Corvel DNC")) + QStringLiteral(" Ver") +
                         Platform::fileVersionText(QCoreApplication::applicationFilePath()));
    // Lines 2 and 3 describe the program; 4 and 5 tell where the settings are.
    QString text;
    for (int i = 2; i < std::min<qsizetype>(lines.size(), 4); ++i)
        text += lines.at(i) + QLatin1Char('\n');
    StaticText2->setText(text.trimmed().isEmpty() ? QString() : text.chopped(1));
    const QString folder = QDir::toNativeSeparators(Platform::dataFolder());
    DataFolderText->setText(
        Platform::dataFolderIsExeFolder()
            ? LanguageText(lines, 4, QString::fromUtf16(u"設定:%1(與程式放在一起)")).arg(folder)
            : LanguageText(lines, 5, QString::fromUtf16(u"設定:%1(程式的資料夾無法寫入)")).arg(folder));
}

void TAbout::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    adjustSize();
    Platform::centreOnWorkArea(this);
}
