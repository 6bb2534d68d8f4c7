// The test authority and server certificate (OpenSSL), and the server process's start and end.
#include "tls_test_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

// Makes short-lived certificates with OpenSSL and runs a Python script as a child process that
// receives them on its command line. The constructor makes the self-signed authority first, signs
// the server certificate with it, and only then starts the child, whose arguments are the paths of
// the finished files. The child's first output line gives the port that url() uses. From then on
// the test and the child work through the folder: serve() puts files under site, and requests()
// reads requests.log.
extern char** environ;

namespace orvane::test {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// Turns a failed step into an exception; the unique_ptr owners free whatever was made before it.
void require(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

// Writes whichever of the two is given and skips a null one, so makeCertificate can put
// certificate and key into separate files.
void writePem(const std::filesystem::path& path, EVP_PKEY* key, X509* certificate) {
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "w"), &std::fclose);
    require(file != nullptr, "cannot write");
    // No cipher and no passphrase: the key is stored as plain PEM, so readKey can load it without
    // being asked for one.
    if (key)
        require(PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key");
    if (certificate)
        require(PEM_write_X509(file.get(), certificate) == 1, "certificate");
}

Key readKey(const std::filesystem::path& path) {
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "r"), &std::fclose);
    require(file != nullptr, "cannot read key");
    Key key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    require(key != nullptr, "key");
    return key;
}

Certificate readCertificate(const std::filesystem::path& path) {
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "r"), &std::fclose);
    require(file != nullptr, "cannot read certificate");
    Certificate certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr), &X509_free);
    require(certificate != nullptr, "certificate");
    return certificate;
}

// The context tells OpenSSL whose keys the value refers to: "hash" is worked out from the
// certificate's own public key, and "keyid" is taken from the issuer. X509_add_ext adds a copy at
// the end (-1), so the local extension is still freed here.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value), &X509_EXTENSION_free);
    require(extension && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

// A one-day certificate for a fresh P-256 key, signed by issuerKey (itself when null).
TestCertificate makeCertificate(const std::filesystem::path& folder, const std::string& name,
                                const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey, bool authority) {
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    Certificate certificate(X509_new(), &X509_free);
    require(key && certificate, "allocation");
    // Counts up across calls, so certificates made by one process under the same issuer name
    // differ in serial number.
    static long serial = 1;
    // The field counts from zero: 2 means X.509 version 3, the version that has extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial++);
    // Starts an hour in the past, so a clock slightly behind still finds the certificate valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    // A self-signed certificate takes its issuer name from its own subject, which therefore has to
    // be filled in before this point.
    X509* signer = issuer ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    if (authority) {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The server certificate's "keyid:always" below copies this identifier and fails if the
        // issuer has none.
        addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        // An address entry, not a DNS name, because url() reaches the server by number and clients
        // compare the address with this list.
        addExtension(certificate.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
        addExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers all the fields above. X509_sign returns the
    // signature's length, hence "> 0" and not "== 1".
    require(X509_sign(certificate.get(), issuerKey ? issuerKey : key.get(), EVP_sha256()) > 0, "signature");
    TestCertificate out{folder / (name + ".pem"), folder / (name + ".key")};
    writePem(out.certificate, nullptr, certificate.get());
    writePem(out.key, key.get(), nullptr);
    return out;
}

} // namespace

TestCertificate makeTestAuthority(const std::filesystem::path& folder, const std::string& commonName) {
    return makeCertificate(folder, "authority-" + commonName, commonName, nullptr, nullptr, true);
}

// Loads the authority back from its PEM files. The file names are fixed, so a second call in the
// same folder replaces server.pem and server.key.
TestCertificate makeServerCertificate(const std::filesystem::path& folder, const TestCertificate& authority) {
    const Certificate issuer = readCertificate(authority.certificate);
    const Key issuerKey = readKey(authority.key);
    return makeCertificate(folder, "server", "127.0.0.1", issuer.get(), issuerKey.get(), false);
}

TlsTestServer::TlsTestServer(const std::filesystem::path& folder)
    : folder_(folder), authority_(makeTestAuthority(folder, "orvane-test-authority")) {
    const TestCertificate server = makeServerCertificate(folder, authority_);
    std::filesystem::create_directories(folder / "site");
    int pipeEnds[2];
    // With O_CLOEXEC neither original pipe end stays open in the child; the copy dup2 makes on
    // standard output does.
    require(::pipe2(pipeEnds, O_CLOEXEC) == 0, "pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    const std::string python = ORVANE_TEST_PYTHON3;
    const std::string script = ORVANE_TLS_TEST_SERVER_SCRIPT;
    const std::string site = (folder / "site").string();
    const std::string log = (folder / "requests.log").string();
    // The array only points into the strings above, so they must live until posix_spawn returns.
    std::vector<char*> argv{const_cast<char*>(python.c_str()),
                            const_cast<char*>(script.c_str()),
                            const_cast<char*>(server.certificate.c_str()),
                            const_cast<char*>(server.key.c_str()),
                            const_cast<char*>(site.c_str()),
                            const_cast<char*>(log.c_str()),
                            nullptr};
    const int spawned = ::posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        pid_ = -1;
        throw std::runtime_error("test server: cannot start python3");
    }
    std::string line;
    char c = 0;
    // Blocks until the child ends its first line or closes its output. The parent's write end must
    // already be closed, or a child that died early would never produce end of file and this would
    // hang.
    while (::read(pipeEnds[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(pipeEnds[0]);
    // A line "43817" gives port 43817; no output gives 0, which is treated as a failed start.
    port_ = line.empty() ? 0 : std::stoi(line);
    // A constructor that throws never reaches the destructor, so the child is ended and reaped
    // here.
    if (port_ <= 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("test server: no port reported");
    }
}

// Waiting after the signal reaps the child, so no zombie outlives the test.
TlsTestServer::~TlsTestServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

void TlsTestServer::serve(const std::string& path, const std::string& bytes) const {
    // Leading slashes are stripped because joining an absolute path would replace the folder:
    // "/a/b.bin" becomes site/a/b.bin. The path must name something, as "/" alone makes substr
    // throw.
    const std::filesystem::path file = folder_ / "site" / path.substr(path.find_first_not_of('/'));
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // serve() returns.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string TlsTestServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// Reads the log afresh on each call; a log that does not exist yet gives an empty list.
std::vector<std::string> TlsTestServer::requests() const {
    std::vector<std::string> lines;
    std::ifstream log(folder_ / "requests.log");
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    return lines;
}

} // namespace orvane::test
