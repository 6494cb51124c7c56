#pragma once

#include <QString>
#include <functional>

class QWidget;

// A modal message of the transfer windows: caption "message", an OK button.
// Does not block; `after` runs once the operator has closed it.
void ShowTransferMessage(QWidget *parent, const QString &text, std::function<void()> after = {});
