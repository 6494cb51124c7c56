#pragma once

#include "UnitOption.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <type_traits>

// An option store of its own in a temporary folder, with the shipped language files.
struct OptionFixture
{
    QTemporaryDir dir;
    OptionEnvironment env;
    std::unique_ptr<TOption> option;

    OptionFixture()
    {
        env.workArea = QRect(0, 0, 1920, 1040);
        env.languageId = 1028;
        env.rootPath = QStringLiteral("/");
        env.ncFolder = QStringLiteral("/tmp/NC");
        env.serialPort = QStringLiteral("ttyS0");
        option = std::make_unique<TOption>(dir.path() + QLatin1Char('/'), languageFolder(), env);
    }

    static QString languageFolder()
    {
        return qEnvironmentVariable("CORVEL_SOURCE_DIR") + QStringLiteral("/language/");
    }
};

// Waits for the next modal window of type W and hands it to `act`; records
// that it came. Poll-based, so it does not matter when the window opens.
template <typename W> class NextModal
{
public:
    explicit NextModal(std::function<void(W *)> act)
    {
        auto *timer = new QTimer;
        timer->setInterval(10);
        QPointer<QTimer> guard(timer);
        QObject::connect(timer, &QTimer::timeout, [this, timer, act] {
            auto *window = qobject_cast<W *>(QApplication::activeModalWidget());
            if (!window) return;
            timer->stop();
            timer->deleteLater();
            Seen = true;
            Title = window->windowTitle();
            if constexpr (std::is_same_v<W, QMessageBox>) Text = window->text();
            act(window);
        });
        timer->start();
        Timer = guard;
    }
    ~NextModal()
    {
        if (!Timer) return;
        Timer->stop();
        Timer->deleteLater();
    }
    bool Seen = false;
    QString Title;
    QString Text;

private:
    QPointer<QTimer> Timer;
};

// Answers the next message box with `button`.
inline auto answerMessageBox(QMessageBox::StandardButton button)
{
    return std::make_unique<NextModal<QMessageBox>>(
        [button](QMessageBox *box) { box->button(button)->click(); });
}

// Picks `folder` in the next folder browser, or cancels it when `folder` is empty.
inline auto answerFolderBrowser(const QString &folder)
{
    return std::make_unique<NextModal<QFileDialog>>([folder](QFileDialog *dialog) {
        if (folder.isEmpty()) {
            dialog->reject();
            return;
        }
        // Open the folder and confirm it with the name box empty, as the operator
        // does; without the dialog's own checks, which ask a file system model
        // that fills itself on a thread and may open a message box of their own.
        dialog->setDirectory(folder);
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    });
}

// A double click as the operator makes it: a click, then the second press.
inline void doubleClick(QWidget *widget, const QPoint &at)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
}
