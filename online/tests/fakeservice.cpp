// The fake online service of the tests (see fakeservice.h).
#include "fakeservice.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace onlineTest {

// Both pointers start null, and the OpenSSL free functions accept null, so an object whose
// certificate was never made is still destroyed without trouble.
KeyAndCertificate::~KeyAndCertificate() {
    X509_free(certificate);
    EVP_PKEY_free(key);
}

// The text is copied into a std::string before the memory BIO is freed, because the data pointer
// points into the BIO's own buffer.
std::string KeyAndCertificate::pem() const {
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    std::string text(data, size_t(size));
    BIO_free(out);
    return text;
}

namespace {

// The context names the issuer and the subject, so that values such as "hash" and "keyid:always"
// can be worked out from their keys. A value OpenSSL cannot parse throws. The extension is freed
// after it is added, because X509_add_ext stores its own copy.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) throw std::runtime_error("test certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for made.key, signed by signer (itself when signer is null).
void makeCertificate(KeyAndCertificate& made, const KeyAndCertificate* signer, bool authority,
                     const char* commonName, long serial, const char* altName = "IP:127.0.0.1") {
    made.key = EVP_EC_gen("P-256");
    if (!made.key) throw std::runtime_error("test key");
    X509* c = X509_new();
    // Version value 2 means an X.509 v3 certificate, which is needed for the extensions added
    // below.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    // Valid from one hour before now until one day after now.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 86400);
    X509_set_pubkey(c, made.key);
    X509_NAME* subject = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A self-signed certificate is its own issuer, so its issuer name equals its subject name.
    X509* issuer = signer ? signer->certificate : c;
    X509_set_issuer_name(c, X509_get_subject_name(issuer));
    addExtension(c, issuer, NID_subject_key_identifier, "hash");
    if (authority) {
        addExtension(c, issuer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(c, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(c, issuer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(c, issuer, NID_key_usage, "critical,digitalSignature");
        addExtension(c, issuer, NID_ext_key_usage, "serverAuth");
        addExtension(c, issuer, NID_subject_alt_name, altName);
    }
    // "keyid:always" takes the issuer's subject key identifier, so the signer must have been made
    // earlier in this same way.
    if (signer) addExtension(c, issuer, NID_authority_key_identifier, "keyid:always");
    // Signing comes last, because the signature covers every extension added above.
    X509_sign(c, signer ? signer->key : made.key, EVP_sha256());
    made.certificate = c;
}

}  // namespace

// The authority is made first, since server and otherHost are signed with its key. Serials 1 to 4
// keep each certificate distinct.
TestCertificates::TestCertificates() {
    makeCertificate(authority, nullptr, true, "Korvel test authority", 1);
    makeCertificate(server, &authority, false, "127.0.0.1", 2);
    makeCertificate(stranger, nullptr, false, "127.0.0.1", 3);
    makeCertificate(otherHost, &authority, false, "shop.example.com", 4, "DNS:shop.example.com");
}

FakeService::FakeService(const KeyAndCertificate& identity)
    : m_server(identity.certificate, identity.key) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        answer(request, response);
    };
    m_server.Get(".*", handler);
    m_server.Post(".*", handler);
    m_server.Put(".*", handler);
    m_server.Delete(".*", handler);
    // Binding before the thread starts makes the port known as soon as the constructor returns.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("fake service: no port");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Waits up to 500 × 10 ms = 5 s for the listener to start, and carries on even if it has not.
    for (int i = 0; i < 500 && !m_server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The stop flag is set and every delayed answer is woken before the server stops, so the join does
// not wait out a long scripted delay.
FakeService::~FakeService() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_stopping.notify_all();
    m_server.stop();
    if (m_thread.joinable()) m_thread.join();
}

std::string FakeService::root() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/"; }

void FakeService::script(const std::string& method, const std::string& path,
                         std::vector<Reply> replies) {
    std::lock_guard lock(m_mutex);
    // The key is "METHOD path", and a new script replaces any earlier one. An empty list leaves an
    // empty deque, so that route answers 404.
    m_scripts[method + " " + path] = std::deque<Reply>(replies.begin(), replies.end());
}

std::vector<LoggedRequest> FakeService::requests() const {
    std::lock_guard lock(m_mutex);
    return m_log;
}

void FakeService::clearLog() {
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

// An unscripted route answers 404 with an empty text/plain body.
void FakeService::answer(const httplib::Request& request, httplib::Response& response) {
    Reply reply{404, "", std::chrono::milliseconds(0), "text/plain"};
    {
        std::lock_guard lock(m_mutex);
        LoggedRequest logged;
        logged.method = request.method;
        logged.path = request.path;
        logged.hasAuthorization = request.has_header("Authorization");
        logged.authorization = request.get_header_value("Authorization");
        logged.contentType = request.get_header_value("Content-Type");
        logged.body = request.body;
        for (const auto& [name, value] : request.params) logged.params[name] = value;
        for (const auto& [name, part] : request.files)
            logged.parts[name] = FilePart{part.content, part.filename, part.content_type};
        m_log.push_back(std::move(logged));
        auto found = m_scripts.find(request.method + " " + request.path);
        if (found != m_scripts.end() && !found->second.empty()) {
            reply = found->second.front();
            // The last reply is never popped. With replies {500, 200}, the first request gets 500
            // and every later request gets 200.
            if (found->second.size() > 1) found->second.pop_front();
        }
    }
    if (reply.delay.count() > 0) {
        std::unique_lock lock(m_mutex);
        // The delay runs after the first lock is released. wait_for frees the mutex while it
        // waits, so other requests and test calls go on, and the destructor's notify ends the wait
        // early.
        m_stopping.wait_for(lock, reply.delay, [this] { return m_stopped; });
    }
    response.status = reply.status;
    response.set_content(reply.body, reply.contentType.c_str());
}

}  // namespace onlineTest
