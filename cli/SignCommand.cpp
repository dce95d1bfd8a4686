#include <string>

#include <cstdio>

#include <unistd.h>

#include <openssl/err.h>

#include "cert/Pkcs12File.h"
#include "cli/Commands.h"
#include "cli/Pkcs11Uri.h"
#include "cli/Secret.h"
#include "common/CryptoInit.h"
#include "common/FileModeLimit.h"
#include "common/SecretBytes.h"
#include "platform/TokenStore.h"
#include "sign/BasePath.h"
#include "sign/ControlArchive.h"
#include "sign/Pkcs7Signer.h"

namespace cli {

namespace {

// The key and certificate every file of the batch is signed with.
struct Signer {
    ossl::X509Ptr cert;
    platform::StoreKey storeKey;  // a token's key with its session, or
    ossl::EvpPkeyPtr fileKey;     // a PKCS#12 file's key
    EVP_PKEY* key() const { return storeKey.key ? storeKey.key.get() : fileKey.get(); }
};

bool readSecret(const std::string& file, const std::string& prompt, SecretBytes& secret,
                Output& out) {
    if (!file.empty()) {
        std::string error;
        if (readSecretFile(file, secret, error)) return true;
        out.failure("secret-file", "Soubor " + file + " nelze přečíst: " + error);
        return false;
    }
    if (readSecretFromTerminal(prompt, secret)) return true;
    out.failure("no-terminal",
                "Není terminál, na kterém se zeptat; zadejte soubor volbou --password-file "
                "nebo --pin-file.");
    return false;
}

int loadFromFile(const SignOptions& o, Signer& signer, Output& out) {
    SecretBytes password;
    if (!readSecret(o.passwordFile, "Heslo k souboru " + o.pfx + ": ", password, out))
        return kInputError;
    Pkcs12Result loaded = loadPkcs12(o.pfx, password.c_str());
    switch (loaded.failure) {
        case Pkcs12Failure::None:
            signer.cert = std::move(loaded.contents.cert);
            signer.fileKey = std::move(loaded.contents.key);
            return kDone;
        case Pkcs12Failure::CannotOpen:
            out.failure(
                "pfx-unreadable",
                "Nelze načíst soubor " + o.pfx +
                    (loaded.notRegular ? ": není to běžný soubor (složka, roura nebo zařízení)."
                                       : ""));
            break;
        case Pkcs12Failure::NotPkcs12:
            out.failure("pfx-invalid", "Soubor " + o.pfx + " není soubor PKCS#12.");
            break;
        case Pkcs12Failure::ParseFailed:
            out.failure("wrong-password", "Certifikát nelze zpracovat. Zadali jste správné heslo?");
            break;
        case Pkcs12Failure::NoKey:
            out.failure(
                "no-key",
                "Soubor neobsahuje privátní klíč, certifikát z něj nelze použít k podpisu.");
            break;
        case Pkcs12Failure::NoCertForKey:
            out.failure("no-certificate",
                        "Soubor neobsahuje certifikát k privátnímu klíči, "
                        "nelze jej použít k podpisu.");
            break;
        case Pkcs12Failure::TooLarge:
            out.failure("pfx-too-large", "Soubor " + o.pfx +
                                             " je příliš velký, nejde o "
                                             "certifikát PKCS#12.");
            break;
        case Pkcs12Failure::TooManyIterations:
            out.failure("pfx-too-many-iterations",
                        "Soubor " + o.pfx + " požaduje " + std::to_string(loaded.iterations) +
                            " iterací odvozování klíče, nebyl načten. Skutečné soubory s "
                            "certifikátem PKCS#12 jich mají nejvýš několik set tisíc.");
            break;
    }
    ERR_clear_error();
    return kInputError;
}

int loadFromToken(const SignOptions& o, Signer& signer, Output& out) {
    const auto selection = parseStoreUri(o.token);
    if (!selection) {
        out.failure("bad-uri",
                    "Volba --token čeká adresu PKCS#11 (pkcs11:token=…;id=…), "
                    "jak ji vypíše příkaz certs.");
        return kInputError;
    }
    const platform::StoreListing store = platform::readStore();
    if (!store.opened) {
        out.failure("store-unavailable", "Úložiště certifikátů (PKCS#11) nelze otevřít.");
        return kInputError;
    }
    const platform::StoreCertificate* chosen = nullptr;
    for (const auto& c : store.certificates)
        if (matches(*selection, c)) {
            chosen = &c;
            break;
        }
    if (!chosen) {
        out.failure("no-certificate", "Certifikát " + o.token + " v úložišti není.");
        return kInputError;
    }
    // One PIN for the whole batch: asked once, given again when a key wants
    // it for every signature.
    SecretBytes pin;
    bool pinRead = false;
    bool pinFailed = false;
    platform::KeyCallbacks callbacks;
    callbacks.askPin = [&](const platform::PinRequest& request, SecretBytes& give) {
        if (!pinRead) {
            std::string prompt = "PIN tokenu " + request.tokenLabel + ": ";
            if (request.lastTry)
                prompt = "Pozor, po dalším chybném PINu se token zablokuje. " + prompt;
            if (!readSecret(o.pinFile, prompt, pin, out)) {
                pinFailed = true;
                return false;
            }
            pinRead = true;
        }
        give.assign(pin.c_str(), pin.size());
        return true;
    };
    callbacks.pinPadNotice = [&](const platform::PinRequest& request) {
        std::fputs(("Zadejte PIN tokenu " + request.tokenLabel +
                    " na klávesnici čtečky a potvrďte ho tam.\n")
                       .c_str(),
                   stderr);
    };
    signer.storeKey = platform::loadStoreKey(*chosen, callbacks);
    switch (signer.storeKey.outcome) {
        case platform::KeyOutcome::Loaded: {
            const unsigned char* p = chosen->der.data();
            signer.cert.reset(d2i_X509(nullptr, &p, static_cast<long>(chosen->der.size())));
            if (signer.cert) return kDone;
            out.failure("no-certificate", "Certifikát z tokenu nelze přečíst.");
            return kInputError;
        }
        case platform::KeyOutcome::WrongPin:
            out.failure("wrong-pin", "Chybný PIN.");
            break;
        case platform::KeyOutcome::PinLocked:
            out.failure("pin-locked", "PIN tokenu je zablokovaný.");
            break;
        case platform::KeyOutcome::Cancelled:
            if (!pinFailed) out.failure("cancelled", "Zadání PINu bylo zrušeno.");
            break;
        case platform::KeyOutcome::StoreUnavailable:
            out.failure("store-unavailable", "Úložiště certifikátů (PKCS#11) nelze otevřít.");
            break;
        case platform::KeyOutcome::NoCertificate:
        case platform::KeyOutcome::NoKey:
            out.failure("no-key", "K certifikátu na tokenu není privátní klíč.");
            break;
        case platform::KeyOutcome::LoginFailed:
            out.failure("login-failed", "Přihlášení k tokenu se nezdařilo.");
            break;
    }
    return kInputError;
}

struct FileResult {
    std::string kind;  // "signed" or a failure
    std::string text;  // Czech
    std::string signature;
};

FileResult signOne(const Signer& signer, const std::string& xml, bool controlStatement) {
    if (access(xml.c_str(), R_OK) != 0)
        return {"missing", "soubor nelze přečíst, nic nebylo podepsáno", {}};
    const mode_t limit = fileModeLimitOf(xml);
    std::string signedFile = xml;
    if (controlStatement) {
        const std::string archive = archivePath(xml);
        const ArchiveResult added = addFileToZip(xml, archive, archiveEntryName(xml), limit);
        switch (added.kind) {
            case ArchiveResult::Added:
                break;
            case ArchiveResult::SourceUnreadable:
                return {"missing",
                        "soubor nelze načíst pro vložení do archivu zip, nic nebylo "
                        "podepsáno",
                        {}};
            case ArchiveResult::SourceTooLarge:
                return {"too-large",
                        "soubor je pro vložení do archivu zip příliš velký, nic "
                        "nebylo podepsáno",
                        {}};
            case ArchiveResult::ArchiveTooLarge:
                return {"archive-too-large",
                        "soubor " + archive + " je příliš velký, nebyl změněn ani podepsán",
                        {}};
            case ArchiveResult::NotAnArchive:
                return {"not-an-archive",
                        "soubor " + archive + " není archiv zip, nebyl změněn ani podepsán",
                        {}};
            case ArchiveResult::ArchiveNotAFile:
                return {"archive-not-a-file",
                        "soubor " + archive +
                            " není běžný soubor (složka, roura nebo zařízení), nebyl změněn ani "
                            "podepsán",
                        {}};
            case ArchiveResult::OtherEntries: {
                // The first few names; an archive may hold thousands.
                const auto& others = added.otherEntries;
                std::string names;
                for (size_t n = 0; n < others.size() && n < 5; ++n)
                    names += (n ? ", " : "") + others[n];
                if (others.size() > 5) names += ", …";
                return {"archive-has-other-files",
                        "archiv " + archive + " obsahuje i jiné soubory (" + names +
                            "); podání musí být v archivu samo. Archiv přesuňte jinam a "
                            "podepište znovu.",
                        {}};
            }
            case ArchiveResult::WriteFailed:
                return {
                    "archive-write-failed", "nelze uložit archiv zip, nic nebylo podepsáno", {}};
        }
        signedFile = archive;
    }
    const std::string signature = signaturePath(xml);
    switch (signFile(signer.cert.get(), signer.key(), signedFile, signature, limit)) {
        case SignResult::Signed:
            return {"signed", "podepsáno, podpis v souboru " + signature, signature};
        case SignResult::InputUnreadable:
            return {"missing", "nelze načíst podepisovaný soubor", {}};
        case SignResult::SigningFailed:
            return {"signing-failed", "nelze podepsat podepisovaný soubor", {}};
        case SignResult::OutputFailed:
            return {"write-failed", "nelze vytvořit soubor " + signature, {}};
    }
    return {"signing-failed", "nelze podepsat podepisovaný soubor", {}};
}

}  // namespace

int signCommand(const SignOptions& o, Output& out) {
    if (!initCryptoLibrary()) {
        out.failure("crypto", "Kryptografickou knihovnu nelze spustit.");
        return kInputError;
    }
    Signer signer;
    const int loaded = o.pfx.empty() ? loadFromToken(o, signer, out) : loadFromFile(o, signer, out);
    if (loaded != kDone) return loaded;

    int exit = kDone;
    Progress progress(o.files.size());
    for (size_t i = 0; i < o.files.size(); ++i) {
        const std::string& xml = o.files[i];
        progress.show(i, xml);
        const FileResult r = signOne(signer, xml, o.controlStatement);
        progress.clear();
        if (r.kind != "signed") exit = worse(exit, kInputError);
        out.line(xml + ": " + r.text);
        JsonLine j;
        j.text("command", "sign").text("file", xml).text("outcome", r.kind);
        if (!r.signature.empty()) j.text("signature", r.signature);
        if (r.kind != "signed") j.text("message", r.text);
        out.object(j);
    }
    return exit;
}

}  // namespace cli
