/*
 * Moves EditorRenumber::Settings in and out of the renumber dialog's controls. The constructor
 * lays out two spin boxes, two check boxes and the OK and Cancel buttons, then loads default
 * settings through setSettings, so the controls start from one known state. settings() starts from
 * the kept copy and overwrites only the four fields with a control, so any other field of Settings
 * passes through unchanged. Ticking the remove box disables the number controls through
 * removeToggled.
 */
#include "UnitRenumber.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TRenumber::TRenumber(const Texts &text, int base, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TRenumber"));
    setWindowTitle(text(base + 0, u"重新編號"));
    // Both spin boxes share the upper bound DefaultMaxNumber; the start may be 0 and the step must
    // be at least 1, so settings() never returns a zero step.
    const auto spinBox = [this](const char *name, int minimum) {
        auto *box = new QSpinBox(this);
        box->setObjectName(QLatin1String(name));
        box->setRange(minimum, int(EditorRenumber::DefaultMaxNumber));
        box->setAlignment(Qt::AlignRight);
        return box;
    };
    RStart = spinBox("RStart", 0);
    RStep = spinBox("RStep", 1);
    ROnlyNumbered = new QCheckBox(text(base + 3, u"只重編已有 N 號碼的單節"), this);
    ROnlyNumbered->setObjectName(QStringLiteral("ROnlyNumbered"));
    RRemove = new QCheckBox(text(base + 4, u"移除所有 N 號碼"), this);
    RRemove->setObjectName(QStringLiteral("RRemove"));
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->button(QDialogButtonBox::Ok)->setText(text(11, u"確定"));
    Buttons->button(QDialogButtonBox::Cancel)->setText(text(13, u"離開"));
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(RRemove, &QCheckBox::toggled, this, &TRenumber::removeToggled);

    auto *form = new QFormLayout;
    form->addRow(text(base + 1, u"起始號碼:"), RStart);
    form->addRow(text(base + 2, u"間隔:"), RStep);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(ROnlyNumbered);
    layout->addWidget(RRemove);
    layout->addWidget(Buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Loading the defaults here also runs removeToggled, so the enabled state matches the remove
    // box from the start.
    setSettings(EditorRenumber::Settings());
}

void TRenumber::setSettings(const EditorRenumber::Settings &settings)
{
    // The whole Settings is kept so that settings() can hand back the fields this dialog has no
    // control for untouched.
    Kept = settings;
    RStart->setValue(int(settings.start));
    RStep->setValue(int(settings.step));
    ROnlyNumbered->setChecked(settings.onlyNumbered);
    RRemove->setChecked(settings.remove);
    // This is called directly because setChecked emits toggled only when the state changes;
    // setting false on a box that is already unchecked would otherwise leave the enabled state as
    // it was.
    removeToggled(settings.remove);
}

EditorRenumber::Settings TRenumber::settings() const
{
    EditorRenumber::Settings settings = Kept;
    // The spin box range bounds these ints: the start is from 0 and the step from 1, both up to
    // DefaultMaxNumber.
    settings.start = RStart->value();
    settings.step = RStep->value();
    settings.onlyNumbered = ROnlyNumbered->isChecked();
    settings.remove = RRemove->isChecked();
    return settings;
}

void TRenumber::removeToggled(bool remove)
{
    // Removing takes no numbers.
    RStart->setEnabled(!remove);
    RStep->setEnabled(!remove);
    ROnlyNumbered->setEnabled(!remove);
}
