/*
 * Builds two form controls. The first is an entry that accepts only a dotted four-number address
 * and hands it out as an AdapterAddress. The second is a titled box of radio buttons whose value
 * is the position of the checked button. The button group's ids are the item positions, so
 * itemIndex and setItemIndex both use those positions.
 */
#include "SetupControls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>
#include <QRegularExpressionValidator>

IpAddressEdit::IpAddressEdit(QWidget *parent) : QLineEdit(parent)
{
    // Each part takes 0 to 255 with no leading zero: "250" and "0" pass, while "07" and "256"
    // fail.
    const QString part = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^%1\\.%1\\.%1\\.%1$").arg(part)), this));
    setAlignment(Qt::AlignCenter);
    setAddress(AdapterAddress{});
    // A half-typed entry goes back to what it held when the operator leaves it.
    connect(this, &QLineEdit::editingFinished, this, [this] {
        // An accepted entry is written back as its address's own text.
        if (const auto a = address()) setAddress(*a);
    });
}

std::optional<AdapterAddress> IpAddressEdit::address() const
{
    // Partial input such as "10.0.0" is refused here, before any parsing.
    if (!hasAcceptableInput()) return std::nullopt;
    return AdapterAddress::fromText(text());
}

void IpAddressEdit::setAddress(const AdapterAddress &address)
{
    setText(address.text());
}

RadioGroup::RadioGroup(const QString &objectName, const QString &title, const QStringList &items,
                       QWidget *parent, int columns)
    : QGroupBox(title, parent), Items(items), Buttons(new QButtonGroup(this))
{
    setObjectName(objectName);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setVerticalSpacing(0);
    // Rows round up, and buttons fill a column top to bottom before the next. With 5 items in 2
    // columns, rows is 3 and item 4 goes to row 1, column 1. With no items the loop never divides
    // by the zero row count.
    const int rows = (items.size() + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items.at(i), this);
        Buttons->addButton(button, i);
        grid->addWidget(button, i % rows, i / rows);
    }
    // With no items there is no button 0, nothing is checked and itemIndex reports -1.
    setItemIndex(0);
}

int RadioGroup::itemIndex() const
{
    return Buttons->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    // An index with no button leaves the current choice as it was. Otherwise the exclusive group
    // unchecks the previous button.
    if (QAbstractButton *b = Buttons->button(index)) b->setChecked(true);
}
