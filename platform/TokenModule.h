// The PKCS#11 module the personal store is read through, and its slots. One
// load per process: readings and loaded keys share it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <libp11.h>
#include <openssl/ui.h>

namespace platform {

// The PKCS#11 module the store is read through: p11-kit's proxy, which
// gathers every registered module. Each call of the store takes the module's
// path, so that whoever reads the store says which one.
const std::string& defaultStoreModule();

struct RepeatedPin;

// The loaded module with its slots. Everything libp11 hands out (certificates,
// keys, sessions) lives as long as this does. Two loads of one module in a
// process share the token's sessions and login, and releasing one would end
// the other's, so there is only ever one: readings and the loaded key share it.
struct Module {
    std::string path;
    PKCS11_CTX* ctx = nullptr;
    bool loaded = false;
    // The newest reading of the slots; earlier readings stay until the end,
    // as releasing slots ends every session on them, the key's too.
    PKCS11_SLOT* slots = nullptr;
    unsigned int slotCount = 0;
    std::vector<std::pair<PKCS11_SLOT*, unsigned int>> readings;
    // How libp11 asks for the PIN of a key that wants it at every use, and
    // who answers: the newest loaded key's session, while it lives.
    UI_METHOD* uiMethod = nullptr;
    std::weak_ptr<RepeatedPin> repeatedPin;

    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module();
};

// The module with its slots read afresh: the live one while a key keeps it,
// else a new load, which also sees tokens created since. Null when the module
// cannot be loaded or its slots read.
std::shared_ptr<Module> openModule(const std::string& path);

// A fixed-width label from the token, without its padding.
std::string tokenText(const char* padded);

// Tokens that hold personal certificates: initialised ones, not the system's
// trust anchors that p11-kit also exposes.
bool isPersonalToken(const PKCS11_SLOT& slot);

}  // namespace platform
