/*
 * Picks one reasons::Kind for a transfer that ended with a given libcurl code and has
 * reasons::Render word it. Many codes settle the kind alone; a failed connect, a send or receive
 * error and a refused certificate are narrowed further by what the handle recorded. The host of
 * the effective URL and, in some cases, a status or number travel along in the details.
 */
#include "http/transfer_failure.h"

#include <cerrno>
#include <openssl/x509_vfy.h>

#include "http/address_policy.h"

#include "reasons/reasons.h"

namespace qm::http {
namespace {

using reasons::Kind;

// A value libcurl cannot give reads as 0. For the error number and the proxy status no test below
// matches that; for the certificate check 0 equals X509_V_OK, so CertificateKind answers
// CertificateWrongHost.
long LongInfo(CURL* easy, CURLINFO info)
{
    long value = 0;
    return curl_easy_getinfo(easy, info, &value) == CURLE_OK ? value : 0;
}

// A certificate the check refused: by the verification's own result code.
Kind CertificateKind(long verifyResult)
{
    switch (verifyResult) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return Kind::CertificateExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return Kind::CertificateNotYetValid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return Kind::CertificateUntrusted;
    // The chain was good, or the handshake never got to record its check (libcurl starts
    // from "unspecified"): libcurl's own check of the name then refused it.
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
        return Kind::CertificateWrongHost;
    // Refusals without a kind of their own, such as a revoked certificate; the caller still passes
    // on the exact number.
    default:
        return Kind::CertificateRejected;
    }
}

}  // namespace

std::string TransferFailureReason(CURL* easy, CURLcode code)
{
    reasons::Details details;
    char* effective = nullptr;
    // After redirects this is the address of the last hop, not the one first asked for. The string
    // belongs to the handle and must not be freed here.
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
        details.host = HostName(effective);
    }
    const long osError = LongInfo(easy, CURLINFO_OS_ERRNO);
    Kind kind = Kind::NetworkFailed;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        kind = Kind::NoSuchHost;
        break;
    case CURLE_COULDNT_RESOLVE_PROXY:
        kind = Kind::NoSuchProxy;
        break;
    case CURLE_COULDNT_CONNECT:
        // With no error number recorded, osError is 0 and the answer is the general CannotConnect.
        kind = osError == ECONNREFUSED                             ? Kind::Refused
               : osError == ENETUNREACH || osError == EHOSTUNREACH ? Kind::Unreachable
                                                                   : Kind::CannotConnect;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        kind = Kind::TimedOut;
        break;
    case CURLE_GOT_NOTHING:
        kind = Kind::ClosedWithoutAnswer;
        break;
    case CURLE_PARTIAL_FILE:
        kind = Kind::AnswerCutShort;
        break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: {
        // A proxy that would not open the tunnel ends the transfer here too, with its answer.
        const long proxyStatus = LongInfo(easy, CURLINFO_HTTP_CONNECTCODE);
        // The proxy's answer is tested before the system's error number, since a refused tunnel
        // explains more than the socket error after it. A 503 gives ProxyRefused with status 503;
        // 200, or 0 for no CONNECT answer, falls through to the error number.
        if (proxyStatus == 407) {
            kind = Kind::ProxyNeedsPassword;
        } else if (proxyStatus >= 300) {
            kind = Kind::ProxyRefused;
            details.status = proxyStatus;
        } else if (osError == ECONNRESET || osError == EPIPE) {
            kind = Kind::ConnectionReset;
        } else {
            kind = code == CURLE_SEND_ERROR ? Kind::SendFailed : Kind::ReceiveFailed;
        }
        break;
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        kind = Kind::TlsFailed;
        break;
    case CURLE_PEER_FAILED_VERIFICATION: {
        const long verifyResult = LongInfo(easy, CURLINFO_SSL_VERIFYRESULT);
        kind = CertificateKind(verifyResult);
        // Sent along even when the kind names the cause: an expired certificate gives
        // CertificateExpired and number 10.
        details.number = static_cast<std::uint64_t>(verifyResult);
        break;
    }
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
        kind = Kind::TrustStoreUnreadable;
        break;
    case CURLE_TOO_MANY_REDIRECTS:
        kind = Kind::TooManyRedirects;
        details.number = static_cast<std::uint64_t>(LongInfo(easy, CURLINFO_REDIRECT_COUNT));
        break;
    case CURLE_PROXY:
        kind = Kind::ProxyFailed;
        break;
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        kind = Kind::Http2Failed;
        break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_RANGE_ERROR:
        kind = Kind::UnreadableAnswer;
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
        kind = Kind::NotWebAddress;
        break;
    case CURLE_BAD_CONTENT_ENCODING:
        kind = Kind::BadCompression;
        break;
    case CURLE_OUT_OF_MEMORY:
        kind = Kind::OutOfMemory;
        break;
    case CURLE_URL_MALFORMAT:
        kind = Kind::NotFullAddress;
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        kind = Kind::Stopped;
        break;
    default:
        // Codes not listed keep NetworkFailed, so the number is what tells them apart:
        // CURLE_WRITE_ERROR arrives as 23.
        details.number = static_cast<std::uint64_t>(code);
        break;
    }
    return reasons::Render(kind, details);
}

}  // namespace qm::http
