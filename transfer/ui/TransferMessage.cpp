/*
 * Shows the transfer windows' messages without blocking, and makes their warning labels. Each
 * message box deletes itself once closed and then runs the optional callback it was given.
 */
#include "TransferMessage.h"

#include <QLabel>
#include <QMessageBox>

void ShowTransferMessage(QWidget *parent, const QString &text, std::function<void()> after)
{
    ShowCaptionedTransferMessage(parent, QStringLiteral("message"), text, std::move(after));
}

void ShowCaptionedTransferMessage(QWidget *parent, const QString &caption, const QString &text,
                                  std::function<void()> after)
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("message"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // With a parent, the message blocks only that window; with none, it blocks the whole
    // application.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // The callback is moved into the lambda and runs on finished, whichever way the box was
    // closed; an empty callback is skipped.
    QObject::connect(box, &QMessageBox::finished, box, [after = std::move(after)](int) {
        if (after) after();
    });
    box->open();
}

QLabel *NewWarningLabel(QWidget *parent, const QString &objectName)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    label->setVisible(false);
    return label;
}
