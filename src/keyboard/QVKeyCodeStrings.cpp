// Key code strings: the text by which the page names a shortcut, such as
// "S-q" or "C-s-#36", and the three conversions the registry relies on.
#include <algorithm>
#include <mutex>

#include "keyboard/QVEventProxy.h"

const std::map<std::string, uint32_t>& QVEventProxy::keyCodeAbbreviationModiferPrefixKeyMaskMap() {
    // call_once builds the table once, even under concurrent first calls; it is left on the heap
    // and never freed.
    static std::once_flag once;
    static std::map<std::string, uint32_t>* table = nullptr;
    std::call_once(once, [] {
        table = new std::map<std::string, uint32_t>{{QVControlKeyPrefix, qv::QVControlKeyMask},
                                                     {QVOptionKeyPrefix, qv::QVAlternateKeyMask},
                                                     {QVCommandKeyPrefix, qv::QVCommandKeyMask},
                                                     {QVShiftKeyPrefix, qv::QVShiftKeyMask}};
    });
    return *table;
}

std::vector<std::string> QVEventProxy::keyCodeAbbreviationModifierPrefixes() {
    std::vector<std::string> prefixes;
    // The map iterates by key, which gives "C-", "M-", "S-", "s-", since capitals sort before
    // lower case.
    for (const auto& [prefix, mask] : keyCodeAbbreviationModiferPrefixKeyMaskMap()) prefixes.push_back(prefix);
    return prefixes;
}

namespace {

// Prefixes sorted ascending by character code, then the key part.
std::string joined(std::vector<std::string> prefixes, const std::string& keyPart) {
    // {"s-", "C-"}, for example, becomes "C-s-".
    std::sort(prefixes.begin(), prefixes.end());
    std::string text;
    for (const auto& prefix : prefixes) text += prefix;
    return text + keyPart;
}

} // namespace

std::string QVEventProxy::keyCodeAbbreviationForKeyboardEvent(const QVKeyPress& press) {
    const std::string& characters = press.charactersIgnoringModifiers;
    // Only a single printable ASCII byte, from space to tilde, is used as it stands; anything else
    // becomes "#" and the key code. Shift-a arriving as "A" stays "A", while shift-Return, key
    // code 36, becomes "s-#36".
    bool characterForm = characters.size() == 1 && characters[0] >= 0x20 && characters[0] <= 0x7E;
    std::string keyPart = characterForm ? characters : "#" + std::to_string(press.keyCode);
    std::vector<std::string> prefixes;
    // In the character form the shift is already part of the character.
    if (!characterForm && (press.modifierFlags & qv::QVShiftKeyMask)) prefixes.push_back(QVShiftKeyPrefix);
    if (press.modifierFlags & qv::QVControlKeyMask) prefixes.push_back(QVControlKeyPrefix);
    if (press.modifierFlags & qv::QVCommandKeyMask) prefixes.push_back(QVCommandKeyPrefix);
    if (press.modifierFlags & qv::QVAlternateKeyMask) prefixes.push_back(QVOptionKeyPrefix);
    if (prefixes.empty()) return keyPart;
    return joined(std::move(prefixes), keyPart);
}

std::string QVEventProxy::keyCodeAbbreviationForKeyboardEvent(const qv::Event& event) {
    return keyCodeAbbreviationForKeyboardEvent(
        QVKeyPress{event.charactersIgnoringModifiers, event.keyCode, event.modifierFlags});
}

std::string QVEventProxy::keyCodeAbbreviationForKeyboardEvent(const qv::KeyEvent& event) {
    return keyCodeAbbreviationForKeyboardEvent(
        QVKeyPress{event.charactersIgnoringModifiers, event.keyCode, event.modifierFlags});
}

std::string QVEventProxy::normalizedKeyCodeAbbreviationForKeyCodeAbbreviation(const std::string& keyCodeString) {
    std::string remainder = keyCodeString;
    std::vector<std::string> found;
    for (const auto& prefix : keyCodeAbbreviationModifierPrefixes()) {
        // Each prefix found anywhere is removed everywhere, so repeats collapse: "s-C-s-x" finds
        // "C-" and "s-", leaves "x", and joins them to "C-s-x".
        if (remainder.find(prefix) == std::string::npos) continue;
        found.push_back(prefix);
        for (size_t at; (at = remainder.find(prefix)) != std::string::npos;) remainder.erase(at, prefix.size());
    }
    // A string with no prefix is returned exactly as given.
    if (found.empty()) return keyCodeString;
    return joined(std::move(found), remainder);
}

uint32_t QVEventProxy::modifierFlagsForKeyCodeAbbreviation(const std::string& keyCodeString) {
    uint32_t flags = 0;
    for (const auto& [prefix, mask] : keyCodeAbbreviationModiferPrefixKeyMaskMap())
        if (keyCodeString.find(prefix) != std::string::npos) flags |= mask;
    return flags;
}
