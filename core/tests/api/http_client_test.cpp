/*
 * Checks how HttpClient classifies failed connections and refused tokens, and which sentence the
 * player then reads. Each test sends a request that must fail, looks at the error's kind, and
 * passes the error through CoreError to describe_error. The TLS cases use local servers, one of
 * them with a certificate made on the spot when OpenSSL support is built in.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/http.h"
#include "base/describe_error.h"
#include "studio/server.h"

namespace mirelo {
namespace {

using namespace std::chrono_literals;

// The two sentences a player may see here: this one for failed connections, the next for other
// faults.
const std::string network = "Can't reach the servers. Check your internet connection.";
const std::string generic =
    "Something went wrong. Try again, and if it keeps happening, contact support from Settings.";

std::shared_ptr<HttpClient> test_client() {
    HttpLimits limits;
    limits.connect_timeout = 5s;
    auto client = HttpClient::build("test", limits);
    EXPECT_TRUE(client);
    return std::move(*client);
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
// OpenSSL objects must be released by the library's own functions, so the unique_ptrs below need
// these deleters.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

// A TLS server on 127.0.0.1 whose certificate, made when it starts, no
// authority vouches for.
class SelfSignedServer {
public:
    // The version field counts from zero, so 2 means X.509 version 3. The certificate is valid
    // from now for 3600 seconds, one hour. Using its own subject as issuer makes it self-signed.
    // Signing comes last because the signature covers all the fields set before it.
    SelfSignedServer() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")), certificate_(X509_new()) {
        X509* certificate = certificate_.get();
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key_.get());
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(certificate, name);
        EXPECT_GT(X509_sign(certificate, key_.get(), EVP_sha256()), 0);
        server_ = std::make_unique<httplib::SSLServer>(certificate, key_.get());
        EXPECT_TRUE(server_->is_valid());
        server_->Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{}", "application/json");
        });
        // Binding before the thread starts makes the port known to origin() and reports a failure
        // here.
        port_ = server_->bind_to_any_port("127.0.0.1");
        EXPECT_GT(port_, 0);
        // The constructor returns once the server is running, so a request made right after it
        // finds a listener.
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(1ms);
    }
    ~SelfSignedServer() {
        // stop() makes listen_after_bind return; without it the join would wait forever.
        server_->stop();
        thread_.join();
    }
    SelfSignedServer(const SelfSignedServer&) = delete;
    SelfSignedServer& operator=(const SelfSignedServer&) = delete;

    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

private:
    std::unique_ptr<EVP_PKEY, KeyFree> key_;
    std::unique_ptr<X509, CertificateFree> certificate_;
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;
};
#endif

// Both failures happen during the TLS handshake, before any HTTP reply, so they must count as
// connect errors.
TEST(HttpClient, TlsFailuresAreConnectionFailures) {
    struct Case {
        std::string name;
        // Starts the server and gives the address to ask.
        std::function<std::string()> start;
    };
    // Declared outside the cases so that a server started by a lambda is still running when the
    // request is sent.
    std::unique_ptr<studio::StudioServer> plain;
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    std::unique_ptr<SelfSignedServer> self_signed;
#endif
    const std::vector<Case> cases = {
        {"https to a server that speaks plain http",
         [&] {
             plain = std::make_unique<studio::StudioServer>();
             return "https://127.0.0.1:" + std::to_string(plain->port()) + "/v1/ping";
         }},
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        {"certificate no authority vouches for",
         [&] {
             self_signed = std::make_unique<SelfSignedServer>();
             return self_signed->origin() + "/";
         }},
#endif
    };
    auto client = test_client();
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        HttpRequest request;
        request.url = each.start();
        request.bearer_token = "tok";
        auto reply = client->send(request);
        ASSERT_FALSE(reply) << "status " << reply->status;
        SCOPED_TRACE(reply.error().text);
        EXPECT_EQ(reply.error().kind, HttpError::Kind::connect);
        // The added context must not change the sentence the player reads.
        EXPECT_EQ(describe_error(CoreError(reply.error()).with_context("download manifest")), network);
    }
}

// The refusal has its own kind, so it does not read as a lost connection: the error text names the
// host, and the player gets the generic sentence.
TEST(HttpClient, RefusesATokenOverPlainHttpToAnotherComputer) {
    auto client = test_client();
    HttpRequest request;
    request.url = "http://launcher-test.invalid/builds/manifest.json";
    request.bearer_token = "tok";
    auto reply = client->send(request);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, HttpError::Kind::insecure);
    EXPECT_NE(reply.error().text.find("launcher-test.invalid"), std::string::npos) << reply.error().text;
    EXPECT_EQ(describe_error(CoreError(reply.error())), generic);
}

}  // namespace
}  // namespace mirelo
