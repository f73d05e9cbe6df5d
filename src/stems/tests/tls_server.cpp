/*
 * Serves TLS on a loopback port from its own thread, one connection at a time, with the reply a
 * test has set. The constructor makes a CA and a server certificate signed by it, writes the CA
 * certificate to a file for clients, binds the port and then starts the thread. Thread and test
 * share the reply, the release flag and the recorded requests under one mutex. A reply that holds
 * or stalls blocks the thread, and so later connections, until release() or the destructor.
 */
#include "tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace tq::stems::testing_support {
namespace {

EVP_PKEY* newKey() { return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); }

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("certificate extension");
  // The certificate stores its own copy, so the extension is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed CA, and issuerKey must then be the certificate's own key. The
// caller frees the result.
X509* newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial) {
  X509* cert = X509_new();
  // X.509 versions are numbered from 0, so 2 means version 3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Validity starts an hour in the past, so a slightly different clock does not make the
  // certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert;
  if (!issuer) {
    addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert, signer, NID_basic_constraints, "CA:FALSE");
    addExtension(cert, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
  }
  // Signing comes last because the signature covers everything set above.
  X509_sign(cert, issuerKey, EVP_sha256());
  return cert;
}

// Writes pieces of at most 65536 bytes, which keeps the length within an int, and gives up
// silently once the client is gone.
void sendAll(SSL* ssl, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    int n = SSL_write(ssl, bytes.data() + done, static_cast<int>(std::min<std::size_t>(bytes.size() - done, 1 << 16)));
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

TlsServer::TlsServer(const std::filesystem::path& folder) {
  // A client that gave up leaves a closed socket to write to.
  ::signal(SIGPIPE, SIG_IGN);
  EVP_PKEY* caKey = newKey();
  X509* ca = newCertificate(caKey, "Tarvello test CA", nullptr, caKey, 1);
  EVP_PKEY* serverKey = newKey();
  X509* server = newCertificate(serverKey, "localhost", ca, caKey, 2);
  caFile_ = folder / "test-ca.pem";
  FILE* out = std::fopen(caFile_.c_str(), "w");
  PEM_write_X509(out, ca);
  std::fclose(out);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, server);
  SSL_CTX_use_PrivateKey(ctx, serverKey);
  context_ = ctx;
  // The SSL context holds its own references to the server certificate and key, so the local ones
  // can go.
  X509_free(server);
  X509_free(ca);
  EVP_PKEY_free(serverKey);
  EVP_PKEY_free(caKey);

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 8) != 0)
    throw std::runtime_error("listen");
  // The port in addr was 0, so bind picked a free one, which is read back here.
  socklen_t length = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

TlsServer::~TlsServer() {
  // The flag is set before release() so that a woken thread leaves its loop. The join comes before
  // the listener and context go away, because the thread uses both.
  stop_ = true;
  release();
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void TlsServer::setReply(Reply reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
  // Arms the hold again: a waiting reply needs a release() made after this call.
  released_ = false;
}

void TlsServer::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  cv_.notify_all();
}

std::vector<std::string> TlsServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TlsServer::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // Waits at most 20 ms, so that stop_ is noticed even when no client connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    ::close(client);
  }
}

void TlsServer::answer(int client) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  SSL_set_fd(ssl, client);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  Reply reply;
  {
    std::unique_lock lock(mutex_);
    // Recorded before any hold, so a test can see that the request has arrived while its reply is
    // still held back. The wait gives up the mutex, which lets requests() and release() in, and
    // the copied reply is not changed by a later setReply().
    requests_.push_back(head);
    reply = reply_;
    if (reply.holdUntilReleased) cv_.wait(lock, [&] { return released_; });
  }
  std::string response = "HTTP/1.1 " + std::to_string(reply.status) + (reply.status == 200 ? " OK" : " Not Found") +
                         "\r\nContent-Length: " + std::to_string(reply.contentLength.value_or(reply.body.size())) +
                         "\r\nConnection: close\r\n\r\n";
  sendAll(ssl, response);
  if (reply.stallAfterHeaders) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return released_; });
    ::shutdown(client, SHUT_RDWR);
  } else if (reply.cutAfter) {
    sendAll(ssl, reply.body.substr(0, *reply.cutAfter));
    ::shutdown(client, SHUT_RDWR);  // no TLS close: the connection is simply cut
  } else {
    sendAll(ssl, reply.body);
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

}  // namespace tq::stems::testing_support
