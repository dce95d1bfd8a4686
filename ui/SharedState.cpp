/*
 * Holds the single SharedState, built on first use, and keeps the order in which a key and its
 * owner are released.
 */
#include "ui/SharedState.h"

namespace {
SharedState& instance() {
    static SharedState state;
    return state;
}
}  // namespace

void SharedState::setSignKey(ossl::EvpPkeyPtr key, std::shared_ptr<void> owner) {
    // Assigning the key first frees the old one while its old owner is still held; swapped, a
    // token key could outlive its module.
    signKey = std::move(key);
    signKeyOwner = std::move(owner);
}

Signer signerOf(const SharedState& state) {
    return Signer{state.signCert.get(), state.signKey.get()};
}

SharedState& sharedState() {
    return instance();
}

void resetSharedState() {
    SharedState& s = instance();
    // The assignment below goes member by member in declaration order, where signKeyOwner precedes
    // signKey, so the key has to be gone beforehand.
    s.setSignKey(nullptr);
    s = SharedState{};
}
