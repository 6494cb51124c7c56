#pragma once

#include <QString>
#include <functional>

class QLabel;
class QWidget;

// A modal message of the transfer windows: caption "message", an OK button.
// Does not block; `after` runs once the operator has closed it.
void ShowTransferMessage(QWidget *parent, const QString &text, std::function<void()> after = {});
// The same with the caption in the window's language.
void ShowCaptionedTransferMessage(QWidget *parent, const QString &caption, const QString &text,
                                  std::function<void()> after = {});

// A warning line of the transfer windows (bold, dark red, wrapped), hidden
// until shown.
QLabel *NewWarningLabel(QWidget *parent, const QString &objectName);
