// The client's own check of a TLS server's certificate, made once the
// connection stands and before the request goes out on it, so that nothing
// of an answer from a server that is not trusted is ever kept.
#pragma once

#include <curl/curl.h>

#include <string>

namespace kts {

// Sets libcurl's own TLS options on `handle`: revocation is checked where
// it can be, and a revocation server that cannot be reached does not block.
void ConfigureTls(CURL* handle);

// True when the connection that `handle` has just made for an address of
// `host` may carry the request: always when `tls` is false; with TLS, when
// the certificate chain that the server presented ends at an authority the
// user trusts, is valid now and for server authentication, is not revoked,
// and names `host`.
bool ServerCertificateAccepted(CURL* handle, bool tls, const std::string& host);

}  // namespace kts
