#include "app/notice.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "text/codepage.h"

using qm::app::Notice;
using qm::app::NoticeDialog;
using qm::text::Gbk;

namespace {

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

}  // namespace

class NoticeTest : public QObject {
    Q_OBJECT

private slots:
    void looks_data()
    {
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("banner");  // colour name, empty for none
        QTest::addColumn<QByteArray>("instruction");
        QTest::newRow("start, blue shield") << -5 << "#1f5fb0" << QByteArray("开始下载");
        QTest::newRow("refusal, red shield") << -7 << "#b8231c" << QByteArray("请先选择");
        QTest::newRow("done, green shield") << -8 << "#2e7d32" << QByteArray("下载完成");
        QTest::newRow("no main instruction") << -8 << "#2e7d32" << QByteArray();
        QTest::newRow("no icon") << 0 << "" << QByteArray("提示");
    }

    void looks()
    {
        QFETCH(int, icon);
        QFETCH(QString, banner);
        QFETCH(QByteArray, instruction);
        const Notice notice{Gbk(instruction.toStdString()),
                            Gbk("标题"),
                            Gbk("第一行\r\n第二行 <b>不是标记</b>"),
                            qm::app::OkButton,
                            icon,
                            {}};
        NoticeDialog dialog(nullptr, notice);
        QCOMPARE(dialog.windowTitle(), U("标题"));
        auto* content = dialog.findChild<QLabel*>(QStringLiteral("content"));
        QCOMPARE(content->text(), U("第一行\n第二行 <b>不是标记</b>"));
        QCOMPARE(content->textFormat(), Qt::PlainText);
        auto* main = dialog.findChild<QLabel*>(QStringLiteral("mainInstruction"));
        QCOMPARE(main != nullptr, !instruction.isEmpty());
        if (main) {
            QCOMPARE(main->text(), QString::fromUtf8(instruction));
        }
        auto* top = dialog.findChild<QWidget*>(QStringLiteral("banner"));
        QCOMPARE(top ? top->property("bannerColour").toString() : QString(), banner);
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("icon")) != nullptr, icon != 0);
        const QList<QAbstractButton*> buttons = dialog.findChild<QDialogButtonBox*>()->buttons();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), U("确定"));
        QVERIFY(dialog.findChild<QPlainTextEdit*>() == nullptr);
    }

    void detailsOpenOnRequest()
    {
        NoticeDialog dialog(nullptr, Notice{Gbk("完成"), Gbk("标题"), Gbk("内容"), qm::app::OkButton, -8,
                                            Gbk("第一项失败\r\n第二项失败")});
        dialog.show();
        auto* details = dialog.findChild<QPlainTextEdit*>(QStringLiteral("details"));
        QVERIFY(details && !details->isVisible());
        QCOMPARE(details->toPlainText(), U("第一项失败\n第二项失败"));
        dialog.findChild<QToolButton*>(QStringLiteral("detailsToggle"))->click();
        QVERIFY(details->isVisible());
    }

    void pressedButtonIsTheAnswer()
    {
        // Shown for real: press OK once it is up.
        QWidget owner;
        owner.show();
        QTimer::singleShot(50, [] {
            auto* dialog = qobject_cast<NoticeDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->findChild<QDialogButtonBox*>()->buttons().first()->click();
        });
        QCOMPARE(qm::app::ShowNotice(&owner, Gbk("完成"), Gbk("标题"), Gbk("内容"), qm::app::OkButton, -8),
                 qm::app::IdOk);
    }

    void answeredInAdvance()
    {
        qm::app::SetNextNoticeAnswer(qm::app::IdOk);
        qm::app::SetNextNoticeAnswer(-1);
        QCOMPARE(qm::app::ShowNotice(nullptr, Gbk("一"), Gbk("标题"), Gbk("内容"), qm::app::OkButton, -5),
                 qm::app::IdOk);
        QCOMPARE(qm::app::ShowNotice(nullptr, "", Gbk("标题"), Gbk("内容"), qm::app::OkButton, -7), -1);
        const std::vector<Notice> asked = qm::app::TakeAnsweredNotices();
        QCOMPARE(asked.size(), std::size_t{2});
        QCOMPARE(asked[0].mainInstruction, Gbk("一"));
        QCOMPARE(asked[1].icon, -7);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void ansiToWide()
    {
        QVERIFY(qm::app::AnsiToWide("").empty());
        const qm::text::Bytes wide = qm::app::AnsiToWide(Gbk("王者a"));
        // Three UTF-16 units and the terminating zero unit.
        QCOMPARE(wide, (qm::text::Bytes{0x8B, 0x73, 0x05, 0x80, 0x61, 0x00, 0x00, 0x00}));
    }
};

QTEST_MAIN(NoticeTest)
#include "notice_test.moc"
