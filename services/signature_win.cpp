#include "services/signature_win.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <memory>

#include "base/system_library.h"

namespace kts {
namespace {

// WinTrust and the CryptoAPI functions that judge a signature, from the
// system's DLLs loaded at the first check of a package: only an update needs
// them, and loading them with the program would lengthen every start.
class WinTrustApi {
public:
    WinTrustApi() {
        whole_ = wintrust_.Bind(verify, "WinVerifyTrust") &
                 wintrust_.Bind(providerData, "WTHelperProvDataFromStateData") &
                 wintrust_.Bind(signer, "WTHelperGetProvSignerFromChain") &
                 crypt32_.Bind(decode, "CryptDecodeObjectEx") &
                 crypt32_.Bind(encode, "CryptEncodeObjectEx") &
                 crypt32_.Bind(sameKey, "CertComparePublicKeyInfo") &
                 crypt32_.Bind(control, "CryptMsgControl");
    }
    explicit operator bool() const { return whole_; }

    decltype(&::WinVerifyTrust) verify = nullptr;
    decltype(&::WTHelperProvDataFromStateData) providerData = nullptr;
    decltype(&::WTHelperGetProvSignerFromChain) signer = nullptr;
    decltype(&::CryptDecodeObjectEx) decode = nullptr;
    decltype(&::CryptEncodeObjectEx) encode = nullptr;
    decltype(&::CertComparePublicKeyInfo) sameKey = nullptr;
    decltype(&::CryptMsgControl) control = nullptr;

private:
    SystemLibrary wintrust_{L"wintrust.dll"};
    SystemLibrary crypt32_{L"crypt32.dll"};
    bool whole_ = false;
};

struct LocalFreeDeleter {
    void operator()(void* p) const { LocalFree(p); }
};
using DecodedKey = std::unique_ptr<CERT_PUBLIC_KEY_INFO, LocalFreeDeleter>;

DecodedKey DecodeKey(const WinTrustApi& api, const std::string& der) {
    void* decoded = nullptr;
    DWORD size = 0;
    if (!api.decode(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO,
                    reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()),
                    CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &size)) {
        return nullptr;
    }
    return DecodedKey(static_cast<CERT_PUBLIC_KEY_INFO*>(decoded));
}

std::string EncodeKey(const WinTrustApi& api, const CERT_PUBLIC_KEY_INFO& key) {
    BYTE* encoded = nullptr;
    DWORD size = 0;
    if (!api.encode(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &key, CRYPT_ENCODE_ALLOC_FLAG, nullptr,
                    &encoded, &size)) {
        return {};
    }
    std::string der(reinterpret_cast<const char*>(encoded), size);
    LocalFree(encoded);
    return der;
}

// What WinVerifyTrust may say of a signature that holds: all is well, or
// only the chain of its certificate is not trusted here (an authority
// missing from the player's root store, dates past). A changed file, a
// signature that does not verify or no signature at all is anything else.
bool SignatureHolds(LONG status) {
    switch (status) {
        case ERROR_SUCCESS:
        case CERT_E_EXPIRED:
        case CERT_E_VALIDITYPERIODNESTING:
        case CERT_E_UNTRUSTEDROOT:
        case CERT_E_UNTRUSTEDTESTROOT:
        case CERT_E_CHAINING:
            return true;
        default:
            return false;
    }
}

// The signer's certificate of verified state data, once the steps that
// read the message and verify the signature reported nothing.
PCCERT_CONTEXT SignerCertificate(const WinTrustApi& api, CRYPT_PROVIDER_DATA* provider) {
    if (provider == nullptr || provider->hMsg == nullptr) {
        return nullptr;
    }
    if (provider->padwTrustStepErrors != nullptr) {
        for (const DWORD step : {TRUSTERROR_STEP_FINAL_OBJPROV, TRUSTERROR_STEP_FINAL_SIGPROV}) {
            if (step < provider->cdwTrustStepErrors && provider->padwTrustStepErrors[step] != 0) {
                return nullptr;
            }
        }
    }
    CRYPT_PROVIDER_SGNR* const signer = api.signer(provider, 0, FALSE, 0);
    if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr ||
        signer->pasCertChain[0].pCert == nullptr ||
        signer->pasCertChain[0].pCert->pCertInfo == nullptr) {
        return nullptr;
    }
    return signer->pasCertChain[0].pCert;
}

// The message's first signature verifies with `key`.
bool SignedWith(const WinTrustApi& api, HCRYPTMSG message, CERT_PUBLIC_KEY_INFO* key) {
    CMSG_CTRL_VERIFY_SIGNATURE_EX_PARA para{};
    para.cbSize = sizeof(para);
    para.dwSignerIndex = 0;
    para.dwSignerType = CMSG_VERIFY_SIGNER_PUBKEY;
    para.pvSigner = key;
    return api.control(message, 0, CMSG_CTRL_VERIFY_SIGNATURE_EX, &para) != FALSE;
}

// Runs WinVerifyTrust on a file and hands `use` its verdict and state data,
// which is closed afterwards.
template <typename Use>
void Verify(const WinTrustApi& api, const std::wstring& path, HANDLE file, Use use) {
    WINTRUST_FILE_INFO info{};
    info.cbStruct = sizeof(info);
    info.pcwszFilePath = path.c_str();
    info.hFile = file;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const HWND noUser = static_cast<HWND>(INVALID_HANDLE_VALUE);
    const LONG status = api.verify(noUser, &action, &data);
    use(status, data.hWVTStateData != nullptr ? api.providerData(data.hWVTStateData) : nullptr);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    api.verify(noUser, &action, &data);
}

}  // namespace

FileSignature ReadFileSignature(const std::wstring& path, HANDLE file) {
    FileSignature signature;
    const WinTrustApi& api = LoadedOnce<WinTrustApi>();
    if (!api || path.empty()) {
        return signature;
    }
    Verify(api, path, file, [&](LONG status, CRYPT_PROVIDER_DATA* provider) {
        if (status == TRUST_E_NOSIGNATURE) {
            signature.state = SignatureState::Unsigned;
            return;
        }
        const PCCERT_CONTEXT signer =
            SignatureHolds(status) ? SignerCertificate(api, provider) : nullptr;
        if (signer == nullptr ||
            !SignedWith(api, provider->hMsg, &signer->pCertInfo->SubjectPublicKeyInfo)) {
            return;
        }
        signature.key = EncodeKey(api, signer->pCertInfo->SubjectPublicKeyInfo);
        if (!signature.key.empty()) {
            signature.state = SignatureState::Valid;
        }
    });
    return signature;
}

bool SignedByPublisher(const PublisherKeys& keys, const std::wstring& packagePath, HANDLE package) {
    if (keys.state != PublisherKeys::State::Keys) {
        return keys.state == PublisherKeys::State::Unsigned;
    }
    const WinTrustApi& api = LoadedOnce<WinTrustApi>();
    if (!api || packagePath.empty()) {
        return false;
    }
    bool trusted = false;
    Verify(api, packagePath, package, [&](LONG status, CRYPT_PROVIDER_DATA* provider) {
        const PCCERT_CONTEXT signer =
            SignatureHolds(status) ? SignerCertificate(api, provider) : nullptr;
        if (signer == nullptr) {
            return;
        }
        for (const std::string& der : keys.keys) {
            // The key of the certificate, and the signature made with it:
            // a certificate that only names the publisher is not enough.
            const DecodedKey key = DecodeKey(api, der);
            if (key &&
                api.sameKey(X509_ASN_ENCODING, &signer->pCertInfo->SubjectPublicKeyInfo,
                            key.get()) &&
                SignedWith(api, provider->hMsg, key.get())) {
                trusted = true;
                return;
            }
        }
    });
    return trusted;
}

PublisherKeys ReadPublisherKeys(HMODULE module, int resourceId) {
    PublisherKeys unreadable;
    unreadable.state = PublisherKeys::State::Unreadable;
    const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(resourceId), RT_RCDATA);
    if (resource == nullptr) {
        const DWORD error = GetLastError();
        return error == ERROR_RESOURCE_TYPE_NOT_FOUND || error == ERROR_RESOURCE_NAME_NOT_FOUND
                   ? PublisherKeys()
                   : unreadable;
    }
    const HGLOBAL loaded = LoadResource(module, resource);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(module, resource);
    if (bytes == nullptr || size == 0) {
        return unreadable;
    }
    return PublisherKeysFromList(std::string_view(static_cast<const char*>(bytes), size));
}

}  // namespace kts
