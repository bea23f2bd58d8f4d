#include "services/signature_win.h"

#include <softpub.h>
#include <wintrust.h>

#include "base/system_library.h"
#include "base/win_handles.h"

namespace kts {
namespace {

// WinTrust, from the system's wintrust.dll loaded at the first check of a
// package: only an update needs it, and loading it with the program would
// lengthen every start.
class WinTrustApi {
public:
    WinTrustApi() {
        whole_ = library_.Bind(verify, "WinVerifyTrust") &
                 library_.Bind(providerData, "WTHelperProvDataFromStateData") &
                 library_.Bind(signer, "WTHelperGetProvSignerFromChain");
    }
    explicit operator bool() const { return whole_; }

    decltype(&::WinVerifyTrust) verify = nullptr;
    decltype(&::WTHelperProvDataFromStateData) providerData = nullptr;
    decltype(&::WTHelperGetProvSignerFromChain) signer = nullptr;

private:
    SystemLibrary library_{L"wintrust.dll"};
    bool whole_ = false;
};

// The public key of the first signer's certificate in verified state data.
bool ReadSignerKey(const WinTrustApi& api, HANDLE state, FileSignature* signature) {
    CRYPT_PROVIDER_DATA* const provider = api.providerData(state);
    CRYPT_PROVIDER_SGNR* const signer =
        provider != nullptr ? api.signer(provider, 0, FALSE, 0) : nullptr;
    if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr ||
        signer->pasCertChain[0].pCert == nullptr ||
        signer->pasCertChain[0].pCert->pCertInfo == nullptr) {
        return false;
    }
    const CERT_PUBLIC_KEY_INFO& key =
        signer->pasCertChain[0].pCert->pCertInfo->SubjectPublicKeyInfo;
    if (key.Algorithm.pszObjId == nullptr || key.PublicKey.cbData == 0) {
        return false;
    }
    signature->keyAlgorithm = key.Algorithm.pszObjId;
    signature->key.assign(key.PublicKey.pbData, key.PublicKey.pbData + key.PublicKey.cbData);
    return true;
}

std::wstring ThisProgramPath() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

}  // namespace

FileSignature ReadFileSignature(const std::wstring& path, HANDLE file) {
    FileSignature signature;
    const WinTrustApi& api = LoadedOnce<WinTrustApi>();
    if (!api || path.empty()) {
        return signature;
    }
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
    data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const HWND noUser = static_cast<HWND>(INVALID_HANDLE_VALUE);
    const LONG status = api.verify(noUser, &action, &data);
    if (status == TRUST_E_NOSIGNATURE) {
        signature.state = SignatureState::Unsigned;
    } else if (status == ERROR_SUCCESS && ReadSignerKey(api, data.hWVTStateData, &signature)) {
        signature.state = SignatureState::Valid;
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    api.verify(noUser, &action, &data);
    return signature;
}

bool SignedLikeThisProgram(const std::wstring& packagePath, HANDLE package) {
    const FileSignature program = ReadFileSignature(ThisProgramPath());
    if (program.state == SignatureState::Unsigned) {
        return true;
    }
    if (program.state != SignatureState::Valid) {
        return false;
    }
    const FileSignature signature = ReadFileSignature(packagePath, package);
    return signature.state == SignatureState::Valid &&
           signature.keyAlgorithm == program.keyAlgorithm && signature.key == program.key;
}

}  // namespace kts
