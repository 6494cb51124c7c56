#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdlib>

// A drip-feed program of about `megabytes` MB, blocks of about 25 bytes
// ("N10G01X10.5Y-7.9F300"), between "%" and "O9000(DRIP FEED)" and "M30" and "%".
inline qint64 writeDripFeedProgram(const QString &path, int megabytes)
{
    QByteArray block;
    for (int n = 0; block.size() < 1024 * 1024; n += 10)
        block += "N" + QByteArray::number(n) + "G01X" + QByteArray::number(n % 977) + ".5Y-7.9F300\r\n";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return -1;
    f.write("%\r\nO9000(DRIP FEED)\r\n");
    for (int i = 0; i < megabytes; ++i)
        f.write(block);
    f.write("M30\r\n%\r\n");
    return f.size();
}

// The program sizes in MB given on the command line; 50 and 500 when none.
inline QList<int> benchSizes(int argc, char **argv)
{
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << std::atoi(argv[i]);
    return sizes.isEmpty() ? QList<int>{50, 500} : sizes;
}
