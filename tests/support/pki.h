#pragma once

#include <string>
#include <vector>

namespace qm::test {

// A certificate and its key as PEM files.
struct CertificateFiles {
    std::string certificate;
    std::string key;
};

// Certificates made at test time: a test CA, a server certificate for the program's two
// hosts, 127.0.0.1 and localhost, one for a name the program never asks for, and one for
// the program's hosts that expired yesterday.
struct TestPki {
    std::string folder;
    std::string caCertificate;
    CertificateFiles programHosts;
    CertificateFiles otherHost;
    CertificateFiles expiredProgramHosts;
};

// Made once per process, in a temporary folder that lives as long as the process.
const TestPki& SharedTestPki();

}  // namespace qm::test
