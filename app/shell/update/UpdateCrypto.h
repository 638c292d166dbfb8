#pragma once

// The two checks every update passes before it is staged: its SHA-256 checksum and the Ed25519
// signature over its feed entry (OpenSSL).

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace ombrix::update {

// SHA-256 fed in pieces, so a download is hashed as it arrives.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(const char* data, qint64 size);
  void add(const QByteArray& data) { add(data.constData(), data.size()); }
  // The 32-byte digest; the object is spent afterwards.
  QByteArray result();

 private:
  struct Context;
  std::unique_ptr<Context> m_context;
};

// Reads a public key written as base64 of its 32 raw bytes; std::nullopt when it is not one.
std::optional<QByteArray> decodePublicKey(const QString& base64);

// Whether `signature` (64 bytes) is a valid Ed25519 signature of `message` by `publicKey`
// (32 raw bytes). Anything malformed is simply not valid.
bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message,
                   const QByteArray& signature);

}  // namespace ombrix::update
