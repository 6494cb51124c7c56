#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A figure of this process from /proc/self/status in kB ("VmRSS:", "VmHWM:"), -1 when unknown.
inline long statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}
