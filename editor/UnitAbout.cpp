/*
 * Builds the about box's three labels once and fills their words from a language section.
 * setLanguage is the one path that sets the title, heading, about text and data-folder line; the
 * constructor calls it with an empty list, so every line falls back to its built-in text.
 * aboutText and dataFolderText are static, so they can be used without a dialog.
 */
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
    // An empty list makes each LanguageText call fall back, so the box has its built-in words
    // before any language is applied.
    setLanguage(QStringList());
}

void TAbout::setLanguage(const QStringList &lines)
{
    language = lines;
    setWindowTitle(LanguageText(lines, 0, QStringLiteral("關於")) + QStringLiteral("..."));
    // The version is read from the running executable's own file each time, not from a constant.
    StaticText1->setText(LanguageText(lines, 1, QStringLiteral("Corvel DNC")) + QStringLiteral(" Ver") +
                         Platform::fileVersionText(QCoreApplication::applicationFilePath()));
    StaticText2->setText(aboutText(lines));
    DataFolderText->setText(dataFolderText(lines, Platform::dataFolderReason(),
                                           QDir::toNativeSeparators(Platform::dataFolder())));
}

QString TAbout::aboutText(const QStringList &lines)
{
    QString text;
    for (int i = AboutTextFirst; i < std::min<qsizetype>(lines.size(), AboutTextEnd); ++i) {
        // A language file made for the earlier layout had the data-folder lines
        // (with their %1) at 4 and 5: they are no about text.
        if (lines.at(i).contains(QLatin1String("%1"))) continue;
        text += lines.at(i) + QLatin1Char('\n');
    }
    return text;
}

QString TAbout::dataFolderText(const QStringList &lines, Platform::DataFolderReason reason,
                               const QString &folder)
{
    using R = Platform::DataFolderReason;
    // Indexed by DataFolderReason; the static_assert below keeps the enum's values in step with
    // this order.
    static const QString builtIn[] = {
        QString::fromUtf16(u"設定:%1(由 --data-dir 指定)"),
        QString::fromUtf16(u"設定:%1(在程式旁:程式未安裝,其資料夾可寫入)"),
        QString::fromUtf16(u"設定:%1(使用者的資料夾:程式已安裝)"),
        QString::fromUtf16(u"設定:%1(使用者的資料夾:程式的資料夾無法寫入)"),
    };
    static_assert(int(R::Given) == 0 && int(R::BesideProgram) == 1 && int(R::Installed) == 2 &&
                  int(R::ProgramFolderReadOnly) == 3);
    const int k = int(reason);
    return LanguageText(lines, DataFolderFirst + k, builtIn[k]).arg(folder);
}

void TAbout::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Sized on each showing, after the language may have changed the label texts, and only then
    // centred, so the centring uses the final size.
    adjustSize();
    Platform::centreOnWorkArea(this);
}
