/*
 * Loads a PKCS#11 module, enumerates its slots and tells personal tokens from the rest. openModule
 * reuses the module behind liveModule's weak pointer when the path matches, and adds a fresh slot
 * reading to it on each call. The last shared_ptr to go unloads everything.
 */
#include "platform/TokenModule.h"

#include <openssl/err.h>

namespace platform {

const std::string& defaultStoreModule() {
    static const std::string proxy = P11KIT_PROXY_MODULE;
    return proxy;
}

Module::~Module() {
    // Slots are released while the context still works, and the UI method goes last because the
    // context was given a pointer to it.
    for (auto& r : readings) PKCS11_release_all_slots(ctx, r.first, r.second);
    if (loaded) PKCS11_CTX_unload(ctx);
    if (ctx) PKCS11_CTX_free(ctx);
    if (uiMethod) UI_destroy_method(uiMethod);
}

namespace {

std::weak_ptr<Module>& liveModule() {
    static std::weak_ptr<Module> module;
    return module;
}

bool readSlots(Module& m) {
    PKCS11_SLOT* slots = nullptr;
    unsigned int count = 0;
    if (PKCS11_enumerate_slots(m.ctx, &slots, &count) != 0) {
        ERR_clear_error();
        return false;
    }
    m.readings.emplace_back(slots, count);
    m.slots = slots;
    m.slotCount = count;
    return true;
}

}  // namespace

std::shared_ptr<Module> openModule(const std::string& path) {
    std::shared_ptr<Module> live = liveModule().lock();
    if (live && live->path == path) return readSlots(*live) ? live : nullptr;
    auto m = std::make_shared<Module>();
    m->path = path;
    m->ctx = PKCS11_CTX_new();
    if (!m->ctx) return nullptr;
    if (PKCS11_CTX_load(m->ctx, m->path.c_str()) != 0) {
        ERR_clear_error();
        return nullptr;
    }
    m->loaded = true;
    if (!readSlots(*m)) return nullptr;
    // A module opened under another path while one is live is returned but not remembered here.
    if (!live) liveModule() = m;
    return m;
}

std::string tokenText(const char* padded) {
    std::string t = padded ? padded : "";
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
}

bool isPersonalToken(const PKCS11_SLOT& slot) {
    const PKCS11_TOKEN* token = slot.token;
    if (!token || !token->initialized) return false;
    return tokenText(token->model) != "p11-kit-trust";
}

}  // namespace platform
