/*
 * Builds and runs the modal notices and turns the button that closed one into an identifier.
 * ShowNotice first looks for a prepared answer in a mutex-guarded queue; only when there is none,
 * and only on the application's thread, does it build a NoticeDialog, run it and return Pressed().
 * Texts arrive in the ANSI code page and reach the widgets through Shown, which chains AnsiToWide
 * and FromWide. The dialog's constructor settles both the button answers and the answer for a
 * dismissal, so the click handler and reject() merely pick one.
 */
#include "app/window/notice.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <deque>
#include <mutex>

#include "text/codepage.h"

namespace qm::app {
namespace {

// Guards both containers below, because ShowNotice consults them before it checks which thread it
// runs on.
std::mutex answersMutex;
std::deque<int> nextAnswers;
std::vector<Notice> answeredNotices;

QString FromWide(const text::Bytes& utf16)
{
    // Empty text has no terminating unit. Without this test the length below would come out as -1,
    // which fromUtf16 takes as "read up to a zero unit".
    if (utf16.size() < 2) {
        return {};
    }
    // The last unit is the terminator and is left out: 6 bytes are 3 units and give a string of 2.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.data()),
                              static_cast<qsizetype>(utf16.size() / 2 - 1));
}

QString Shown(const text::Text& gbk)
{
    QString shown = FromWide(AnsiToWide(gbk));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

enum class Glyph { None, Error, Success, Warning, Information };

struct IconLook {
    bool banner = false;
    QColor bannerColour;
    bool shield = false;
    Glyph glyph = Glyph::None;
};

// Only -1 to -9 have a look. Any other value, 0 included, yields no banner, shield or glyph, and
// the constructor then adds no icon label.
IconLook LookOf(int icon)
{
    switch (icon) {
    case -1:
        return {false, {}, false, Glyph::Warning};
    case -2:
        return {false, {}, false, Glyph::Error};
    case -3:
        return {false, {}, false, Glyph::Information};
    case -4:
        return {false, {}, true, Glyph::None};
    case -5:
        return {true, QColor(0x1f, 0x5f, 0xb0), true, Glyph::None};
    case -6:
        return {true, QColor(0xe0, 0xa8, 0x00), true, Glyph::Warning};
    case -7:
        return {true, QColor(0xb8, 0x23, 0x1c), true, Glyph::Error};
    case -8:
        return {true, QColor(0x2e, 0x7d, 0x32), true, Glyph::Success};
    case -9:
        return {true, QColor(0x6b, 0x6f, 0x75), true, Glyph::None};
    default:
        return {};
    }
}

// A shield (when asked) with its mark, drawn so it reads on any banner colour.
QPixmap IconPixmap(const IconLook& look, int size, qreal ratio)
{
    // The pixmap is sized in device pixels but painted in logical ones: size 32 at ratio 1.5
    // allocates 48 x 48, while the coordinates below still run from 0 to 32. Each of them is a
    // fraction of `s`, so the drawing scales with the size.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QColor markColour = Qt::white;
    if (look.shield) {
        QPainterPath shield;
        shield.moveTo(s * 0.5, s * 0.04);
        shield.lineTo(s * 0.9, s * 0.18);
        shield.cubicTo(s * 0.9, s * 0.6, s * 0.72, s * 0.84, s * 0.5, s * 0.96);
        shield.cubicTo(s * 0.28, s * 0.84, s * 0.1, s * 0.6, s * 0.1, s * 0.18);
        shield.closeSubpath();
        painter.setPen(QPen(QColor(255, 255, 255, 230), s * 0.05));
        QColor fill = look.glyph == Glyph::Error     ? QColor(0xd9, 0x30, 0x25)
                      : look.glyph == Glyph::Success ? QColor(0x3d, 0xa3, 0x45)
                      : look.glyph == Glyph::Warning ? QColor(0xf2, 0xb8, 0x00)
                                                     : QColor(0x2f, 0x7b, 0xd8);
        painter.setBrush(fill);
        painter.drawPath(shield);
    } else if (look.glyph != Glyph::None) {
        const QColor fill = look.glyph == Glyph::Error     ? QColor(0xd9, 0x30, 0x25)
                            : look.glyph == Glyph::Warning ? QColor(0xe0, 0xa8, 0x00)
                                                           : QColor(0x2f, 0x7b, 0xd8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
    }
    // The mark goes on last, over the shield or disc. The round cap is what turns drawPoint into a
    // visible dot, 3.2 wide at size 32, and the empty brush keeps the tick's open path from being
    // filled.
    painter.setPen(QPen(markColour, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (look.glyph) {
    case Glyph::Error:
        painter.drawLine(QPointF(s * 0.36, s * 0.34), QPointF(s * 0.64, s * 0.62));
        painter.drawLine(QPointF(s * 0.64, s * 0.34), QPointF(s * 0.36, s * 0.62));
        break;
    case Glyph::Success: {
        QPainterPath tick;
        tick.moveTo(s * 0.32, s * 0.5);
        tick.lineTo(s * 0.45, s * 0.63);
        tick.lineTo(s * 0.69, s * 0.36);
        painter.drawPath(tick);
        break;
    }
    case Glyph::Warning:
        painter.drawLine(QPointF(s * 0.5, s * 0.3), QPointF(s * 0.5, s * 0.56));
        painter.drawPoint(QPointF(s * 0.5, s * 0.7));
        break;
    case Glyph::Information:
        painter.drawPoint(QPointF(s * 0.5, s * 0.3));
        painter.drawLine(QPointF(s * 0.5, s * 0.45), QPointF(s * 0.5, s * 0.72));
        break;
    case Glyph::None:
        break;
    }
    return pixmap;
}

struct ButtonKind {
    int flag;
    int id;
    const char* text;  // UTF-8 source text
    QDialogButtonBox::ButtonRole role;
};

// The order matters: the constructor walks this table, makes the first requested button the
// default and takes the first RejectRole entry as the answer for Escape. OkButton with
// CancelButton gives OK as default and IdCancel on Escape; OkButton with OpenFolderButton has no
// rejecting button, so Escape answers IdOk.
constexpr ButtonKind ButtonKinds[] = {
    {OkButton, IdOk, "确定", QDialogButtonBox::AcceptRole},
    {YesButton, IdYes, "是", QDialogButtonBox::YesRole},
    {NoButton, IdNo, "否", QDialogButtonBox::NoRole},
    {RetryButton, IdRetry, "重试", QDialogButtonBox::AcceptRole},
    {CancelButton, IdCancel, "取消", QDialogButtonBox::RejectRole},
    {CloseButton, IdClose, "关闭", QDialogButtonBox::RejectRole},
    {OpenFolderButton, IdOpenFolder, "打开文件夹", QDialogButtonBox::ActionRole},
};

}  // namespace

text::Bytes AnsiToWide(const text::Text& text)
{
    if (text.empty()) {
        return {};
    }
    return text::ToWide(text, text::CodePageAnsi);
}

NoticeDialog::NoticeDialog(QWidget* owner, const Notice& notice)
    : QDialog(owner)
    , pressed_(IdOk)
    , rejectAnswer_(IdOk)
{
    setObjectName(QStringLiteral("notice"));
    setWindowTitle(Shown(notice.windowTitle));
    // Window modality blocks only the windows above the dialog, so without an owner it would block
    // nothing; the whole application is blocked instead.
    setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(10);

    const IconLook look = LookOf(notice.icon);
    const QString instruction = Shown(notice.mainInstruction);
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("banner"));
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(12, 10, 12, 10);
    topLayout->setSpacing(10);
    if (look.banner) {
        // A plain child widget does not paint its own background, so the palette's banner colour
        // would stay invisible without this. The labels inside inherit the white text.
        top->setAutoFillBackground(true);
        QPalette palette = top->palette();
        palette.setColor(QPalette::Window, look.bannerColour);
        palette.setColor(QPalette::WindowText, Qt::white);
        top->setPalette(palette);
        top->setProperty("bannerColour", look.bannerColour.name());
    }
    if (look.shield || look.glyph != Glyph::None) {
        auto* icon = new QLabel(top);
        icon->setObjectName(QStringLiteral("icon"));
        icon->setPixmap(IconPixmap(look, 32, devicePixelRatioF()));
        topLayout->addWidget(icon, 0, Qt::AlignTop);
    }
    // Without a main instruction there is no large first line; a banner still shows.
    if (!instruction.isEmpty()) {
        auto* label = new QLabel(instruction, top);
        label->setObjectName(QStringLiteral("mainInstruction"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        QFont large = label->font();
        large.setPixelSize(17);
        label->setFont(large);
        topLayout->addWidget(label, 1);
    } else {
        topLayout->addStretch(1);
    }
    // The search finds the icon or the instruction label. With neither and no banner, the row
    // would be just an empty gap made of its margins, so it is dropped.
    if (look.banner || top->findChild<QLabel*>()) {
        layout->addWidget(top);
    } else {
        delete top;
    }

    auto* content = new QLabel(Shown(notice.content), this);
    content->setObjectName(QStringLiteral("content"));
    content->setTextFormat(Qt::PlainText);  // downloaded names must never turn into markup
    content->setWordWrap(true);
    content->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content->setContentsMargins(14, 0, 14, 0);
    content->setMinimumWidth(380);  // a fixed-size dialog would otherwise wrap at its narrowest
    layout->addWidget(content);

    if (!notice.details.empty()) {
        auto* toggle = new QToolButton(this);
        toggle->setObjectName(QStringLiteral("detailsToggle"));
        toggle->setText(QString::fromUtf8("详细信息"));
        toggle->setCheckable(true);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setAutoRaise(true);
        auto* details = new QPlainTextEdit(Shown(notice.details), this);
        details->setObjectName(QStringLiteral("details"));
        details->setReadOnly(true);
        details->setVisible(false);
        details->setMinimumHeight(120);
        // Connected before setChecked below, so a notice with detailsOpen set opens its details
        // through this same handler. When it is false the state does not change, no signal comes
        // and the details stay hidden.
        connect(toggle, &QToolButton::toggled, this, [this, toggle, details](bool open) {
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            details->setVisible(open);
            adjustSize();
        });
        toggle->setChecked(notice.detailsOpen);
        auto* detailsRow = new QHBoxLayout;
        detailsRow->setContentsMargins(10, 0, 14, 0);
        detailsRow->addWidget(toggle);
        detailsRow->addStretch(1);
        layout->addLayout(detailsRow);
        auto* detailsBox = new QHBoxLayout;
        detailsBox->setContentsMargins(14, 0, 14, 0);
        detailsBox->addWidget(details);
        layout->addLayout(detailsBox);
    }

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("buttons"));
    int rejectId = -1;
    // 0x3F covers the six standard buttons. If none is asked for, OK is added: 0 becomes 0x01, and
    // OpenFolderButton alone, 0x40, becomes 0x41. This also guarantees that the loop creates a
    // button, so `first` is not null when it receives the focus.
    const int flags = (notice.commonButtons & 0x3F) ? notice.commonButtons : notice.commonButtons | OkButton;
    QPushButton* first = nullptr;
    for (const ButtonKind& kind : ButtonKinds) {
        if (!(flags & kind.flag)) {
            continue;
        }
        QPushButton* button = buttons->addButton(QString::fromUtf8(kind.text), kind.role);
        // The click handler reads the identifier back from this property.
        button->setProperty("noticeId", kind.id);
        if (kind.role == QDialogButtonBox::RejectRole && rejectId < 0) {
            rejectId = kind.id;
        }
        if (!first) {
            first = button;
            pressed_ = kind.id;
            button->setDefault(true);
        }
    }
    // The first button keeps the keyboard focus, so Return answers as it always has even
    // where another button would come first in the focus chain.
    first->setFocus();
    // Escape or the title bar's close button answers like a cancelling button when there
    // is one, else like the first button.
    rejectAnswer_ = rejectId >= 0 ? rejectId : pressed_;
    // Each button, a cancelling one too, closes the dialog through accept(). Going through
    // reject() would overwrite the pressed identifier with rejectAnswer_. The dialog's own result
    // code therefore does not tell the buttons apart; Pressed() does.
    connect(buttons, &QDialogButtonBox::clicked, this, [this](QAbstractButton* button) {
        pressed_ = button->property("noticeId").toInt();
        accept();
    });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(14, 0, 14, 0);
    buttonRow->addWidget(buttons);
    layout->addLayout(buttonRow);
    // The dialog keeps to its layout's size hint, so it grows and shrinks with the details and
    // cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Escape and the title bar's close button both end up here. The answer is set before the base
// class ends exec().
void NoticeDialog::reject()
{
    pressed_ = rejectAnswer_;
    QDialog::reject();
}

// Leaves detailsOpen at its default, so details given this way start collapsed.
int ShowNotice(QWidget* owner, const text::Text& mainInstruction, const text::Text& windowTitle,
               const text::Text& content, int commonButtons, int icon, const text::Text& details)
{
    return ShowNotice(owner, Notice{mainInstruction, windowTitle, content, commonButtons, icon, details});
}

int ShowNotice(QWidget* owner, const Notice& notice)
{
    {
        // The lock ends with this block, before exec() starts a nested event loop: a notice raised
        // from within that loop would otherwise block on the same mutex.
        std::lock_guard lock(answersMutex);
        // A queued answer is served before the checks below, so it works on any thread and without
        // an application. It is returned as it is, even if the notice has no button with that
        // identifier.
        if (!nextAnswers.empty()) {
            const int answer = nextAnswers.front();
            nextAnswers.pop_front();
            answeredNotices.push_back(notice);
            return answer;
        }
    }
    // The cast fails for a null instance as well as for an application without widgets, and the
    // thread is compared only once an instance is known to exist.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread()) {
        return -1;
    }
    NoticeDialog dialog(owner, notice);
    dialog.exec();
    return dialog.Pressed();
}

// An answer stays queued until a notice consumes it, so a leftover one would silently answer a
// later notice.
void SetNextNoticeAnswer(int answer)
{
    std::lock_guard lock(answersMutex);
    nextAnswers.push_back(answer);
}

// Hands over the notices in the order they were answered and leaves the list empty, so a second
// call returns only newer ones.
std::vector<Notice> TakeAnsweredNotices()
{
    std::lock_guard lock(answersMutex);
    return std::exchange(answeredNotices, {});
}

}  // namespace qm::app
