/*
 * Turns an outcome into a short Chinese text for people to read. A Kind selects a sentence from
 * one table, and Render copies it while swapping the marks in braces for fields of Details. Failed
 * system calls come in through ErrnoReason, which has KindOfErrno choose the Kind and then renders
 * it like the others. Nothing here keeps state between calls, so the text depends on the arguments
 * alone.
 */
#include "reasons/reasons.h"

#include <cerrno>
#include <string_view>

namespace qm::reasons {
namespace {

// The one table of the program's reasons. A mark in braces is replaced by that detail:
// {host}, {address}, {path}, {number}, {status}.
std::string_view Template(Kind kind)
{
    // There is no default label, so a compiler that checks switches over enums can report a Kind
    // added without a sentence. The return after the switch covers a value outside the enum.
    switch (kind) {
    case Kind::NoSuchHost:
        return "找不到主机 {host}";
    case Kind::NoSuchProxy:
        return "找不到代理服务器";
    case Kind::Refused:
        return "{host} 拒绝连接";
    case Kind::Unreachable:
        return "网络不通，连不上 {host}";
    case Kind::CannotConnect:
        return "连不上 {host}";
    case Kind::TimedOut:
        return "等待 {host} 超时";
    case Kind::ConnectionReset:
        return "与 {host} 的连接被重置";
    case Kind::ClosedWithoutAnswer:
        return "{host} 没有答复就断开了连接";
    case Kind::AnswerCutShort:
        return "答复不完整，连接提前断开";
    case Kind::ReceiveFailed:
        return "接收数据失败";
    case Kind::SendFailed:
        return "发送数据失败";
    case Kind::TlsFailed:
        return "与 {host} 的 TLS 连接失败";
    case Kind::CertificateUntrusted:
        return "{host} 的证书不受信任";
    case Kind::CertificateExpired:
        return "{host} 的证书已过期";
    case Kind::CertificateNotYetValid:
        return "{host} 的证书尚未生效";
    case Kind::CertificateWrongHost:
        return "证书与主机名 {host} 不符";
    case Kind::CertificateRejected:
        return "{host} 的证书未通过验证（错误码 {number}）";
    case Kind::TrustStoreUnreadable:
        return "无法读取受信任的根证书";
    case Kind::TooManyRedirects:
        return "重定向超过 {number} 次";
    case Kind::ProxyFailed:
        return "代理服务器出错";
    case Kind::ProxyRefused:
        return "代理服务器拒绝转发（答复 {status}）";
    case Kind::ProxyNeedsPassword:
        return "代理服务器要求用户名和密码";
    case Kind::Http2Failed:
        return "HTTP/2 传输出错";
    case Kind::UnreadableAnswer:
        return "服务器的答复无法识别";
    case Kind::BadCompression:
        return "答复的压缩数据无法解开";
    case Kind::OutOfMemory:
        return "内存不足";
    case Kind::NetworkFailed:
        return "网络传输失败（错误码 {number}）";
    case Kind::HttpStatus:
        return "服务器答复 {status}";
    case Kind::NoAnswer:
        return "没有答复";
    case Kind::EmptyAnswer:
        return "答复是空的";
    case Kind::PageInsteadOfFile:
        return "收到的是网页，不是文件";
    case Kind::TooSlow:
        return "太慢";
    // The number is printed as it was given, with no conversion: the caller passes megabytes for
    // this kind and bytes for the next.
    case Kind::LargerThanMegabytes:
        return "大于 {number} MB";
    case Kind::LargerThanBytes:
        return "大于 {number} 字节";
    case Kind::HeadersTooLarge:
        return "答复的头部太大";
    case Kind::NoMemoryForAnswer:
        return "内存不足，收不下答复";
    case Kind::AnswerNotTaken:
        return "答复无法收下";
    case Kind::GaveUp:
        return "服务器连续失败，已放弃";
    case Kind::Attempts:
        return "（共试 {number} 次）";
    case Kind::Stopped:
        return "已停止";
    case Kind::NotWebAddress:
        return "不是 HTTP 或 HTTPS 地址";
    // This sentence has no mark, so an address passed in Details does not show, unlike in the two
    // kinds that follow.
    case Kind::NotFullAddress:
        return "不允许的地址：不是完整的网址";
    case Kind::AddressNotAllowed:
        return "不允许的地址：{address}";
    case Kind::AddressWithUserName:
        return "不允许的地址：（带用户名）{address}";
    case Kind::RedirectToHttp:
        return "不允许从 HTTPS 重定向到 HTTP";
    case Kind::NotJson:
        return "第 {number} 字节起不是 JSON 文本";
    case Kind::NotJsonList:
        return "不是 JSON 列表";
    case Kind::NoHeroEntries:
        return "列表里没有英雄";
    case Kind::NoCardEntries:
        return "列表里没有卡片";
    case Kind::NoVoiceEntries:
        return "列表里没有语音";
    case Kind::CannotCreateFolder:
        return "无法创建文件夹 {path}";
    case Kind::CannotWrite:
        return "无法写入 {path}";
    case Kind::NoSpace:
        return "磁盘空间不足";
    case Kind::AccessDenied:
        return "没有权限";
    case Kind::ReadOnlyFileSystem:
        return "文件系统只读";
    case Kind::FileTooLargeForSystem:
        return "文件超出系统允许的大小";
    case Kind::LinkWhereFolderBelongs:
        return "{path} 是链接，不是文件夹";
    case Kind::NotAFolder:
        return "路径中有一段不是文件夹";
    case Kind::NotRegularFile:
        return "不是普通文件";
    case Kind::IsLink:
        return "是链接";
    case Kind::FolderUnreadable:
        return "文件夹无法读取";
    // The tree walk reports this kind when a folder on its path no longer has the device and inode
    // it had on the way down.
    case Kind::FolderMoved:
        return "读取时被移动或替换";
    case Kind::FileUnreadable:
        return "文件无法读取";
    case Kind::NoSuchFile:
        return "文件或文件夹不存在";
    case Kind::NameTaken:
        return "已有同名的文件";
    case Kind::IsAFolder:
        return "同名的是文件夹";
    case Kind::InvalidName:
        return "名称无效";
    case Kind::NameTooLong:
        return "名称太长";
    case Kind::SystemError:
        return "系统错误（错误码 {number}）";
    case Kind::PictureIncomplete:
        return "数据不完整";
    case Kind::PictureCorrupt:
        return "数据损坏";
    case Kind::FormatUnsupported:
        return "格式不支持";
    case Kind::PictureTooLarge:
        return "太大";
    case Kind::CacheUnwritable:
        return "缩略图缓存无法写入";
    case Kind::ThumbnailUnencodable:
        return "无法编码缩略图";
    case Kind::SoundUnplayable:
        return "无法播放";
    case Kind::Unknown:
        return "原因不明";
    }
    return "原因不明";
}

// Looks up one mark by its exact name, without the braces. An unknown name gives an empty text, so
// a misspelt mark vanishes from the sentence instead of showing up in it.
std::string Detail(std::string_view name, const Details& details)
{
    if (name == "host") {
        return details.host;
    }
    if (name == "address") {
        return details.address;
    }
    if (name == "path") {
        return details.path;
    }
    // A zero is printed as "0"; a number nobody filled in cannot be told from a real one here.
    if (name == "number") {
        return std::to_string(details.number);
    }
    if (name == "status") {
        return std::to_string(details.status);
    }
    return {};
}

}  // namespace

// With Kind::TooManyRedirects and number 5, "重定向超过 {number} 次" becomes "重定向超过 5 次".
std::string Render(Kind kind, const Details& details)
{
    const std::string_view form = Template(kind);
    std::string out;
    // Only a size hint: address and path are counted as the details likely to be long, and the
    // string still grows if the others need more room.
    out.reserve(form.size() + details.address.size() + details.path.size());
    std::size_t at = 0;
    while (at < form.size()) {
        const std::size_t open = form.find('{', at);
        // With no opening brace left, close becomes npos as well, so the one test below handles
        // both plain text and a brace that is never closed; either way the rest is copied
        // unchanged.
        const std::size_t close = open == std::string_view::npos ? open : form.find('}', open);
        if (close == std::string_view::npos) {
            out.append(form.substr(at));
            break;
        }
        out.append(form.substr(at, open - at));
        // For "{host} 拒绝连接" open is 0 and close is 5, so four bytes from offset 1 give the name
        // "host" and the copy goes on at offset 6. Offsets count bytes; in UTF-8 a brace byte
        // cannot be part of a Chinese character.
        out += Detail(form.substr(open + 1, close - open - 1), details);
        // The search resumes in the template, not in the inserted text, so a path that itself
        // contains "{host}" is shown as it is.
        at = close + 1;
    }
    return out;
}

Kind KindOfErrno(int error)
{
    // Several errors may share a Kind where the reader needs no difference: a full disk and a
    // used-up quota both read as no space.
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return Kind::NoSpace;
    case EACCES:
    case EPERM:
        return Kind::AccessDenied;
    case EROFS:
        return Kind::ReadOnlyFileSystem;
    case EFBIG:
        return Kind::FileTooLargeForSystem;
    case ENOTDIR:
        return Kind::NotAFolder;
    case ENOENT:
        return Kind::NoSuchFile;
    // Opening a link with O_NOFOLLOW fails with ELOOP, which is why this reads as "is a link".
    case ELOOP:
        return Kind::IsLink;
    case ENOMEM:
        return Kind::OutOfMemory;
    case EEXIST:
        return Kind::NameTaken;
    case EISDIR:
        return Kind::IsAFolder;
    case EINVAL:
        return Kind::InvalidName;
    case ENAMETOOLONG:
        return Kind::NameTooLong;
    default:
        // Whatever is not listed keeps its number in the text. The EAGAIN that RunLock::Acquire
        // reports after its last attempt ends here, as "系统错误（错误码 11）" on Linux.
        return Kind::SystemError;
    }
}

std::string ErrnoReason(int error)
{
    // The number is passed for every error, but of the kinds KindOfErrno returns only SystemError
    // has a mark for it. The cast would turn a negative value into a huge one, so callers pass a
    // real errno; the tree walk picks another kind when its error is 0.
    return Render(KindOfErrno(error), {.number = static_cast<std::uint64_t>(error)});
}

}  // namespace qm::reasons
