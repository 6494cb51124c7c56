#pragma once

#include "Platform.h"
#include "UnitSetup.h"
#include "WindowTestSupport.h"

#include <QComboBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

inline constexpr int Long = 60000; // ms; generous for a loaded machine

template <typename T> inline T *child(QWidget *w, const char *name)
{
    T *found = w->findChild<T *>(QLatin1String(name));
    if (!found) qWarning() << "no" << name;
    return found;
}

// Quenby's window, shown, with its data folder (Setup.ini) in a temporary
// folder and `port` typed into its port box.
struct QuenbyWindowRig
{
    QTemporaryDir folder;
    TMain *window;

    explicit QuenbyWindowRig(const QString &port)
    {
        Platform::setDataFolderOverride(folder.path());
        window = new TMain;
        window->setAttribute(Qt::WA_DeleteOnClose);
        child<QComboBox>(window, "PortCom")->setEditText(port);
        window->show();
    }
    ~QuenbyWindowRig()
    {
        if (QMessageBox *box = visibleMessageBox()) box->close();
        window->close();
        QTest::qWait(10);
        Platform::setDataFolderOverride(QString());
    }
    QPushButton *button(const char *name) const { return child<QPushButton>(window, name); }
    // A button that waits for the port (READ, WRITE while it opens) is clicked once enabled.
    void click(const char *name) const
    {
        QAbstractButton *b = button(name);
        QTest::qWaitFor([b] { return b->isEnabled(); }, Long);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The message shown; closes it.
    QString message(int ms = Long) const
    {
        QMessageBox *box = nullptr;
        if (!QTest::qWaitFor([&] { return (box = visibleMessageBox()) != nullptr; }, ms)) return QString();
        const QString text = box->windowTitle() + QLatin1Char('|') + box->text();
        QString name = box->text().left(12).toLower();
        name.remove(QRegularExpression(QStringLiteral("[^a-z]")));
        shot(QStringLiteral("message-") + name);
        box->accept();
        if (!QTest::qWaitFor([] { return visibleMessageBox() == nullptr; }, ms)) return QString();
        return text;
    }
    // With QUENBY_SHOT_DIR set, the window (and a message or the progress form
    // over it) is saved as a picture.
    void shot(const QString &name) const
    {
        const QString dir = qEnvironmentVariable("QUENBY_SHOT_DIR");
        if (dir.isEmpty()) return;
        QImage image = window->grab().toImage();
        QPainter painter(&image);
        for (QWidget *over :
             {static_cast<QWidget *>(visibleMessageBox()), static_cast<QWidget *>(window->progressForm())})
            if (over && over->isVisible()) {
                // Drawn as the desktop would: a title strip above a message, a frame round it.
                const QPixmap top = over->grab();
                const int title = over->windowTitle().isEmpty() ? 0 : 22;
                const QRect r((image.width() - top.width()) / 2, (image.height() - top.height()) / 2,
                              top.width(), top.height() + title);
                painter.fillRect(r.adjusted(0, 0, 0, -top.height()), QColor(60, 60, 70));
                painter.setPen(Qt::white);
                painter.drawText(r.adjusted(8, 0, 0, -top.height()), Qt::AlignVCenter, over->windowTitle());
                painter.drawPixmap(r.left(), r.top() + title, top);
                painter.setPen(Qt::black);
                painter.drawRect(r.adjusted(0, 0, -1, -1));
            }
        painter.end();
        image.save(dir + QStringLiteral("/quenby-") + name + QStringLiteral(".png"));
    }
};
