/*
 * Wraps OpenSSL for an incremental SHA-256 and a one-shot Ed25519 check. Sha256 takes its data
 * through add() in order, then gives the digest once through result(). OpenSSL failures show up as
 * an empty digest or as false.
 */
#include "shell/update/UpdateCrypto.h"

#include <openssl/evp.h>

namespace ombrix::update {

namespace {

const unsigned char* bytes(const QByteArray& data) {
  return reinterpret_cast<const unsigned char*>(data.constData());
}

}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  bool failed = false;
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : m_context(std::make_unique<Context>()) {
  // A failed setup is only remembered: add() then does nothing and result() returns empty.
  m_context->failed =
      m_context->md == nullptr || EVP_DigestInit_ex(m_context->md, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() = default;

void Sha256::add(const char* data, qint64 size) {
  if (!m_context->failed && size > 0) {
    m_context->failed = EVP_DigestUpdate(m_context->md, data, static_cast<std::size_t>(size)) != 1;
  }
}

QByteArray Sha256::result() {
  QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
  unsigned int size = 0;
  if (m_context->failed ||
      EVP_DigestFinal_ex(m_context->md, reinterpret_cast<unsigned char*>(digest.data()), &size) !=
          1) {
    m_context->failed = true;
    return {};  // never equal to a 32-byte checksum
  }
  // Finalising ends the context, so the flag blocks further use: a second result() is empty.
  m_context->failed = true;
  // The buffer has room for the largest digest; SHA-256 fills 32 bytes.
  digest.resize(size);
  return digest;
}

std::optional<QByteArray> decodePublicKey(const QString& base64) {
  // A stray character fails the decoding instead of being skipped; 32 bytes take 44 characters
  // with padding.
  const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != 32) {
    return std::nullopt;
  }
  return decoded.decoded;
}

bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message,
                   const QByteArray& signature) {
  if (publicKey.size() != 32 || signature.size() != 64) {
    return false;
  }
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey),
                                              static_cast<std::size_t>(publicKey.size()));
  if (key == nullptr) {
    return false;
  }
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so no digest is named. Only 1 means valid: a mismatch gives 0
  // and errors can be negative.
  const bool valid =
      md != nullptr && EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, key) == 1 &&
      EVP_DigestVerify(md, bytes(signature), static_cast<std::size_t>(signature.size()),
                       bytes(message), static_cast<std::size_t>(message.size())) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(key);
  return valid;
}

}  // namespace ombrix::update
