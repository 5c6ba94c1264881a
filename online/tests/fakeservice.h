// A fake of the online shop service for the online area's tests: an HTTPS server in the test's
// own process on 127.0.0.1 (an ephemeral port), with a certificate authority and a server
// certificate made for the run. Each route answers from its script (status, body, delay);
// every request is logged. Nothing here contacts any other address.
#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace onlineTest {

// A key and a certificate, freed with the object.
struct KeyAndCertificate {
    KeyAndCertificate() = default;
    KeyAndCertificate(const KeyAndCertificate&) = delete;
    KeyAndCertificate& operator=(const KeyAndCertificate&) = delete;
    ~KeyAndCertificate();
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    std::string pem() const;  // the certificate as PEM text
};

// A certificate authority and a server certificate for 127.0.0.1 signed by it; a server
// certificate for 127.0.0.1 that signs itself (stranger); and one the authority signed for
// another host's name (otherHost).
struct TestCertificates {
    TestCertificates();
    KeyAndCertificate authority;
    KeyAndCertificate server;
    KeyAndCertificate stranger;
    KeyAndCertificate otherHost;
};

struct Reply {
    int status = 200;
    std::string body;
    // How long the service stays silent before it answers; the server's end cuts it short,
    // so a test of a silent service ends as soon as it is done.
    std::chrono::milliseconds delay{0};
    std::string contentType = "application/json";
};

struct FilePart {
    std::string content;
    std::string fileName;
    std::string contentType;
};

struct LoggedRequest {
    std::string method;
    std::string path;
    std::string authorization;  // the header, "" when absent
    bool hasAuthorization = false;
    std::string contentType;
    std::string body;                      // empty for a multipart form
    std::map<std::string, FilePart> parts;  // the form's parts by name
    std::map<std::string, std::string> params;  // a URL-encoded form's fields, decoded
};

class FakeService {
  public:
    // Serves on 127.0.0.1 with identity's certificate (one of TestCertificates').
    explicit FakeService(const KeyAndCertificate& identity);
    ~FakeService();

    // "https://127.0.0.1:<port>/"
    std::string root() const;
    // Answers method and path with replies in turn; the last one stays. Unscripted: 404.
    void script(const std::string& method, const std::string& path, std::vector<Reply> replies);
    std::vector<LoggedRequest> requests() const;
    void clearLog();

  private:
    void answer(const httplib::Request& request, httplib::Response& response);

    httplib::SSLServer m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopping;
    bool m_stopped = false;
    std::map<std::string, std::deque<Reply>> m_scripts;
    std::vector<LoggedRequest> m_log;
};

}  // namespace onlineTest
