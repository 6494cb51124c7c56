#include "QuenbyCommand.h"
#include "UnitSetup.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // With --read or --write no window opens, and no display is needed.
    if (QuenbyCommand::wanted(arguments)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Quenby"));
        return QuenbyCommand::run(QCoreApplication::arguments());
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenby"));
    TMain window;
    window.show();
    return app.exec();
}
