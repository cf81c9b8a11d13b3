/*
 * Checks the wording that Render gives each Kind and the Kind that KindOfErrno gives a system
 * error. One fixed Details value runs through the table of expected texts, so a row shows which
 * detail its kind puts in. A second test renders the same kinds with three sets of details and
 * looks for stray Latin words and leftover braces. It reaches the kinds by casting the integers
 * from 0 to KindCount - 1, so it relies on the enumerators being numbered from zero without gaps.
 */
#include "reasons/reasons.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "tests/support/latin_words.h"

namespace qm::reasons {
namespace {

// The five details all differ, so a text built from the wrong one does not match its row: 61 turns
// up in TooManyRedirects, 404 in HttpStatus. The path holds Chinese and must come out unchanged.
const Details Sample{"pvp.qq.com", "game.gtimg.cn:22", "/tmp/王者荣耀/HeroHead/岩石.jpg", 61, 404};

struct Case {
    Kind kind;
    const char* text;  // with Sample's details
};

// Every kind and what a person reads for it.
const Case Cases[] = {
    {Kind::NoSuchHost, "找不到主机 pvp.qq.com"},
    {Kind::NoSuchProxy, "找不到代理服务器"},
    {Kind::Refused, "pvp.qq.com 拒绝连接"},
    {Kind::Unreachable, "网络不通，连不上 pvp.qq.com"},
    {Kind::CannotConnect, "连不上 pvp.qq.com"},
    {Kind::TimedOut, "等待 pvp.qq.com 超时"},
    {Kind::ConnectionReset, "与 pvp.qq.com 的连接被重置"},
    {Kind::ClosedWithoutAnswer, "pvp.qq.com 没有答复就断开了连接"},
    {Kind::AnswerCutShort, "答复不完整，连接提前断开"},
    {Kind::ReceiveFailed, "接收数据失败"},
    {Kind::SendFailed, "发送数据失败"},
    {Kind::TlsFailed, "与 pvp.qq.com 的 TLS 连接失败"},
    {Kind::CertificateUntrusted, "pvp.qq.com 的证书不受信任"},
    {Kind::CertificateExpired, "pvp.qq.com 的证书已过期"},
    {Kind::CertificateNotYetValid, "pvp.qq.com 的证书尚未生效"},
    {Kind::CertificateWrongHost, "证书与主机名 pvp.qq.com 不符"},
    {Kind::CertificateRejected, "pvp.qq.com 的证书未通过验证（错误码 61）"},
    {Kind::TrustStoreUnreadable, "无法读取受信任的根证书"},
    {Kind::TooManyRedirects, "重定向超过 61 次"},
    {Kind::ProxyFailed, "代理服务器出错"},
    {Kind::ProxyRefused, "代理服务器拒绝转发（答复 404）"},
    {Kind::ProxyNeedsPassword, "代理服务器要求用户名和密码"},
    {Kind::Http2Failed, "HTTP/2 传输出错"},
    {Kind::UnreadableAnswer, "服务器的答复无法识别"},
    {Kind::BadCompression, "答复的压缩数据无法解开"},
    {Kind::OutOfMemory, "内存不足"},
    {Kind::NetworkFailed, "网络传输失败（错误码 61）"},
    {Kind::HttpStatus, "服务器答复 404"},
    {Kind::NoAnswer, "没有答复"},
    {Kind::EmptyAnswer, "答复是空的"},
    {Kind::PageInsteadOfFile, "收到的是网页，不是文件"},
    {Kind::TooSlow, "太慢"},
    {Kind::LargerThanMegabytes, "大于 61 MB"},
    {Kind::LargerThanBytes, "大于 61 字节"},
    {Kind::HeadersTooLarge, "答复的头部太大"},
    {Kind::NoMemoryForAnswer, "内存不足，收不下答复"},
    {Kind::AnswerNotTaken, "答复无法收下"},
    {Kind::GaveUp, "服务器连续失败，已放弃"},
    {Kind::Attempts, "（共试 61 次）"},
    {Kind::Stopped, "已停止"},
    {Kind::NotWebAddress, "不是 HTTP 或 HTTPS 地址"},
    {Kind::NotFullAddress, "不允许的地址：不是完整的网址"},
    {Kind::AddressNotAllowed, "不允许的地址：game.gtimg.cn:22"},
    {Kind::AddressWithUserName, "不允许的地址：（带用户名）game.gtimg.cn:22"},
    {Kind::RedirectToHttp, "不允许从 HTTPS 重定向到 HTTP"},
    {Kind::NotJson, "第 61 字节起不是 JSON 文本"},
    {Kind::NotJsonList, "不是 JSON 列表"},
    {Kind::NoHeroEntries, "列表里没有英雄"},
    {Kind::NoCardEntries, "列表里没有卡片"},
    {Kind::NoVoiceEntries, "列表里没有语音"},
    {Kind::CannotCreateFolder, "无法创建文件夹 /tmp/王者荣耀/HeroHead/岩石.jpg"},
    {Kind::CannotWrite, "无法写入 /tmp/王者荣耀/HeroHead/岩石.jpg"},
    {Kind::NoSpace, "磁盘空间不足"},
    {Kind::AccessDenied, "没有权限"},
    {Kind::ReadOnlyFileSystem, "文件系统只读"},
    {Kind::FileTooLargeForSystem, "文件超出系统允许的大小"},
    {Kind::LinkWhereFolderBelongs, "/tmp/王者荣耀/HeroHead/岩石.jpg 是链接，不是文件夹"},
    {Kind::NotAFolder, "路径中有一段不是文件夹"},
    {Kind::NotRegularFile, "不是普通文件"},
    {Kind::IsLink, "是链接"},
    {Kind::FolderUnreadable, "文件夹无法读取"},
    {Kind::FolderMoved, "读取时被移动或替换"},
    {Kind::FileUnreadable, "文件无法读取"},
    {Kind::NoSuchFile, "文件或文件夹不存在"},
    {Kind::NameTaken, "已有同名的文件"},
    {Kind::IsAFolder, "同名的是文件夹"},
    {Kind::InvalidName, "名称无效"},
    {Kind::NameTooLong, "名称太长"},
    {Kind::SystemError, "系统错误（错误码 61）"},
    {Kind::PictureIncomplete, "数据不完整"},
    {Kind::PictureCorrupt, "数据损坏"},
    {Kind::FormatUnsupported, "格式不支持"},
    {Kind::PictureTooLarge, "太大"},
    {Kind::CacheUnwritable, "缩略图缓存无法写入"},
    {Kind::ThumbnailUnencodable, "无法编码缩略图"},
    {Kind::SoundUnplayable, "无法播放"},
    {Kind::Unknown, "原因不明"},
};

TEST(Reasons, EveryKindHasItsChineseText)
{
    // Holds distinct kinds rather than a count of rows. If one kind were listed twice and another
    // left out, the table would still have KindCount rows, but this set would be one short.
    std::set<int> seen;
    for (const Case& c : Cases) {
        seen.insert(static_cast<int>(c.kind));
        EXPECT_EQ(Render(c.kind, Sample), c.text) << static_cast<int>(c.kind);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(KindCount)) << "a kind without its row here";
}

// Whatever the details, no kind leaves a Latin word outside them but the common acronyms,
// nor a mark of a detail unreplaced.
TEST(Reasons, NoLatinWordBesideTheDetails)
{
    // These details are Latin words themselves, so this set shows that a host, address or path may
    // bring Latin letters into a text without being reported.
    const Details latin{"example.com", "https://example.com/a/b.json", "/srv/HeroHead/x.png", 32, 503};
    for (int k = 0; k < KindCount; ++k) {
        // Details{} has empty texts, so a placeholder must disappear even when there is nothing to
        // put in its place.
        for (const Details& details : {Sample, latin, Details{}}) {
            const std::string text = Render(static_cast<Kind>(k), details);
            // The three text details are handed over so that their own words are not counted. The
            // two numbers need no such exemption, as digits are not reported.
            EXPECT_EQ(test::StrayLatinWords(text, {details.host, details.address, details.path}),
                      std::vector<std::string>{})
                << k << ": " << text;
            // Either brace alone is enough to fail. None of the details contains one, so a brace
            // found here comes from the kind's own wording.
            EXPECT_EQ(text.find_first_of("{}"), std::string::npos) << k << ": " << text;
        }
    }
    // Without this the loop above would also pass with a checker that finds nothing. The digits
    // and brackets of the sample must not be listed, only its three words.
    EXPECT_EQ(test::StrayLatinWords("status 404 (after 4 attempts)"),
              (std::vector<std::string>{"status", "after", "attempts"}))
        << "the check itself sees English";
}

TEST(Reasons, SystemErrorsByName)
{
    // EXDEV stands for the errors without a kind of their own: it falls to SystemError, whose text
    // carries a number instead of a specific reason.
    const std::pair<int, Kind> cases[] = {
        {ENOSPC, Kind::NoSpace},           {EACCES, Kind::AccessDenied},
        {EROFS, Kind::ReadOnlyFileSystem}, {EFBIG, Kind::FileTooLargeForSystem},
        {ENOTDIR, Kind::NotAFolder},       {ENOENT, Kind::NoSuchFile},
        {EEXIST, Kind::NameTaken},         {EISDIR, Kind::IsAFolder},
        {EINVAL, Kind::InvalidName},       {ENAMETOOLONG, Kind::NameTooLong},
        {EXDEV, Kind::SystemError},
    };
    for (const auto& [error, kind] : cases) {
        EXPECT_EQ(KindOfErrno(error), kind) << error;
    }
}

}  // namespace
}  // namespace qm::reasons
