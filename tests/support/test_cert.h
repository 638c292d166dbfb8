#pragma once

// Self-signed certificates made on the spot for the tests' loopback TLS servers, so no key is
// kept in the repository and nothing but the test itself trusts them.

#include <string>

namespace ombrix_testing {

// A self-signed certificate (a CA of its own) and its key, both PEM.
struct TestCert {
  std::string cert_pem;
  std::string key_pem;
};

// `san` in OpenSSL's config form, e.g. "IP:127.0.0.1,DNS:localhost".
TestCert make_test_cert(const std::string& san);

}  // namespace ombrix_testing
