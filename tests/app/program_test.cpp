/*
 * Runs the built program as a child process and judges it from outside, by its exit status and the
 * folders it leaves. Each test gives it a temporary home, so the user's own settings play no part,
 * and routes both site hosts to port 1 on the loopback address. One test closes the window, the
 * other runs the download command.
 */
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "tests/support/temp_dir.h"

// The real program, started as a user would (offscreen here), with its site unreachable.
class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void closesWithExitCodeZero()
    {
        // Declared before the process and so destroyed after it: QProcess kills a program still
        // running before its home is removed.
        qm::test::TempDir home;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HOME", QString::fromStdString(home.Path()));
        environment.insert("QUILLMERE_TEST_ROUTES", "pvp.qq.com:80:127.0.0.1:1 game.gtimg.cn:80:127.0.0.1:1");
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QM_QUILLMERE_BINARY), {});
        QVERIFY(program.waitForStarted(10000));
        // Still running: the window is open with its empty lists.
        QVERIFY(!program.waitForFinished(1500));
        // A termination request closes the window like its close button.
        program.terminate();
        QVERIFY(program.waitForFinished(20000));
        // A program that did not handle the termination signal would be reported as CrashExit, so
        // this shows it left by itself. The exit code means something only after a normal exit.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void downloadDefaultsToTheFolderChosenInTheWindow_data()
    {
        QTest::addColumn<bool>("giveDir");
        QTest::newRow("chosen folder") << false;
        QTest::newRow("--dir wins") << true;
    }

    void downloadDefaultsToTheFolderChosenInTheWindow()
    {
        QFETCH(bool, giveDir);
        qm::test::TempDir home;
        const QString config = QString::fromStdString(home.Join("config"));
        const QString chosen = QString::fromStdString(home.Join("chosen"));
        const QString given = QString::fromStdString(home.Join("given"));
        // QFile::open does not create missing folders, so the settings folder has to exist first.
        QVERIFY(QDir().mkpath(config + "/quillmere"));
        QFile settings(config + "/quillmere/quillmere.conf");
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[output]\nfolder=" + chosen.toUtf8() + "\n");
        // Flushes the settings to disk before the program starts and reads them.
        settings.close();

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", QString::fromStdString(home.Path()));
        environment.insert("XDG_CONFIG_HOME", config);
        environment.insert("QUILLMERE_TEST_ROUTES", "pvp.qq.com:80:127.0.0.1:1 game.gtimg.cn:80:127.0.0.1:1");
        program.setProcessEnvironment(environment);
        QStringList arguments{"download", "--quiet"};
        if (giveDir) {
            arguments << "--dir" << given;
        }
        program.start(QStringLiteral(QM_QUILLMERE_BINARY), arguments << "HeroHead");
        QVERIFY(program.waitForFinished(30000));
        // No list can be had, but the run had taken its tree by then.
        QCOMPARE(program.exitCode(), 3);
        // Exactly one tree may appear. Without --dir it is under the chosen folder and not the
        // given one; with --dir it is the other way round.
        QCOMPARE(QFileInfo(chosen + QString::fromUtf8("/王者荣耀")).isDir(), !giveDir);
        QCOMPARE(QFileInfo(given + QString::fromUtf8("/王者荣耀")).isDir(), giveDir);
    }
};

// The window lives in the child process, so the test itself needs no GUI application.
QTEST_GUILESS_MAIN(ProgramTest)
#include "program_test.moc"
