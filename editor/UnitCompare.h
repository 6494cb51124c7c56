#pragma once

#include "ProgramCompare.h"

#include <QMainWindow>
#include <QStringList>
#include <memory>

class CompareTextView;
class QAction;
class QLabel;
class QProgressDialog;
class QTimer;
struct CompareJob;

// Two programs side by side: the left and the right text scroll together,
// with line numbers, changed, added and removed lines coloured (a legend in
// the status bar), Next and Previous Difference (F8, Shift+F8), the count of
// differences and, when they differ, the two sides' line ends. The compare
// runs on a worker thread with progress and cancel; closing the window stops
// it. Opened from the editor (its text as it stands against a file) and from
// the main window's file list (two files); it deletes itself when it closes.
class TCompare : public QMainWindow
{
    Q_OBJECT
public:
    // The first of the [Editor] language lines of the compare (the editor's
    // "Compare with" item, this window's texts).
    static constexpr int TextsBase = 31;

    explicit TCompare(QWidget *parent = nullptr);
    ~TCompare() override;

    // The [Editor] language lines.
    void setLanguage(const QStringList &lines);
    // The language file's name: which legacy encodings files that are not UTF-8 are tried in.
    void setLanguageName(const QString &name) { Legacy = EditorDocument::legacyEncodingsFor(name); }
    // Compares two files.
    void compareFiles(const QString &leftPath, const QString &rightPath);
    // Compares a text held already (an editor's, as it stands) with a file;
    // `leftPath` is the text's file (empty for none), `unsaved` says it has changes not saved.
    void compareText(const EditorDocument &left, const QString &leftPath, bool unsaved, const QString &rightPath);

    // The next or previous difference from the current one (or from the top of the view).
    void CNextClick();
    void CPrevClick();

    // State, for the window and its tests.
    bool isRunning() const { return Job != nullptr; }
    const ProgramCompare *result() const { return Result.get(); }
    // The current difference (from 0), -1 for none.
    qsizetype currentDifference() const { return Current; }
    QString statusText() const;

    CompareTextView *LeftText = nullptr;
    CompareTextView *RightText = nullptr;
    QLabel *LeftName = nullptr;
    QLabel *RightName = nullptr;
    QAction *CNext = nullptr;
    QAction *CPrev = nullptr;
    QLabel *CStatus = nullptr;   // "%1 differences", the current one
    QLabel *CLineEnds = nullptr; // the two sides' line ends, when they differ
    QLabel *LegendChanged = nullptr;
    QLabel *LegendAdded = nullptr;
    QLabel *LegendRemoved = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void start(std::function<ProgramCompare::Outcome(ProgramCompare &, const ProgramCompare::Progress &)> work);
    void poll();
    void finished();
    void stopJob();
    void goToDifference(qsizetype index);
    void updateStatus();
    void updateNames();
    QString text(int position, const char16_t *builtIn) const;
    QString lineEndsText(const ProgramCompare::LineEnds &ends) const;
    void showError(const QString &message);

    QStringList language;
    QList<EditorDocument::Encoding> Legacy = EditorDocument::legacyEncodingsFor(QStringLiteral("繁體中文"));
    QString LeftPath;
    QString RightPath;
    bool LeftIsText = false;  // the left side is a text held already (an editor's)
    bool LeftUnsaved = false; // ... with changes not saved
    std::shared_ptr<CompareJob> Job;
    std::unique_ptr<ProgramCompare> Result;
    qsizetype Current = -1;
    QTimer *Poll = nullptr;
    QProgressDialog *Progress = nullptr;
    bool Shown = false;
};
