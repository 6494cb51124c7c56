/*
 * Reads Database.ini into a Setting, turns a Setting into a Qt SQL connection, and classifies
 * driver errors. readSetting finds the file and hands its lines to parseSetting, which starts from
 * SQLite on access.mdb in the folder and stops at the first problem. problemText and where turn
 * the result into messages. addConnection and open build the connection from the Setting, while
 * isConnectionLost and isContention let stores decide whether a failed statement is worth
 * repeating.
 */
#include "ShopDatabase.h"

#include "Platform.h"
#include "TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>

namespace ShopDatabase {
namespace {

QString folderWithSeparator(const QString &folder)
{
    // An empty folder stays empty, so the file name appended to it is then a relative path.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) return folder;
    return folder + QLatin1Char('/');
}

ReadResult bad(ReadResult result, Problem problem, const QStringList &args)
{
    result.problem = problem;
    result.args = args;
    return result;
}

bool isSafeWord(const QString &value)
{
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    return word.match(value).hasMatch();
}

} // namespace

QString settingFileName()
{
    return QStringLiteral("Database.ini");
}

ReadResult readSetting(const QString &folder)
{
    // The separator is added before the file name is appended, so a folder given without a
    // trailing slash still works.
    const QString base = folderWithSeparator(folder.isEmpty() ? Platform::dataFolder() : folder);
    const QString path = base + settingFileName();
    // A missing file is not a problem: parseSetting with no lines yields the SQLite default.
    if (!QFileInfo::exists(path)) return parseSetting({}, base, path);
    QStringList lines;
    QString error;
    if (!TextFile::readLines(path, &lines, &error)) {
        // The default setting comes back along with Unreadable, so a caller that ignores the
        // problem still gets SQLite in the folder.
        ReadResult result = parseSetting({}, base, path);
        return bad(result, Problem::Unreadable, {path, error});
    }
    return parseSetting(lines, base, path);
}

ReadResult parseSetting(const QStringList &lines, const QString &folder, const QString &fileName)
{
    ReadResult result;
    Setting &s = result.setting;
    s.folder = folderWithSeparator(folder);
    s.file = s.folder + QStringLiteral("access.mdb");
    bool inSection = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Section names compare case-insensitively, and lines before any section header count
            // as outside [Database].
            inSection = line.compare(QStringLiteral("[Database]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Keys are lowercased, so "Driver" and "DRIVER" both match below. A line without '='
        // becomes a key with an empty value.
        const QString key = (eq < 0 ? line : line.left(eq)).trimmed().toLower();
        const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        // A password is refused wherever it stands, before anything else is
        // looked at: a password key, or a connection text or URI with one.
        static const QRegularExpression secretKey(QStringLiteral("pass|pwd"));
        static const QRegularExpression secretValue(QStringLiteral("password\\s*=|://[^/@]*:[^/@]*@"),
                                                    QRegularExpression::CaseInsensitiveOption);
        // secretKey matches anywhere in the key, "passfile" too. secretValue catches "password="
        // or a URI holding a user and password before '@'. The check runs on lines of every
        // section.
        if (secretKey.match(key).hasMatch() || secretValue.match(value).hasMatch())
            return bad(result, Problem::PasswordGiven, {fileName});
        // The line is named by its number and key, never by its value.
        const QStringList where{fileName, QString::number(i + 1), key};
        if (!inSection) continue; // other sections are not ours
        // Inside [Database] a line without '=' is refused. Every failure returns at once, with the
        // fields set so far.
        if (eq < 0) return bad(result, Problem::BadLine, where);
        bool ok = true;
        if (key == QLatin1String("driver")) {
            const QString v = value.toLower();
            if (v == QLatin1String("sqlite"))
                s.driver = Driver::Sqlite;
            else if (v == QLatin1String("postgresql") || v == QLatin1String("postgres"))
                s.driver = Driver::Postgresql;
            else
                ok = false;
        } else if (key == QLatin1String("file")) {
            ok = !value.isEmpty();
            // A relative name is taken under the setting's folder: "shop.db" becomes the folder
            // followed by "shop.db".
            s.file = QDir::isAbsolutePath(value) ? value : s.folder + value;
        } else if (key == QLatin1String("host")) {
            s.host = value;
        } else if (key == QLatin1String("port")) {
            s.port = value.toInt(&ok);
            ok = ok && s.port >= 1 && s.port <= 65535;
        } else if (key == QLatin1String("database")) {
            s.name = value;
        } else if (key == QLatin1String("user")) {
            s.user = value;
        } else if (key == QLatin1String("service")) {
            s.service = value;
            // Only a word of letters, digits, '_', '.' and '-' passes, since the value is later
            // pasted into the connection options.
            ok = value.isEmpty() || isSafeWord(value);
        } else if (key == QLatin1String("sslmode")) {
            static const QStringList modes{"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};
            s.sslMode = value.toLower();
            // The lowercased mode is kept; an empty value leaves sslmode out of the options.
            ok = value.isEmpty() || modes.contains(s.sslMode);
        } else if (key == QLatin1String("connecttimeout")) {
            s.connectTimeout = value.toInt(&ok);
            ok = ok && s.connectTimeout >= 1 && s.connectTimeout <= 600;
        } else {
            // Any other key inside [Database] is refused rather than ignored.
            ok = false;
        }
        if (!ok) return bad(result, Problem::BadLine, where);
    }
    return result;
}

QString problemText(const ReadResult &result)
{
    const QStringList &a = result.args;
    switch (result.problem) {
    case Problem::None:
        return QString();
    case Problem::Unreadable:
        return QStringLiteral("The database setting %1 cannot be read: %2").arg(a.value(0), a.value(1));
    case Problem::PasswordGiven:
        return QStringLiteral("The database setting %1 holds a password and is not used: give the password "
                              "in libpq's password file (.pgpass) instead.")
            .arg(a.value(0));
    case Problem::BadLine:
        // arg fills %1, %2 and %3 by number, so the key, the third argument, lands before the line
        // number in the text.
        return QStringLiteral("The database setting %1 cannot be used: the value of %3 on line %2 is not understood.")
            .arg(a.value(0), a.value(1), a.value(2));
    }
    return QString();
}

QString where(const Setting &setting)
{
    if (setting.driver == Driver::Sqlite) return setting.file;
    // In no language's words: "PostgreSQL corvel@dnc-server:5432", "PostgreSQL service=shop".
    QString text = QStringLiteral("PostgreSQL");
    if (!setting.service.isEmpty()) text += QStringLiteral(" service=") + setting.service;
    // Examples: service "shop" alone gives "PostgreSQL service=shop", and name "db", host "h",
    // port 5432 give "PostgreSQL db@h:5432". The port shows only with a host.
    if (!setting.name.isEmpty() || !setting.host.isEmpty()) text += QLatin1Char(' ') + setting.name;
    if (!setting.host.isEmpty()) {
        text += QLatin1Char('@') + setting.host;
        if (setting.port > 0) text += QLatin1Char(':') + QString::number(setting.port);
    }
    return text;
}

QString driverName(Driver driver)
{
    return driver == Driver::Sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
}

QSqlDatabase addConnection(const Setting &setting, const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(driverName(setting.driver), connectionName);
    // An invalid object means Qt has no such driver, and nothing is configured on it.
    if (!db.isValid()) return db;
    if (setting.driver == Driver::Sqlite) {
        db.setDatabaseName(setting.file);
        // The busy timeout, in milliseconds, lets a locked SQLite file be waited for instead of
        // failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
        return db;
    }
    if (!setting.host.isEmpty()) db.setHostName(setting.host);
    if (setting.port > 0) db.setPort(setting.port);
    if (!setting.name.isEmpty()) db.setDatabaseName(setting.name);
    if (!setting.user.isEmpty()) db.setUserName(setting.user);
    // Only checked words reach libpq's options; the password is libpq's own business.
    QStringList options{QStringLiteral("connect_timeout=%1").arg(setting.connectTimeout),
                        QStringLiteral("application_name=corvel"),
                        // The server's notices ("already exists, skipping") are not ours to print.
                        QStringLiteral("options='-c client_min_messages=warning'")};
    if (!setting.service.isEmpty()) options << QStringLiteral("service=%1").arg(setting.service);
    if (!setting.sslMode.isEmpty()) options << QStringLiteral("sslmode=%1").arg(setting.sslMode);
    // The QPSQL driver takes its options separated by ';'.
    db.setConnectOptions(options.join(QLatin1Char(';')));
    return db;
}

bool open(const Setting &setting, const QString &connectionName, QString *reason)
{
    QSqlDatabase db = addConnection(setting, connectionName);
    if (!db.isValid()) {
        *reason = setting.driver == Driver::Sqlite
                      ? QStringLiteral("the SQLite driver of Qt is not installed")
                      : QStringLiteral("the PostgreSQL driver of Qt (libqt6sql6-psql) is not installed");
        return false;
    }
    // On failure the connection stays registered under its name, closed.
    if (!db.open()) {
        *reason = errorText(db.lastError());
        return false;
    }
    return true;
}

bool isConnectionLost(Driver driver, const QSqlError &error)
{
    // SQLite errors never count as lost connections here, and neither does an invalid error.
    if (driver != Driver::Postgresql || !error.isValid()) return false;
    // A ConnectionError type decides on its own. Otherwise the SQLSTATE class "08" and the three
    // listed 57P codes do.
    if (error.type() == QSqlError::ConnectionError) return true;
    const QString code = error.nativeErrorCode();
    // No SQLSTATE: libpq lost the server before an answer came.
    return code.isEmpty() || code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") ||
           code == QLatin1String("57P02") || code == QLatin1String("57P03");
}

bool isContention(Driver driver, const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    if (driver == Driver::Sqlite) // SQLITE_BUSY, SQLITE_LOCKED and their extended codes
        return code == QLatin1String("5") || code == QLatin1String("6") || code == QLatin1String("261") ||
               code == QLatin1String("262") || code == QLatin1String("517");
    // Every driver other than SQLite is checked against the listed PostgreSQL SQLSTATE codes.
    return code == QLatin1String("40001") || code == QLatin1String("40P01") || code == QLatin1String("55P03");
}

QString errorText(const QSqlError &error)
{
    // libpq's texts come in several lines, indented: one paragraph here.
    const QString text = error.text().simplified();
    // simplified() folds newlines and indents into single blanks, and an error with no text gets a
    // fixed phrase.
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

} // namespace ShopDatabase
