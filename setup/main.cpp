#include "Platform.h"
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
    // --data-dir DIR: keep Setup.ini in DIR instead of beside the program.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--data-dir") && i + 1 < arguments.size())
            Platform::setDataFolderOverride(arguments.at(i + 1));
        else if (a.startsWith(QLatin1String("--data-dir=")))
            Platform::setDataFolderOverride(a.section(QLatin1Char('='), 1));
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenby"));
    TMain window;
    window.show();
    return app.exec();
}
