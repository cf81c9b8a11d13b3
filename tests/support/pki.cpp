/*
 * Makes a throwaway certificate authority and three server certificates signed by it, and stores
 * them as PEM files in a temporary folder. SharedTestPki runs MakePki on its first call and
 * returns the same object afterwards. A certificate is built in a fixed order: NewCertificate
 * fills in the basic fields, AddExtension adds to them, Sign seals the result and WritePem stores
 * it. The signature covers the extensions, so signing comes after them. The CA's private key stays
 * in memory and is gone once MakePki returns.
 */
#include "tests/support/pki.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace qm::test {
namespace {

// OpenSSL objects need their own free functions; with these deleters a throw halfway through still
// releases keys and certificates.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

Key NewKey()
{
    Key key(EVP_EC_gen("P-256"));
    if (!key) {
        throw std::runtime_error("cannot make a test key");
    }
    return key;
}

// The context tells OpenSSL which certificates a value refers to: "hash", for instance, is
// computed from the subject's public key, so the key must already be set. For a self-signed
// certificate, pass it as its own issuer.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) {
        throw std::runtime_error("bad certificate extension");
    }
    // The certificate takes a copy, appended at the end (-1), so the extension made here is still
    // ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Valid from an hour ago for 30 days, or with `expired` from two days ago to yesterday.
Cert NewCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, long serial, bool expired = false)
{
    Cert cert(X509_new());
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    constexpr long Day = 60L * 60 * 24;
    // Offsets are seconds from now. An expired certificate runs from -172800 to -86400, so it is
    // well formed and fails on its dates alone.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), expired ? -2 * Day : -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), expired ? -Day : 30 * Day);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate names itself, which makes it a root once it is signed with
    // its own key.
    X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
    return cert;
}

void Sign(X509* cert, EVP_PKEY* key)
{
    if (X509_sign(cert, key, EVP_sha256()) == 0) {
        throw std::runtime_error("cannot sign a test certificate");
    }
}

void WritePem(const std::string& path, X509* cert)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    PEM_write_X509(f, cert);
    std::fclose(f);
}

void WritePem(const std::string& path, EVP_PKEY* key)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    // No cipher and no passphrase: the key is written unencrypted, so a server can load it without
    // a prompt.
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
}

// The stem serves as both common name and file name; the names a client checks come from
// subjectAltNames.
CertificateFiles MakeServerCertificate(const std::string& folder, const std::string& stem, const char* subjectAltNames,
                                       X509* ca, EVP_PKEY* caKey, long serial, bool expired = false)
{
    Key key = NewKey();
    Cert cert = NewCertificate(key.get(), stem.c_str(), ca, serial, expired);
    AddExtension(cert.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(cert.get(), ca, NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), ca, NID_subject_alt_name, subjectAltNames);
    Sign(cert.get(), caKey);
    CertificateFiles files{folder + "/" + stem + ".crt", folder + "/" + stem + ".key"};
    WritePem(files.certificate, cert.get());
    WritePem(files.key, key.get());
    return files;
}

TestPki MakePki()
{
    // Static, so the folder outlives this call and is removed when the process ends; the paths
    // returned stay usable until then.
    static TempDir folder;
    TestPki pki;
    pki.folder = folder.Path();
    Key caKey = NewKey();
    Cert ca = NewCertificate(caKey.get(), "Quillmere Test CA", nullptr, 1);
    AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    Sign(ca.get(), caKey.get());
    pki.caCertificate = pki.folder + "/ca.crt";
    WritePem(pki.caCertificate, ca.get());
    // Serials 2 to 4 follow the CA's 1, since an issuer must not use a serial twice.
    pki.programHosts =
        MakeServerCertificate(pki.folder, "program-hosts",
                              "DNS:pvp.qq.com,DNS:game.gtimg.cn,DNS:localhost,IP:127.0.0.1", ca.get(), caKey.get(), 2);
    pki.otherHost = MakeServerCertificate(pki.folder, "other-host", "DNS:other.example", ca.get(), caKey.get(), 3);
    pki.expiredProgramHosts = MakeServerCertificate(pki.folder, "expired", "DNS:pvp.qq.com,DNS:game.gtimg.cn", ca.get(),
                                                    caKey.get(), 4, true);
    return pki;
}

}  // namespace

const TestPki& SharedTestPki()
{
    static const TestPki pki = MakePki();
    return pki;
}

}  // namespace qm::test
