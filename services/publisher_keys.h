// The publisher's public keys that a signed release carries in its
// resources: one DER SubjectPublicKeyInfo after another, put there at build
// time (the signing certificate's key, and the next one for a move to a new
// key). A signed client runs only packages signed with one of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kts {

// No list holds more keys than this.
inline constexpr size_t kMaxPublisherKeys = 8;

struct PublisherKeys {
    enum class State {
        Unsigned,    // a build without keys: packages are judged by md5 and size alone
        Keys,        // a signed release with its keys
        Unreadable,  // a signed release whose list cannot be read: no package runs
    };
    State state = State::Unsigned;
    std::vector<std::string> keys;  // DER, each a SEQUENCE
};

// The DER elements of a key list: nothing unless the bytes are one to
// kMaxPublisherKeys whole DER SEQUENCEs (definite lengths) and nothing else.
std::optional<std::vector<std::string>> SplitPublisherKeys(std::string_view bytes);

// The keys of a release whose resources hold `bytes` as the key list.
PublisherKeys PublisherKeysFromList(std::string_view bytes);

}  // namespace kts
