/*
 * The find-and-replace dialog: a non-modal window that reads its search text and options, checks
 * them, and selects matches in the NcTextEdit it was built with. A search first scans up to
 * NearbyLines lines on the window's thread. If no result lies within that range, the search goes
 * to Worker, the dialog and text turn busy, and workFinished shows the outcome. Replace all always
 * runs on the worker, and its changed lines go through ApplyLines when set, otherwise straight
 * into the text. Closing or destroying the dialog cancels any work and waits for it to stop.
 */
#include "UnitFind.h"

#include "LanguageText.h"
#include "NcTextEdit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using EditorFind::Direction;

namespace {
// A search first looks this far on the window's own thread: a match nearby is
// selected at once, and only a search that must go further takes the worker.
constexpr qsizetype NearbyLines = 20000;
} // namespace

TFind::TFind(NcTextEdit *text, QWidget *parent) : QDialog(parent), Text(text)
{
    setObjectName(QStringLiteral("TFind"));
    setModal(false);

    FindLabel = new QLabel(this);
    FindText = new QLineEdit(this);
    FindText->setObjectName(QStringLiteral("FindText"));
    FindLabel->setBuddy(FindText);
    ReplaceLabel = new QLabel(this);
    ReplaceText = new QLineEdit(this);
    ReplaceText->setObjectName(QStringLiteral("ReplaceText"));
    ReplaceLabel->setBuddy(ReplaceText);
    const auto check = [this](const char *name) {
        auto *box = new QCheckBox(this);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    FMatchCase = check("FMatchCase");
    FWholeWord = check("FWholeWord");
    FRegex = check("FRegex");
    const auto button = [this](const char *name, void (TFind::*click)()) {
        auto *b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        // With auto-default off, Enter presses only FFindNext, the one default button, whichever
        // button has the focus.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, click);
        return b;
    };
    FFindNext = button("FFindNext", &TFind::FFindNextClick);
    FFindNext->setDefault(true);
    FFindPrev = button("FFindPrev", &TFind::FFindPrevClick);
    FReplace = button("FReplace", &TFind::FReplaceClick);
    FReplaceAll = button("FReplaceAll", &TFind::FReplaceAllClick);
    FClose = new QPushButton(this);
    FClose->setObjectName(QStringLiteral("FClose"));
    FClose->setAutoDefault(false);
    // Close goes through reject and so through done, which cancels any work under way.
    connect(FClose, &QPushButton::clicked, this, &QDialog::reject);
    FMessage = new QLabel(this);
    FMessage->setObjectName(QStringLiteral("FMessage"));
    FMessage->setWordWrap(true);
    FMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *grid = new QGridLayout;
    grid->addWidget(FindLabel, 0, 0);
    grid->addWidget(FindText, 0, 1);
    grid->addWidget(ReplaceLabel, 1, 0);
    grid->addWidget(ReplaceText, 1, 1);
    auto *checks = new QVBoxLayout;
    checks->addWidget(FMatchCase);
    checks->addWidget(FWholeWord);
    checks->addWidget(FRegex);
    grid->addLayout(checks, 2, 1);
    grid->setColumnStretch(1, 1);
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {FFindNext, FFindPrev, FReplace, FReplaceAll, FClose})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *top = new QHBoxLayout;
    top->addLayout(grid, 1);
    top->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(FMessage);
    // Room for about 24 wide characters of search text.
    FindText->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 24);
    FMessage->setMinimumHeight(fontMetrics().lineSpacing() * 2);

    // F3 and Shift+F3 also while the dialog has the focus.
    auto *next = new QAction(this);
    next->setShortcut(Qt::Key_F3);
    connect(next, &QAction::triggered, this, &TFind::FFindNextClick);
    auto *previous = new QAction(this);
    previous->setShortcut(Qt::SHIFT | Qt::Key_F3);
    connect(previous, &QAction::triggered, this, &TFind::FFindPrevClick);
    addActions({next, previous});

    connect(&Worker, &EditorFind::Worker::finished, this, &TFind::workFinished);
    // An empty language list gives the built-in texts until the owner passes its own.
    setTexts({}, 0);
}

TFind::~TFind()
{
    // The worker reads the text's document, so it must stop before the dialog and its pointers go.
    Worker.cancelAndWait();
}

QString TFind::text(int k, const char16_t *builtIn) const
{
    return LanguageText(Language, Base + k, QString::fromUtf16(builtIn));
}

void TFind::setTexts(const QStringList &language, int base)
{
    Language = language;
    Base = base;
    FindLabel->setText(text(4, u"尋找目標:"));
    ReplaceLabel->setText(text(5, u"取代為:"));
    FMatchCase->setText(text(6, u"大小寫須相符"));
    FWholeWord->setText(text(7, u"全字拼寫須相符"));
    FRegex->setText(text(8, u"規則運算式"));
    FFindNext->setText(text(2, u"找下一個"));
    FFindPrev->setText(text(3, u"找上一個"));
    FReplace->setText(text(1, u"取代"));
    FReplaceAll->setText(text(9, u"全部取代"));
    FClose->setText(text(10, u"關閉"));
    FindText->setToolTip(text(21, u"在每一行之內尋找,無法尋找換行。"));
    FWholeWord->setToolTip(
        text(22, u"NC 字(位址字母與其數值)或註解中的字須完整相符:X1 可找到 X1Y2 與 G0 X1 中的 X1,"
                 u"找不到 X10 或 X1.5 中的;G1 找不到 G10。"));
    FRegex->setToolTip(text(23, u"Qt 的規則運算式,在每一行之內比對;取代為的文字中 \\1 到 \\9 代表括號內比對到的部分。"));
    // Reapplies the current mode so the window title also follows a language change.
    setReplaceShown(Replacing);
}

void TFind::setReplaceShown(bool shown)
{
    Replacing = shown;
    ReplaceLabel->setVisible(shown);
    ReplaceText->setVisible(shown);
    FReplace->setVisible(shown);
    FReplaceAll->setVisible(shown);
    setWindowTitle(shown ? text(1, u"取代") : text(0, u"尋找"));
    // The dialog shrinks when the replace row is hidden and grows when it is shown.
    adjustSize();
}

void TFind::showFind(bool replace)
{
    setReplaceShown(replace);
    // A selection is taken as the search text only within one line, since a search never spans
    // lines.
    if (Text->hasSelection() && Text->anchor().line == Text->caret().line) FindText->setText(Text->selectedText());
    show();
    raise();
    activateWindow();
    FindText->setFocus(Qt::OtherFocusReason);
    FindText->selectAll();
}

QString TFind::replacement() const
{
    // A replacement stays within its line, as a match does (a pasted line break is dropped).
    QString text = ReplaceText->text();
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

EditorFind::Options TFind::options() const
{
    return {FindText->text(), FMatchCase->isChecked(), FWholeWord->isChecked(), FRegex->isChecked()};
}

void TFind::setMessage(const QString &message, bool warning)
{
    Message = message;
    FMessage->setText(message);
    QPalette p = palette();
    // A warning is shown in red; otherwise the dialog's own palette restores the normal colour.
    if (warning) p.setColor(QPalette::WindowText, QColor(192, 0, 0));
    FMessage->setPalette(p);
    emit messageChanged(message);
}

bool TFind::usable(const EditorFind::Search &search)
{
    switch (search.status()) {
    case EditorFind::Search::Status::Ok:
        return true;
    case EditorFind::Search::Status::Empty:
        setMessage(text(17, u"請輸入要尋找的文字。"), true);
        break;
    case EditorFind::Search::Status::InvalidRegex:
        // The offset counts from 0, so it is shown plus one: an error at offset 0 reads as
        // character 1.
        setMessage(text(16, u"規則運算式有誤(第 %2 個字元):%1")
                       .arg(search.error(), QString::number(search.errorOffset() + 1)),
                   true);
        break;
    }
    return false;
}

void TFind::setBusy(bool busy)
{
    // The text is made read-only while the worker reads it, so the document cannot change under a
    // running search.
    for (QWidget *w : std::initializer_list<QWidget *>{FFindNext, FFindPrev, FReplace, FReplaceAll})
        w->setEnabled(!busy);
    Text->setReadOnly(busy);
    emit busyChanged(busy);
}

void TFind::find(const EditorFind::Options &options, Direction direction)
{
    if (Worker.isBusy()) return;
    const EditorFind::Search search(options);
    if (!usable(search)) return;
    Last = options;
    // Forward starts at the selection's end so the current match is not found again; backward
    // starts at its start.
    const TextPos from = direction == Direction::Forward ? std::max(Text->anchor(), Text->caret())
                                                         : std::min(Text->anchor(), Text->caret());
    // limited is set when the nearby scan stopped before reaching a result; the worker then
    // searches again from the same point.
    const EditorFind::FindResult nearby =
        EditorFind::find(Text->document(), search, from, direction, {}, NearbyLines);
    if (!nearby.limited) return showFound(nearby, direction);
    // Kept for workFinished, which needs the direction to word the wrap message.
    Going = direction;
    setMessage(text(18, u"正在尋找..."));
    setBusy(true);
    Worker.startFind(Text->document(), search, from, direction);
}

void TFind::showFound(const EditorFind::FindResult &result, Direction direction)
{
    if (!result.match.found()) return setMessage(text(11, u"找不到符合的文字。"), true);
    const EditorFind::Match &m = result.match;
    Text->selectRange({m.line, m.column}, {m.line, m.column + m.length});
    if (!result.wrapped)
        setMessage(QString());
    else if (direction == Direction::Forward)
        setMessage(text(12, u"已到程式結尾,從開頭繼續尋找。"));
    else
        setMessage(text(13, u"已到程式開頭,從結尾繼續尋找。"));
}

bool TFind::findAgain(Direction direction)
{
    // Without an earlier search nothing happens and the result is false.
    if (Last.text.isEmpty()) return false;
    find(Last, direction);
    return true;
}

void TFind::FFindNextClick()
{
    find(options(), Direction::Forward);
}

void TFind::FFindPrevClick()
{
    find(options(), Direction::Backward);
}

void TFind::FReplaceClick()
{
    if (Worker.isBusy()) return;
    const EditorFind::Search search(options());
    if (!usable(search)) return;
    // The selection is replaced when it is a match; either way the next match is found.
    const TextPos from = std::min(Text->anchor(), Text->caret()), to = std::max(Text->anchor(), Text->caret());
    // Only a selection within one line can be a match; matchesAt checks that it is exactly one.
    if (from.line == to.line) {
        const QString line = Text->document().line(from.line);
        if (search.matchesAt(line, from.column, to.column - from.column))
            Text->replaceSelection(search.replacementAt(line, from.column, replacement()));
    }
    // The next search starts after the replaced text, because the caret now sits at its end.
    find(options(), Direction::Forward);
}

void TFind::FReplaceAllClick()
{
    if (Worker.isBusy()) return;
    const EditorFind::Search search(options());
    if (!usable(search)) return;
    // Kept so Find Next and Find Previous repeat this search.
    Last = options();
    setMessage(text(19, u"正在取代..."));
    setBusy(true);
    Worker.startReplaceAll(Text->document(), search, replacement());
}

void TFind::workFinished()
{
    setBusy(false);
    // A finished search, found or not, is reported with the direction it was started in.
    if (!Worker.isReplaceAll()) return showFound(Worker.findResult(), Going);
    EditorFind::ReplaceAllResult result = Worker.takeReplaceAllResult();
    // With no match, the text is left as it was.
    if (result.count == 0) return setMessage(text(11, u"找不到符合的文字。"), true);
    // The owner's hook, when set, takes the changes; otherwise the text replaces the lines itself.
    if (ApplyLines)
        ApplyLines(std::move(result.changes));
    else
        Text->replaceLines(std::move(result.changes));
    // One replacement has its own singular text; any other count fills %1.
    setMessage(result.count == 1 ? text(15, u"已取代 1 處。")
                                 : text(14, u"已取代 %1 處。").arg(QString::number(result.count)));
}

void TFind::cancelWork()
{
    if (!Worker.isBusy()) return;
    // The kind of work is read before cancelling, to choose the message.
    const bool replacing = Worker.isReplaceAll();
    Worker.cancelAndWait();
    setBusy(false);
    // A cancelled replace-all never reaches the text, so nothing was changed.
    setMessage(replacing ? text(20, u"已取消,文字沒有變更。") : text(24, u"已取消尋找。"));
}

void TFind::done(int result)
{
    // Each way of closing ends here, so work is stopped before the dialog hides.
    cancelWork();
    QDialog::done(result);
}
