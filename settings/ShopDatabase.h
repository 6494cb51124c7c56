#pragma once

#include <QString>
#include <QStringList>

#include <QSqlDatabase>

class QSqlError;

// The shop's database: the SQLite file "access.mdb" in the data folder (the
// default), or a PostgreSQL database that several workstations share, as the
// small file "Database.ini" beside Option.ini says:
//
//   [Database]
//   Driver=postgresql
//   Host=dnc-server.shop.lan
//   Port=5432
//   Database=corvel
//   User=dnc
//
// (or Service=NAME for an entry of libpq's service file). No password is kept
// there, or anywhere of ours: libpq finds it itself (~/.pgpass or PGPASSFILE,
// the service file, a client certificate, peer authentication). A file with a
// password line is refused. Without the file nothing changes: SQLite.
//
// Every store of the shop's database (the notes, the transfer history) opens
// its connection through open(), so they all follow the same setting.
namespace ShopDatabase {

enum class Driver
{
    Sqlite,
    Postgresql
};

struct Setting
{
    Driver driver = Driver::Sqlite;
    // The folder the setting belongs to (where Database.ini is, or would be);
    // a store keeps its files of this PC there (the notes typed while a
    // shared database is away).
    QString folder;
    // SQLite: the database file (default "access.mdb" in the folder).
    QString file;
    // PostgreSQL: what libpq is told. Host may be a socket folder (starts with "/").
    QString host;
    int port = 0; // 0: libpq's default
    QString name; // the database
    QString user;
    QString service; // an entry of libpq's service file
    QString sslMode; // disable, allow, prefer, require, verify-ca, verify-full
    int connectTimeout = 5; // seconds
};

enum class Problem
{
    None,
    Unreadable,    // file, reason
    PasswordGiven, // file: a password line; refused, nothing is connected
    BadLine,       // file, line number, key (never the value)
};

struct ReadResult
{
    Setting setting;
    Problem problem = Problem::None;
    QStringList args; // for the problem's text, see Problem
};

// "Database.ini".
QString settingFileName();

// The setting of `folder` (empty: the data folder): SQLite on "access.mdb"
// when there is no Database.ini.
ReadResult readSetting(const QString &folder = QString());
// The setting from the file's lines (for tests and the fuzzer).
ReadResult parseSetting(const QStringList &lines, const QString &folder, const QString &fileName);
// The problem in English words.
QString problemText(const ReadResult &result);

// What the setting names, for messages and logs, with nothing of how it is
// reached: the file path, or "PostgreSQL corvel@dnc-server:5432".
QString where(const Setting &setting);

// Qt's driver name of the setting ("QSQLITE", "QPSQL").
QString driverName(Driver driver);

// Adds the connection `connectionName` for the setting (on the calling
// thread, which alone may use it), not opened yet; invalid when Qt lacks the
// driver. For a store that opens its connection itself.
QSqlDatabase addConnection(const Setting &setting, const QString &connectionName);

// Adds the connection `connectionName` for the setting and opens it. On
// failure the connection stays added (closed) and *reason tells why, in the
// driver's words without the connection options.
bool open(const Setting &setting, const QString &connectionName, QString *reason);

// The error says the connection to the server is lost (or was never made):
// worth trying again later.
bool isConnectionLost(Driver driver, const QSqlError &error);
// The error says another connection held a lock or the transaction lost a
// serialization race: the statement may be run again.
bool isContention(Driver driver, const QSqlError &error);
// The driver's text of an error, never empty.
QString errorText(const QSqlError &error);

} // namespace ShopDatabase
