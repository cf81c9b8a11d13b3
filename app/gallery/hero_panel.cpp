#include "app/gallery/hero_panel.h"

#include <QFile>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/desktop/mp3_player.h"
#include "text/codepage.h"

namespace qm::app {
namespace {

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString Q(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// Saved texts are a few kilobytes; a file that large is no text of ours.
constexpr qint64 MaxTextBytes = 4 * 1024 * 1024;

QPlainTextEdit* TextPage(const QString& text)
{
    auto* page = new QPlainTextEdit;
    page->setReadOnly(true);
    page->setPlainText(text);
    return page;
}

}  // namespace

QString SavedText(const std::filesystem::path& file)
{
    QFile in(QString::fromStdString(file.string()));
    if (file.empty() || !in.open(QIODevice::ReadOnly) || in.size() > MaxTextBytes) {
        return {};
    }
    const QByteArray gbk = in.readAll();
    QString shown = QString::fromStdString(text::GbkToUtf8(std::string_view(gbk.constData(), gbk.size())));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (shown.contains(QLatin1Char('<'))) {
        // The history is a piece of the hero's page: paragraphs stay, tags go.
        shown.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        shown.replace(QRegularExpression(QStringLiteral("</p>\\s*<p[^>]*>")), QStringLiteral("<br>"));
        shown = QTextDocumentFragment::fromHtml(shown).toPlainText();
        shown.replace(QChar::LineSeparator, QLatin1Char('\n')).replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    }
    return shown.trimmed();
}

HeroPanel::HeroPanel(const saved::Group& group, Mp3Player& player, QWidget* parent)
    : QDialog(parent)
    , player_(player)
    , pages_(new QTabWidget(this))
    , voices_(new QTreeWidget)
    , history_(TextPage(SavedText(group.history)))
    , story_(TextPage(SavedText(group.story)))
{
    setObjectName(QStringLiteral("HeroPanel"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Q(group.name));
    resize(520, 480);
    voices_->setHeaderHidden(true);
    voices_->setColumnCount(1);
    for (const saved::VoiceSkin& skin : group.voices) {
        auto* skinItem = new QTreeWidgetItem(voices_, {Q(skin.skin)});
        for (const saved::VoiceLine& line : skin.lines) {
            auto* lineItem = new QTreeWidgetItem(skinItem, {Q(line.line)});
            lineItem->setData(0, Qt::UserRole, Q(line.path.string()));
            lineItem->setToolTip(0, U("单击播放"));
        }
        skinItem->setExpanded(true);
    }
    // One click plays; the player stops whatever it played before.
    connect(voices_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const QString file = item->data(0, Qt::UserRole).toString();
        if (!file.isEmpty()) {
            player_.PlayMp3File(file);
        }
    });
    pages_->addTab(voices_, U("语音"));
    pages_->addTab(history_, U("英雄历史"));
    pages_->addTab(story_, U("英雄故事"));
    pages_->setTabEnabled(0, !group.voices.empty());
    pages_->setTabEnabled(1, !group.history.empty());
    pages_->setTabEnabled(2, !group.story.empty());
    for (int page = 0; page < pages_->count(); ++page) {
        if (pages_->isTabEnabled(page)) {
            pages_->setCurrentIndex(page);
            break;
        }
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
}

QString HeroPanel::History() const
{
    return history_->toPlainText();
}

QString HeroPanel::Story() const
{
    return story_->toPlainText();
}

}  // namespace qm::app
