// Schannel's own check of the server's certificate is not enough to rely on:
// Wine's accepts a chain that ends at an authority nobody trusts. So the
// client asks the chain engine itself, with the certificate that Schannel
// received (libcurl hands out Schannel's context handle for the connection,
// and the context gives the certificate with the chain the server sent),
// and it looks at both the chain's own trust status and the SSL policy: the
// policy alone catches a wrong host name but, under Wine, passes an
// untrusted chain.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#define SECURITY_WIN32
#include <windows.h>

#include <wincrypt.h>

#include <schannel.h>
#include <security.h>
#include <wininet.h>

#include <cstddef>

#include "base/system_library.h"
#include "base/win_handles.h"
#include "services/tls_check.h"

namespace kts {
namespace {

// The chain engine's and Schannel's functions, from the system DLLs loaded
// at the first TLS connection.
class CertificateApi {
public:
    CertificateApi() {
        whole_ = crypt32_.Bind(getChain, "CertGetCertificateChain") &
                 crypt32_.Bind(verifyPolicy, "CertVerifyCertificateChainPolicy") &
                 crypt32_.Bind(freeChain, "CertFreeCertificateChain") &
                 crypt32_.Bind(freeCertificate, "CertFreeCertificateContext") &
                 secur32_.Bind(queryContext, "QueryContextAttributesW");
    }
    explicit operator bool() const { return whole_; }

    decltype(&::CertGetCertificateChain) getChain = nullptr;
    decltype(&::CertVerifyCertificateChainPolicy) verifyPolicy = nullptr;
    decltype(&::CertFreeCertificateChain) freeChain = nullptr;
    decltype(&::CertFreeCertificateContext) freeCertificate = nullptr;
    decltype(&::QueryContextAttributesW) queryContext = nullptr;

private:
    SystemLibrary crypt32_{L"crypt32.dll"};
    SystemLibrary secur32_{L"secur32.dll"};
    // The chain engine loads its revocation provider for each check and
    // frees it afterwards, while a download of a revocation list that it
    // gave up on may still call back into it (a crash seen under Wine):
    // held here, it stays loaded.
    SystemLibrary revocation_{L"cryptnet.dll"};
    bool whole_ = false;
};

// How long the revocation servers of one chain may take, in all.
constexpr DWORD kRevocationRetrievalMs = 10000;

// Trust errors that only say that revocation could not be checked.
constexpr DWORD kRevocationUnknown =
    CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

bool ChainAccepted(const CertificateApi& api, PCCERT_CONTEXT certificate,
                   const std::wstring& host) {
    LPSTR serverAuthentication = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
    CERT_CHAIN_PARA parameters{};
    // The record as far as the retrieval time-out and cache resync time,
    // a size that every version of the chain engine reads.
    parameters.cbSize = offsetof(CERT_CHAIN_PARA, pStrongSignPara);
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = &serverAuthentication;
    parameters.dwUrlRetrievalTimeout = kRevocationRetrievalMs;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The current user's engine: the user's roots. The certificate's own
    // store holds the intermediate authorities that the server sent.
    if (!api.getChain(nullptr, certificate, nullptr, certificate->hCertStore, &parameters,
                      CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT |
                          CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT,
                      nullptr, &chain) ||
        chain == nullptr) {
        return false;
    }
    bool accepted = (chain->TrustStatus.dwErrorStatus & ~kRevocationUnknown) == 0;
    if (accepted) {
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof(ssl);
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
        // Revocation was judged on the chain above: revoked refuses, unknown
        // passes. Wine's policy would fail an unknown status whatever the
        // policy's own flags say.
        ssl.fdwChecks = SECURITY_FLAG_IGNORE_REVOCATION;
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof(policy);
        policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS status{};
        status.cbSize = sizeof(status);
        accepted =
            api.verifyPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) && status.dwError == 0;
    }
    api.freeChain(chain);
    return accepted;
}

}  // namespace

void ConfigureTls(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
}

bool ServerCertificateAccepted(CURL* handle, bool tls, const std::string& host) {
    if (!tls) {
        return true;
    }
    curl_tlssessioninfo* session = nullptr;
    const CertificateApi& api = LoadedOnce<CertificateApi>();
    if (!api || curl_easy_getinfo(handle, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK ||
        session == nullptr || session->backend != CURLSSLBACKEND_SCHANNEL ||
        session->internals == nullptr) {
        return false;
    }
    PCCERT_CONTEXT certificate = nullptr;
    if (api.queryContext(static_cast<CtxtHandle*>(session->internals),
                         SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) != SEC_E_OK ||
        certificate == nullptr) {
        return false;
    }
    // The name as the certificate spells it: an IPv6 address without brackets.
    std::wstring name = WideFromUtf8(host);
    if (name.size() >= 2 && name.front() == L'[' && name.back() == L']') {
        name = name.substr(1, name.size() - 2);
    }
    const bool accepted = ChainAccepted(api, certificate, name);
    api.freeCertificate(certificate);
    return accepted;
}

}  // namespace kts
