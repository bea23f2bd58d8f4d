// Authenticode signatures of update packages: a signed release runs only
// packages signed with one of the publisher's keys that it carries, whatever
// the certificate's dates say and whatever the player's root store holds.
#pragma once

#include <windows.h>

#include <string>

#include "services/publisher_keys.h"

namespace kts {

enum class SignatureState {
    Unsigned,  // the file carries no signature
    Valid,     // a signature whose digest matches the file and whose signer signed it
    Invalid,   // a signature that does not hold, or one that cannot be read
};

struct FileSignature {
    SignatureState state = SignatureState::Invalid;
    // The signer certificate's public key, DER SubjectPublicKeyInfo, when valid.
    std::string key;
};

// The signature of a file, verified by WinVerifyTrust with the image digest,
// without revocation checks (players may be offline) and without taking
// the chain's trust or dates into account: who signed is decided against
// the publisher's keys, not the player's root store. `file`, when not null,
// is an open handle of `path` that is read instead of the path.
FileSignature ReadFileSignature(const std::wstring& path, HANDLE file = nullptr);

// Whether a package may run: any under a build without keys (its md5 and
// size decide); under a signed release only one whose signature holds and
// was made with one of `keys`; none when the release cannot read its keys.
bool SignedByPublisher(const PublisherKeys& keys, const std::wstring& packagePath,
                       HANDLE package = nullptr);

// The key list of `module` in its RT_RCDATA resource `resourceId`: a build
// without that resource is unsigned; one whose resource cannot be read, or
// holds no well-formed list, can read no keys.
PublisherKeys ReadPublisherKeys(HMODULE module, int resourceId);

}  // namespace kts
