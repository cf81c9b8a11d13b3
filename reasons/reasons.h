#pragma once

#include <cstdint>
#include <string>

namespace qm::reasons {

// Every kind of failure the program names to a person: in the strip, the notices' details,
// on the terminal. The words are Chinese, as is everything else the program says; only the
// details (addresses, host names, paths, numbers, status codes) and common acronyms stay
// as they are.
enum class Kind {
    // The network, as a transfer ends.
    NoSuchHost,
    NoSuchProxy,
    Refused,
    Unreachable,
    CannotConnect,
    TimedOut,
    ConnectionReset,
    ClosedWithoutAnswer,
    AnswerCutShort,
    ReceiveFailed,
    SendFailed,
    TlsFailed,
    CertificateUntrusted,
    CertificateExpired,
    CertificateNotYetValid,
    CertificateWrongHost,
    CertificateRejected,  // any other verification failure, with its number
    TrustStoreUnreadable,
    TooManyRedirects,
    ProxyFailed,
    ProxyRefused,        // the proxy answered the tunnel request with an error status
    ProxyNeedsPassword,  // ... with 407
    Http2Failed,
    UnreadableAnswer,
    BadCompression,
    OutOfMemory,
    NetworkFailed,  // any other transfer failure, with its number
    // What the server answered.
    HttpStatus,
    NoAnswer,
    EmptyAnswer,
    PageInsteadOfFile,
    // The program's own limits and rules for what it fetches.
    TooSlow,
    LargerThanMegabytes,
    LargerThanBytes,
    HeadersTooLarge,
    NoMemoryForAnswer,
    AnswerNotTaken,
    GaveUp,
    Attempts,  // said after another reason: how many times the file was asked for
    Stopped,
    NotWebAddress,
    NotFullAddress,
    AddressNotAllowed,
    AddressWithUserName,
    RedirectToHttp,
    // The lists the program reads.
    NotJson,
    NotJsonList,
    NoHeroEntries,
    NoCardEntries,
    NoVoiceEntries,
    // Files and folders.
    CannotCreateFolder,
    CannotWrite,
    NoSpace,
    AccessDenied,
    ReadOnlyFileSystem,
    FileTooLargeForSystem,
    LinkWhereFolderBelongs,
    NotAFolder,
    NotRegularFile,
    IsLink,
    FolderUnreadable,
    FolderMoved,  // away or replaced while it was being read
    FileUnreadable,
    NoSuchFile,
    NameTaken,    // a file where a folder was to be made
    IsAFolder,    // a folder where a file was to be written
    InvalidName,
    NameTooLong,
    SystemError,  // any other error of the system, with its number
    // Pictures and sound.
    PictureIncomplete,
    PictureCorrupt,
    FormatUnsupported,
    PictureTooLarge,
    CacheUnwritable,
    ThumbnailUnencodable,
    SoundUnplayable,
    Unknown,
};
inline constexpr int KindCount = static_cast<int>(Kind::Unknown) + 1;

// What a reason may name besides its words. Each kind uses the fields its text names and
// ignores the rest; set them by name ({.host = ...}), every one has its default.
struct Details {
    std::string host = {};     // a host name, as in the address
    std::string address = {};  // a full address, or host:port
    std::string path = {};     // a file or folder, UTF-8 as on disk
    std::uint64_t number = 0;
    long status = 0;  // an HTTP status code
};

// The text a person reads for this failure (UTF-8).
std::string Render(Kind kind, const Details& details = {});

// The kind for a system error number (errno): the common ones by name, any other as
// SystemError with its number in the details the caller passes along.
Kind KindOfErrno(int error);
// The text for a system error number: its kind, with the number where the kind has no name.
std::string ErrnoReason(int error);

}  // namespace qm::reasons
