#pragma once

#include "TransferTestSupport.h"

#include <QApplication>
#include <QMessageBox>

// The message box a window shows, once it is visible.
inline QMessageBox *visibleMessageBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) return box;
    return nullptr;
}

// Every port a window opens is a fake whose far end is `line`; at the end
// every window is closed and the system ports come back.
struct FakePortScope
{
    std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
    FakePortScope()
    {
        setSerialDeviceFactory([l = line] { return std::make_unique<FakeSerialDevice>(l); });
    }
    ~FakePortScope()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        QTest::qWait(10);
        setSerialDeviceFactory({});
    }
};
