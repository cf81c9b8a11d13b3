#include <QProcess>
#include <QTest>

#include "tests/support/temp_dir.h"

// The real program, started as a user would (offscreen here), with its site unreachable.
class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void closesWithExitCodeZero()
    {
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
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "program_test.moc"
