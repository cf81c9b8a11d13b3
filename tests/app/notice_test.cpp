/*
 * Checks the notice dialog in three ways. Some tests build a NoticeDialog directly and inspect its
 * child widgets by object name. Others call ShowNotice, which blocks until the dialog is answered,
 * so a timer set beforehand has to press the button or key from inside the dialog's event loop.
 * The last way queues answers first, so that ShowNotice returns them without a dialog and the
 * notices asked can be read back. Texts go in as GBK and are compared as Unicode.
 */
#include "app/window/notice.h"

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
        // Held as UTF-8: looks() converts it to GBK for the notice and decodes it again for the
        // comparison. An empty value stands for a notice without a main instruction.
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
        // Filled by position, so the order of the fields matters. The content carries a CRLF and a
        // literal <b> to show that line ends become \n and that markup is displayed as typed.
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
        // With an empty instruction the label must be missing altogether, not merely blank.
        QCOMPARE(main != nullptr, !instruction.isEmpty());
        if (main) {
            QCOMPARE(main->text(), QString::fromUtf8(instruction));
        }
        auto* top = dialog.findChild<QWidget*>(QStringLiteral("banner"));
        // A missing banner gives a null QString, which compares equal to the empty string of the
        // "no icon" row.
        QCOMPARE(top ? top->property("bannerColour").toString() : QString(), banner);
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("icon")) != nullptr, icon != 0);
        const QList<QAbstractButton*> buttons = dialog.findChild<QDialogButtonBox*>()->buttons();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), U("确定"));
        // This notice has empty details, so the dialog must not contain a text box for them.
        QVERIFY(dialog.findChild<QPlainTextEdit*>() == nullptr);
    }

    void detailsOpenOnRequest()
    {
        NoticeDialog dialog(nullptr, Notice{Gbk("完成"), Gbk("标题"), Gbk("内容"), qm::app::OkButton, -8,
                                            Gbk("第一项失败\r\n第二项失败")});
        // Children of a window that is not shown count as invisible, so without this the check
        // before the click would prove nothing and the one after it would fail.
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
        // Set before ShowNotice because that call does not return until the dialog closes; the
        // timer fires while it waits.
        QTimer::singleShot(50, [] {
            auto* dialog = qobject_cast<NoticeDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->findChild<QDialogButtonBox*>()->buttons().first()->click();
        });
        QCOMPARE(qm::app::ShowNotice(&owner, Gbk("完成"), Gbk("标题"), Gbk("内容"), qm::app::OkButton, -8),
                 qm::app::IdOk);
    }

    // The notice of a run that saved files adds 打开文件夹; 确定 stays the default and
    // keeps the focus, so Return answers as before.
    void openFolderButton_data()
    {
        QTest::addColumn<int>("key");  // 0: click 打开文件夹
        QTest::addColumn<int>("answer");
        QTest::newRow("Return") << int(Qt::Key_Return) << qm::app::IdOk;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << qm::app::IdOk;
        QTest::newRow("打开文件夹") << 0 << qm::app::IdOpenFolder;
    }

    void openFolderButton()
    {
        QFETCH(int, key);
        QFETCH(int, answer);
        QWidget owner;
        owner.show();
        // Looked at while it is up, checked once it has closed.
        QStringList texts;
        QString focused;
        QString byDefault;
        QTimer::singleShot(50, [&] {
            auto* dialog = qobject_cast<NoticeDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                return;
            }
            QPushButton* open = nullptr;
            for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons()) {
                texts << button->text();
                // Keeps an earlier match when a later button has another text, so the result does
                // not depend on the button order.
                open = button->text() == U("打开文件夹") ? qobject_cast<QPushButton*>(button) : open;
                if (qobject_cast<QPushButton*>(button)->isDefault()) {
                    // Appended rather than assigned: if two buttons were default, both names would
                    // run together and the comparison with 确定 would fail.
                    byDefault += button->text();
                }
            }
            if (auto* button = qobject_cast<QPushButton*>(dialog->focusWidget())) {
                focused = button->text();
            }
            // Escape is also the way out when the folder button is absent. With key 0 and no such
            // button the dialog still closes, and the test fails on its answer instead of hanging.
            if (key || !open) {
                QTest::keyClick(dialog->focusWidget(), Qt::Key(key ? key : Qt::Key_Escape));
            } else {
                open->click();
            }
        });
        QCOMPARE(qm::app::ShowNotice(&owner, Gbk("完成"), Gbk("标题"), Gbk("内容"),
                                     qm::app::OkButton | qm::app::OpenFolderButton, -8, Gbk("一项失败")),
                 answer);
        // Sorted so that the order in which the button box lists them does not matter; 打 (U+6253)
        // comes before 确 (U+786E).
        texts.sort();
        QCOMPARE(texts, (QStringList{U("打开文件夹"), U("确定")}));
        QCOMPARE(byDefault, U("确定"));
        QCOMPARE(focused, U("确定"));
    }

    void answeredInAdvance()
    {
        // Answers are used in the order they were queued: the first call below gets IdOk, the
        // second -1.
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
        // Empty input gives no bytes at all, not even the terminating zero unit.
        QVERIFY(qm::app::AnsiToWide("").empty());
        const qm::text::Bytes wide = qm::app::AnsiToWide(Gbk("王者a"));
        // Three UTF-16 units and the terminating zero unit.
        QCOMPARE(wide, (qm::text::Bytes{0x8B, 0x73, 0x05, 0x80, 0x61, 0x00, 0x00, 0x00}));
    }
};

// Widgets need the application object this macro creates. The .moc include after it is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(NoticeTest)
#include "notice_test.moc"
