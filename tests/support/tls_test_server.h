#pragma once
// A local HTTPS server for tests: makes a test authority and a server certificate for 127.0.0.1
// at run time, serves the files of a folder over TLS, and records the requests it saw. The client
// under test trusts the authority explicitly; certificate checks stay on.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::test {

// A key pair and certificate written as PEM files; the authority signs itself.
struct TestCertificate {
    std::filesystem::path certificate;
    std::filesystem::path key;
};
// A self-signed authority named commonName, written into folder.
TestCertificate makeTestAuthority(const std::filesystem::path& folder, const std::string& commonName);
// A server certificate for the address 127.0.0.1 only, signed by the authority.
TestCertificate makeServerCertificate(const std::filesystem::path& folder, const TestCertificate& authority);

class TlsTestServer {
public:
    // Serves the files under folder / "site"; the certificates live beside it.
    explicit TlsTestServer(const std::filesystem::path& folder);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    // Writes a file the server will serve at the path (which starts with "/").
    void serve(const std::string& path, const std::string& bytes) const;
    // "https://127.0.0.1:<port>" + path.
    std::string url(const std::string& path) const;
    // The authority's certificate file for the client to trust.
    const std::filesystem::path& authorityFile() const { return authority_.certificate; }
    // Each request as "<path and query>\t<Range header>", oldest first.
    std::vector<std::string> requests() const;

private:
    std::filesystem::path folder_;
    TestCertificate authority_;
    int port_ = 0;
    pid_t pid_ = -1;
};

} // namespace orvane::test
