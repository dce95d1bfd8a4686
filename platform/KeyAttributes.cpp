#include "platform/KeyAttributes.h"

#include <string>

#include <dlfcn.h>

#include <p11-kit/pkcs11.h>

namespace platform {

namespace {

// A session of our own beside libp11's, on the module it has loaded. The
// login is the token's, so the session sees the private keys.
class DirectSession {
public:
    DirectSession(const Module& module, PKCS11_SLOT& slot) {
        // libp11 has the module loaded: no second load, only its entry point.
        lib_ = dlopen(module.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!lib_) return;
        auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(lib_, "C_GetFunctionList"));
        if (!getList || getList(&f_) != CKR_OK || !f_) return;
        CK_C_INITIALIZE_ARGS args{};
        args.flags = CKF_OS_LOCKING_OK;
        // p11-kit's proxy gives every caller an instance of its own, to be
        // finalised again; a plain module is libp11's and stays initialised.
        const CK_RV init = f_->C_Initialize(&args);
        if (init != CKR_OK && init != CKR_CRYPTOKI_ALREADY_INITIALIZED) return;
        finalize_ = init == CKR_OK;
        const CK_SLOT_ID id = PKCS11_get_slotid_from_slot(&slot);
        if (!sameToken(id, *slot.token)) return;
        open_ = f_->C_OpenSession(id, CKF_SERIAL_SESSION, nullptr, nullptr, &session_) == CKR_OK;
    }
    ~DirectSession() {
        if (open_) f_->C_CloseSession(session_);
        if (finalize_) f_->C_Finalize(nullptr);
        if (lib_) dlclose(lib_);
    }
    DirectSession(const DirectSession&) = delete;
    DirectSession& operator=(const DirectSession&) = delete;

    bool open() const { return open_; }
    CK_FUNCTION_LIST_PTR functions() const { return f_; }
    CK_SESSION_HANDLE handle() const { return session_; }

private:
    // The slot ids of the two instances are expected to agree; the token
    // there must be the one libp11 showed.
    bool sameToken(CK_SLOT_ID id, const PKCS11_TOKEN& token) const {
        CK_TOKEN_INFO info{};
        if (f_->C_GetTokenInfo(id, &info) != CKR_OK) return false;
        const std::string label(reinterpret_cast<const char*>(info.label), sizeof info.label);
        const std::string serial(reinterpret_cast<const char*>(info.serialNumber),
                                 sizeof info.serialNumber);
        return tokenText(label.c_str()) == tokenText(token.label) &&
               tokenText(serial.c_str()) == tokenText(token.serialnr);
    }

    void* lib_ = nullptr;
    CK_FUNCTION_LIST_PTR f_ = nullptr;
    bool finalize_ = false;
    bool open_ = false;
    CK_SESSION_HANDLE session_ = 0;
};

}  // namespace

EveryUse pinAtEveryUse(const Module& module, PKCS11_SLOT& slot,
                       const std::vector<unsigned char>& id) {
    DirectSession s(module, slot);
    if (!s.open() || id.empty()) return EveryUse::Unknown;
    CK_FUNCTION_LIST_PTR f = s.functions();
    CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
    std::vector<unsigned char> wanted = id;
    CK_ATTRIBUTE search[] = {{CKA_CLASS, &privateKey, sizeof privateKey},
                             {CKA_ID, wanted.data(), wanted.size()}};
    if (f->C_FindObjectsInit(s.handle(), search, 2) != CKR_OK) return EveryUse::Unknown;
    CK_OBJECT_HANDLE key = 0;
    CK_ULONG found = 0;
    const CK_RV rv = f->C_FindObjects(s.handle(), &key, 1, &found);
    f->C_FindObjectsFinal(s.handle());
    if (rv != CKR_OK || found != 1) return EveryUse::Unknown;
    CK_BBOOL always = CK_FALSE;
    CK_ATTRIBUTE attribute = {CKA_ALWAYS_AUTHENTICATE, &always, sizeof always};
    switch (f->C_GetAttributeValue(s.handle(), key, &attribute, 1)) {
        case CKR_OK:
            return always ? EveryUse::Yes : EveryUse::No;
        case CKR_ATTRIBUTE_TYPE_INVALID:  // a token that knows no such keys
            return EveryUse::No;
        default:
            return EveryUse::Unknown;
    }
}

}  // namespace platform
