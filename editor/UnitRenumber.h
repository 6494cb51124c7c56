#pragma once

#include "EditorRenumber.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QDialogButtonBox;
class QSpinBox;

// The renumber dialog: start and step of the new N numbers, only the blocks
// that already have one, or every N number removed.
class TRenumber : public QDialog
{
    Q_OBJECT
public:
    // `text(k, builtIn)` gives line k of the editor's language lines; the
    // dialog's own are from `base` on.
    using Texts = std::function<QString(int, const char16_t *)>;
    TRenumber(const Texts &text, int base, QWidget *parent = nullptr);

    void setSettings(const EditorRenumber::Settings &settings);
    EditorRenumber::Settings settings() const;

    QSpinBox *RStart = nullptr;
    QSpinBox *RStep = nullptr;
    QCheckBox *ROnlyNumbered = nullptr;
    QCheckBox *RRemove = nullptr;
    QDialogButtonBox *Buttons = nullptr;

private:
    void removeToggled(bool remove);
    EditorRenumber::Settings Kept;
};
