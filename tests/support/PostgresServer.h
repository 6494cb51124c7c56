#pragma once

#include "ShopDatabase.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A real PostgreSQL 15 server for the tests: a cluster made by initdb in a
// temporary folder, served by `postgres` on a Unix socket in that folder
// (trust authentication on the socket only, no TCP), stopped and removed when
// the object goes. initdb and postgres refuse to run as root: run as root,
// they run as the system user "postgres" (made by Debian's package) with the
// folder handed to it; as anyone else they run as that user. One cluster per
// test program keeps the tests to seconds; each test takes a database of its own.
class PostgresServer
{
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    // The server's programs, or empty when PostgreSQL 15 is not installed.
    static QString binFolder();

    // Makes the cluster (the first time) and starts the server; true once it
    // takes connections. *error tells why not (with the server's log).
    bool start(QString *error);
    // Stops the server at once (fast shutdown: clients are cut off); the
    // cluster stays for start() again.
    bool stop();
    bool isRunning() const;

    // A new empty database `name`.
    bool createDatabase(const QString &name, QString *error);
    // The setting that reaches `database` on this server as its superuser;
    // `folder` is where the store keeps its files of this PC.
    ShopDatabase::Setting setting(const QString &database, const QString &folder = QString()) const;

    QString socketFolder() const { return Dir ? Dir->path() : QString(); }
    static constexpr int Port = 5432;
    static QString user() { return QStringLiteral("corvel_test"); }

private:
    QStringList asServerUser(const QString &program, const QStringList &arguments) const;
    bool run(const QString &program, const QStringList &arguments, QString *error) const;
    QString log() const;

    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<QProcess> Server;
    bool Initialised = false;
    bool AsRoot = false;
};
