#include "RestartPlan.h"

RestartTarget RestartTarget::parse(const QString &typed)
{
    RestartTarget target;
    target.value = typed.trimmed();
    return target;
}

RestartPlan RestartPlanner::plan(const QString &, const RestartTarget &, const Progress &)
{
    return {};
}

QByteArray RestartPlanner::headerBytes(const RestartPlan &plan, const QByteArray &lineEnd)
{
    QByteArray bytes;
    for (const RestartHeaderLine &line : plan.header)
        bytes += line.text.toLatin1() + lineEnd;
    return bytes;
}
