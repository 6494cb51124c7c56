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

// A fake port whose far end is `line`, for the windows given it (before their
// port setting); at the end every window is closed, and every message their
// closing brought up.
struct FakePortScope
{
    std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
    template <typename Window> void attach(Window *window) const
    {
        window->link()->setDeviceFactory([l = line] { return std::make_unique<FakeSerialDevice>(l); });
    }
    ~FakePortScope()
    {
        for (int pass = 0; pass < 2; ++pass)
            for (QWidget *w : QApplication::topLevelWidgets())
                w->close();
        QTest::qWait(10);
    }
};
