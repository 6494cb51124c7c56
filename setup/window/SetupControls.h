#pragma once

#include "AdapterSettings.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QStringList>
#include <optional>

class QButtonGroup;

// An entry of four numbers 0 to 255 that reports and takes a dotted address.
class IpAddressEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit IpAddressEdit(QWidget *parent = nullptr);
    // Nothing while the entry does not hold four numbers.
    std::optional<AdapterAddress> address() const;
    void setAddress(const AdapterAddress &address);
};

// A titled group of radio buttons, one of them chosen (0-based position).
class RadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    RadioGroup(const QString &objectName, const QString &title, const QStringList &items,
               QWidget *parent = nullptr, int columns = 1);
    int itemIndex() const;
    void setItemIndex(int index);
    QStringList items() const { return Items; }

private:
    QStringList Items;
    QButtonGroup *Buttons;
};
