/*
 * Runs a throwaway PostgreSQL 15 cluster for the tests. The constructor makes the temporary folder
 * and, for root, hands it to the user postgres; start() runs initdb into its data subfolder once,
 * launches postgres on a Unix socket in that folder with output appended to server.log, and polls
 * with short-lived connections until one opens. Every server program passes through asServerUser,
 * which wraps it in setpriv only when running as root. The readiness poll and createDatabase both
 * go through tryStatement, using setting() on the database "postgres". stop() interrupts, then
 * kills, the server; the destructor calls it, and Initialised lets a later start() reuse the
 * cluster.
 */
#include "PostgresServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
QString dataFolder(const QString &dir)
{
    return dir + QStringLiteral("/data");
}

// Opens a connection of the test's own to `database`, runs `statement` (when
// given) and closes it again; false with *error when either fails.
bool tryStatement(const ShopDatabase::Setting &setting, const QString &statement, QString *error)
{
    // Each call takes a new connection name, e.g. "postgres-server-1", then "-2", so no call
    // reuses a connection still registered by another.
    static QAtomicInt counter;
    const QString name = QStringLiteral("postgres-server-%1").arg(++counter);
    bool ok = false;
    {
        QString reason;
        if (ShopDatabase::open(setting, name, &reason)) {
            QSqlQuery query(QSqlDatabase::database(name, false));
            // An empty statement only checks that the connection opens; start() relies on this to
            // tell when the server is ready.
            ok = statement.isEmpty() || query.exec(statement);
            if (!ok) reason = ShopDatabase::errorText(query.lastError());
        }
        // reason holds either the open failure or the query's error, and *error is written only on
        // failure and only when a pointer is given.
        if (!ok && error) *error = reason;
        QSqlDatabase::database(name, false).close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}
} // namespace

PostgresServer::PostgresServer()
    : Dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/corvel-pg-XXXXXX"))),
      AsRoot(geteuid() == 0)
{
    // Not root: the folder is already the current user's, who runs the server; an invalid folder
    // is reported by start().
    if (!AsRoot || !Dir->isValid()) return;
    // The server's user owns the folder (the socket lies in it; root reaches it anyway).
    if (const passwd *pw = getpwnam("postgres"))
        if (chown(QFile::encodeName(Dir->path()).constData(), pw->pw_uid, pw->pw_gid) != 0)
            qWarning("PostgresServer: the folder cannot be handed to the user postgres");
}

PostgresServer::~PostgresServer()
{
    stop();
}

QString PostgresServer::binFolder()
{
    const QString folder = QStringLiteral("/usr/lib/postgresql/15/bin");
    return QFileInfo::exists(folder + QStringLiteral("/postgres")) ? folder : QString();
}

QStringList PostgresServer::asServerUser(const QString &program, const QStringList &arguments) const
{
    if (!AsRoot) return QStringList{program} + arguments;
    // setpriv switches real user and group to postgres and drops the extra groups before running
    // program; "--" keeps the program's own options from being read by setpriv.
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=postgres"),
                       QStringLiteral("--regid=postgres"), QStringLiteral("--clear-groups"),
                       QStringLiteral("--"), program} +
           arguments;
}

bool PostgresServer::run(const QString &program, const QStringList &arguments, QString *error) const
{
    const QStringList command = asServerUser(program, arguments);
    QProcess process;
    process.setWorkingDirectory(Dir->path());
    // Merged channels let readAll() put both stdout and stderr into the error text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    // A run longer than 120 s, a crash and a nonzero exit code are all failures.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = QStringLiteral("%1 failed: %2\n%3")
                     .arg(QFileInfo(program).fileName(), process.errorString(),
                          QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

QString PostgresServer::log() const
{
    QFile file(Dir->filePath(QStringLiteral("server.log")));
    // Only the last 4000 bytes, to keep error texts short; empty when the log cannot be opened.
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll().right(4000)) : QString();
}

bool PostgresServer::start(QString *error)
{
    const QString bin = binFolder();
    if (bin.isEmpty()) {
        *error = QStringLiteral("PostgreSQL 15 is not installed (scripts/setup installs postgresql-15)");
        return false;
    }
    if (!Dir->isValid()) {
        *error = QStringLiteral("no temporary folder: %1").arg(Dir->errorString());
        return false;
    }
    // Checked after the folder checks, so a running server is neither initialised again nor
    // launched twice.
    if (isRunning()) return true;
    // Initialised is set only after initdb succeeds, so a failed initdb is retried by the next
    // start().
    if (!Initialised) {
        // -U makes user() the cluster's superuser, whom setting() connects as; host connections
        // are refused.
        if (!run(bin + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), dataFolder(Dir->path()), QStringLiteral("-U"), user(),
                  QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=reject"),
                  QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync"),
                  QStringLiteral("--no-instructions")},
                 error))
            return false;
        Initialised = true;
    }
    // An empty listen_addresses leaves no TCP socket; -k puts the socket in the folder; fsync,
    // synchronous commit and full-page writes are off for speed.
    const QStringList command = asServerUser(
        bin + QStringLiteral("/postgres"),
        {QStringLiteral("-D"), dataFolder(Dir->path()), QStringLiteral("-k"), Dir->path(), QStringLiteral("-p"),
         QString::number(Port), QStringLiteral("-c"), QStringLiteral("listen_addresses="), QStringLiteral("-c"),
         QStringLiteral("fsync=off"), QStringLiteral("-c"), QStringLiteral("synchronous_commit=off"),
         QStringLiteral("-c"), QStringLiteral("full_page_writes=off"), QStringLiteral("-c"),
         QStringLiteral("max_connections=40")});
    Server = std::make_unique<QProcess>();
    Server->setWorkingDirectory(Dir->path());
    Server->setStandardOutputFile(Dir->filePath(QStringLiteral("server.log")), QIODevice::Append);
    Server->setStandardErrorFile(Dir->filePath(QStringLiteral("server.log")), QIODevice::Append);
    Server->start(command.first(), command.mid(1));
    if (!Server->waitForStarted(30000)) {
        *error = QStringLiteral("postgres does not start: %1").arg(Server->errorString());
        Server.reset();
        return false;
    }
    // Ready once it takes a connection.
    const QDeadlineTimer deadline(60000);
    QString why;
    // Retries every 50 ms for up to 60 s, giving up early once the process has ended.
    while (!tryStatement(setting(QStringLiteral("postgres")), QString(), &why)) {
        if (Server->state() == QProcess::NotRunning || deadline.hasExpired()) {
            *error = QStringLiteral("postgres does not take connections: %1\n%2").arg(why, log());
            // A server that started but never took a connection is not left running.
            stop();
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

bool PostgresServer::stop()
{
    if (!Server) return true;
    if (Server->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(Server->processId()), SIGINT); // fast shutdown
        if (!Server->waitForFinished(30000)) {
            Server->kill();
            Server->waitForFinished(10000);
        }
    }
    Server.reset();
    return true;
}

bool PostgresServer::isRunning() const
{
    return Server && Server->state() == QProcess::Running;
}

bool PostgresServer::createDatabase(const QString &name, QString *error)
{
    // The name is pasted into the SQL unquoted, so only lower-case letters, digits and
    // underscores, not starting with a digit, pass: "shop_1" does, "Shop" and "1shop" do not.
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    if (!plain.match(name).hasMatch()) {
        *error = QStringLiteral("not a plain database name: %1").arg(name);
        return false;
    }
    return tryStatement(setting(QStringLiteral("postgres")), QStringLiteral("CREATE DATABASE %1").arg(name),
                        error);
}

ShopDatabase::Setting PostgresServer::setting(const QString &database, const QString &folder) const
{
    ShopDatabase::Setting s;
    s.driver = ShopDatabase::Driver::Postgresql;
    // "/tmp/x" becomes "/tmp/x/", "/tmp/x/" and an empty folder stay as they are.
    s.folder = folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // A host that is a folder path makes the client connect through the socket in that folder.
    s.host = socketFolder();
    s.port = Port;
    s.name = database;
    s.user = user();
    s.connectTimeout = 5;
    return s;
}
