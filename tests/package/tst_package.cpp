// The Debian package: cpack builds it from the build tree, dpkg-deb unpacks it
// into a temporary root, and every program runs from there as an installed
// program does (<root>/usr/bin, its shared files in <root>/usr/share/corvel,
// a home folder of its own for what it writes).
#include <QtTest>

#include <csignal>

class PackageTest : public QObject
{
    Q_OBJECT

    QTemporaryDir Work;
    QString Deb;

    QString root() const { return Work.filePath(QStringLiteral("root")); }
    QString installed(const QString &relative) const { return root() + QStringLiteral("/usr/") + relative; }

    // Runs a command to its end; its exit code, -1 when it could not run or did not end.
    static int run(const QString &program, const QStringList &arguments, QByteArray *out = nullptr,
                   QByteArray *err = nullptr,
                   const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                   int timeoutMs = 120000)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        if (!p.waitForStarted(30000)) return -1;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (out) *out = p.readAllStandardOutput();
        if (err) *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // The environment of a user who logs in for the first time: a fresh home
    // folder, no XDG folders set, no display.
    QProcessEnvironment firstLogin() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME",
                                 "XDG_CONFIG_HOME", "CORVEL_DATA_DIR"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("HOME"), Work.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        return env;
    }

    QString userData() const { return Work.filePath(QStringLiteral("home/.local/share/corvel/")); }

    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Work.isValid());
        const QString build = qEnvironmentVariable("CORVEL_BUILD_DIR");
        QByteArray out, err;
        const int built = run(QStringLiteral("cpack"),
                              {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                               build + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-B"),
                               Work.filePath(QStringLiteral("package"))},
                              &out, &err, QProcessEnvironment::systemEnvironment(), 600000);
        QVERIFY2(built == 0, (out + err).constData());
        const QStringList debs =
            QDir(Work.filePath(QStringLiteral("package"))).entryList({QStringLiteral("*.deb")}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        Deb = Work.filePath(QStringLiteral("package/")) + debs.first();
        QVERIFY2(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), Deb, root()}, &out, &err) == 0,
                 err.constData());
        QVERIFY(QDir().mkpath(Work.filePath(QStringLiteral("home"))));
        qInfo("%s: %lld bytes", qPrintable(debs.first()), static_cast<long long>(QFileInfo(Deb).size()));
    }

    // The control fields: the programs' file version, and the Qt libraries and
    // plugins the programs load.
    void controlFields()
    {
        QByteArray fields;
        QCOMPARE(run(QStringLiteral("dpkg-deb"),
                     {QStringLiteral("-f"), Deb, QStringLiteral("Package"), QStringLiteral("Version"),
                      QStringLiteral("Depends")},
                     &fields),
                 0);
        QVERIFY2(fields.contains("Package: corvel\n"), fields.constData());
        QVERIFY2(fields.contains("Version: " + qgetenv("CORVEL_FILE_VERSION") + '\n'), fields.constData());
        for (const char *dependency : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6serialport6",
                                       "libqt6sql6 ", "libqt6sql6-sqlite", "libqt6svg6", "qt6-qpa-plugins"})
            QVERIFY2(fields.contains(dependency), dependency);
    }

    void layout_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("holds");
        for (const char *program : {"Corvel", "corvel-cli", "Quenby", "cnc-sim", "adapter-sim"})
            QTest::newRow(program) << QStringLiteral("bin/") + QLatin1String(program) << QByteArray();
        for (const char *language : {"English", "繁體中文", "简体中文"})
            QTest::newRow(language)
                << QStringLiteral("share/corvel/language/%1.ini").arg(QString::fromUtf8(language))
                << QByteArray("[Main]");
        QTest::newRow("Corvel entry")
            << QStringLiteral("share/applications/corvel.desktop") << QByteArray("Exec=/usr/bin/Corvel\n");
        QTest::newRow("Quenby entry")
            << QStringLiteral("share/applications/quenby.desktop") << QByteArray("Exec=/usr/bin/Quenby\n");
        QTest::newRow("Corvel icon") << QStringLiteral("share/icons/hicolor/scalable/apps/corvel.svg")
                                     << QByteArray("<svg");
        QTest::newRow("Quenby icon") << QStringLiteral("share/icons/hicolor/scalable/apps/quenby.svg")
                                     << QByteArray("<svg");
        QTest::newRow("service") << QStringLiteral("lib/systemd/system/corvel-automode@.service")
                                 << QByteArray("ExecStart=/usr/bin/corvel-cli serve $CORVEL_SERVE\n");
    }

    void layout()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, holds);
        const QFileInfo file(installed(path));
        QVERIFY2(file.isFile(), qPrintable(path));
        if (holds.isEmpty())
            QVERIFY(file.isExecutable());
        else
            QVERIFY2(readAll(file.filePath()).contains(holds), holds.constData());
    }

    // Every program answers --version and --help on standard output with exit
    // code 0, without a display (a program that opened a window would fail).
    void versionAndHelp_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("version");
        const QByteArray corvel = qgetenv("CORVEL_FILE_VERSION");
        QTest::newRow("Corvel") << "Corvel" << corvel;
        QTest::newRow("corvel-cli") << "corvel-cli" << corvel;
        QTest::newRow("Quenby") << "Quenby" << qgetenv("QUENBY_FILE_VERSION");
        QTest::newRow("cnc-sim") << "cnc-sim" << corvel;
        QTest::newRow("adapter-sim") << "adapter-sim" << corvel;
    }

    void versionAndHelp()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, version);
        QByteArray out, err;
        QCOMPARE(run(installed(QStringLiteral("bin/") + program), {QStringLiteral("--version")}, &out, &err,
                     firstLogin()),
                 0);
        QCOMPARE(out, program.toUtf8() + ' ' + version + '\n');
        QCOMPARE(run(installed(QStringLiteral("bin/") + program), {QStringLiteral("--help")}, &out, &err,
                     firstLogin()),
                 0);
        QVERIFY2(out.contains("--version"), out.constData());
        QVERIFY2(!QFileInfo::exists(userData()), "--help and --version write nothing");
    }

    // Corvel's first start from the unpacked tree: it shows its window in the
    // language of the session from the shared language file, keeps its files
    // in the user's data folder (never beside the program), and writes them
    // there when asked to end. corvel-cli reads the same Option.ini.
    void corvelFirstStart()
    {
        QProcessEnvironment env = firstLogin();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess corvel;
        corvel.setProcessEnvironment(env);
        corvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        corvel.start(installed(QStringLiteral("bin/Corvel")), {QStringLiteral("--report-start")});
        QVERIFY(corvel.waitForStarted(30000));
        QByteArray out;
        while (!out.contains("Corvel: menus") && corvel.waitForReadyRead(60000))
            out += corvel.readAllStandardOutput();
        QVERIFY2(out.contains("Corvel: menus"), out.constData());
        QVERIFY2(out.contains("Corvel: data folder " + userData().toUtf8() + '\n'), out.constData());
        QVERIFY2(
            out.contains("Corvel: language file " + installed("share/corvel/language/English.ini").toUtf8()),
            out.constData());
        // English menus, not the built-in Chinese captions.
        QVERIFY2(out.contains("Corvel: menus Transfer(&T)|Settings(&S)|"), out.constData());

        ::kill(static_cast<pid_t>(corvel.processId()), SIGTERM);
        QVERIFY(corvel.waitForFinished(60000));
        QCOMPARE(corvel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(corvel.exitCode(), 0);
        QVERIFY(readAll(userData() + QStringLiteral("Option.ini")).startsWith("\xEF\xBB\xBF[Main]"));
        QCOMPARE(QDir(installed(QStringLiteral("bin"))).entryList(QDir::Files | QDir::Hidden).size(), 5);

        QByteArray err;
        QCOMPARE(run(installed(QStringLiteral("bin/corvel-cli")),
                     {QStringLiteral("send"), QStringLiteral("--setting"), QStringLiteral("Mill1"), Deb},
                     &out, &err, firstLogin()),
                 2);
        QVERIFY2(err.contains((userData() + QStringLiteral("Option.ini")).toUtf8()), err.constData());
    }
};

QTEST_GUILESS_MAIN(PackageTest)
#include "tst_package.moc"
