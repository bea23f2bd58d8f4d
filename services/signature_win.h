// Authenticode signatures of the running program and of update packages:
// a signed client runs only packages signed by its own signer.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kts {

enum class SignatureState {
    Unsigned,  // the file carries no signature
    Valid,     // a signature whose digest matches the file
    Invalid,   // a signature that does not hold, or one that cannot be read
};

struct FileSignature {
    SignatureState state = SignatureState::Invalid;
    // The signer certificate's public key (algorithm and key bits), when valid.
    std::string keyAlgorithm;
    std::vector<BYTE> key;
};

// The signature of a file, verified by WinVerifyTrust with the image digest
// and without revocation checks (players may be offline). `file`, when not
// null, is an open handle of `path` that is read instead of the path.
FileSignature ReadFileSignature(const std::wstring& path, HANDLE file = nullptr);

// Whether the running program lets a package run: an unsigned program runs
// any (its other checks decide); a signed one only a package with a valid
// signature whose signer has the program's public key. A program whose own
// signature does not hold runs none.
bool SignedLikeThisProgram(const std::wstring& packagePath, HANDLE package = nullptr);

}  // namespace kts
