/*
 * Signs a batch of files with one identity, loaded once from a PKCS#12 file or from a certificate
 * store. signCommand picks the source, warns if the certificate ends soon, then runs one
 * SigningSession over the files and reports each result. The two loaders share readSecret for the
 * password or PIN and report their own failures, so an empty result means the user has already
 * been told why and the caller just returns the exit code. A file that cannot be signed does not
 * stop the ones after it.
 */
#include <memory>
#include <optional>
#include <string>

#include <cerrno>
#include <cstdio>

#include <openssl/err.h>

#include <unistd.h>

#include "cli/CommandStart.h"
#include "cli/Commands.h"
#include "cli/Secret.h"
#include "common/SecretBytes.h"
#include "filing/SignStep.h"
#include "filing/SigningIdentity.h"
#include "frontend/CertificateTexts.h"
#include "frontend/SignTexts.h"
#include "platform/Pkcs11Uri.h"
#include "platform/TokenStore.h"

namespace cli {

namespace {

// Takes the secret from the file if there is one, else from the terminal. With "-" it depends on
// standard input: a pipe is read as a file, a terminal is asked without echo. When it returns
// false the failure has already been reported, so callers must not report it again.
bool readSecret(SecretFile* file, const std::string& prompt, SecretBytes& secret, Output& out) {
    // "-" on a terminal: asked there without echo, as without the option.
    if (file && !(file->path() == "-" && isatty(STDIN_FILENO) == 1)) {
        const SecretRead read = file->read(secret);
        if (read.ok()) return true;
        out.failure("secret-file", secretFailureText(file->path(), read));
        return false;
    }
    if (readSecretFromTerminal(prompt, secret)) return true;
    out.failure("no-terminal",
                "Není terminál, na kterém se zeptat; zadejte soubor volbou --password-file "
                "nebo --pin-file.");
    return false;
}

// A certificate outside its validity signs nothing, from a file or a token.
void reportValidity(const IdentityOutcome& loaded, Output& out) {
    // Whatever is not NotYetValid is reported as expired, so this may be called only for those two
    // problems.
    if (loaded.problem == IdentityProblem::NotYetValid)
        out.failure("certificate-not-yet-valid", texts::kNotYetValid);
    else
        out.failure("certificate-expired", std::string(texts::kExpired) + " Platnost skončila " +
                                               loaded.validity.expiryDate + ".");
}

// None shares the general name with NotPkcs12, so a load that failed without a more exact reason
// still gets a word scripts can read.
const char* pkcs12FailureName(Pkcs12Failure failure) {
    switch (failure) {
        case Pkcs12Failure::CannotOpen:
            return "pfx-unreadable";
        case Pkcs12Failure::ParseFailed:
            return "wrong-password";
        case Pkcs12Failure::NoKey:
            return "no-key";
        case Pkcs12Failure::NoCertForKey:
            return "no-certificate";
        case Pkcs12Failure::TooLarge:
            return "pfx-too-large";
        case Pkcs12Failure::TooManyIterations:
            return "pfx-too-many-iterations";
        case Pkcs12Failure::NotPkcs12:
        case Pkcs12Failure::None:
            break;
    }
    return "pfx-invalid";
}

std::optional<SigningIdentity> identityFromFile(const SignOptions& o, Output& out) {
    SecretBytes password;
    // Stays empty when no password file was named; readSecret then gets a null pointer and asks at
    // the terminal.
    std::optional<SecretFile> file;
    if (!o.passwordFile.empty()) file.emplace(o.passwordFile);
    if (!readSecret(file ? &*file : nullptr, "Heslo k souboru " + o.pfx + ": ", password, out))
        return std::nullopt;
    IdentityOutcome loaded = identityFromPkcs12(o.pfx, password.c_str());
    // The password is needed only to open the file. It is cleared here, after the call that uses
    // its pointer, so that it is not kept while the whole batch is signed.
    password.clear();
    // OpenSSL keeps its errors in a queue for the thread. What loading left there would otherwise
    // be taken for the error of a later call, such as a signature.
    ERR_clear_error();
    switch (loaded.problem) {
        case IdentityProblem::None:
            // A member of a local is not moved on return by itself, so the move is spelled out to
            // hand the certificate and key over to the caller.
            return std::move(loaded.identity);
        case IdentityProblem::NotYetValid:
        case IdentityProblem::Expired:
            reportValidity(loaded, out);
            return std::nullopt;
        default:
            break;
    }
    std::string text = texts::pkcs12Failure(loaded.pkcs12, o.pfx, loaded.pkcs12Iterations);
    // Only a file that could not be opened has a system reason to add: it was not a regular file,
    // or the system gave an error.
    if (loaded.pkcs12 == Pkcs12Failure::CannotOpen)
        text +=
            " (" + texts::pkcs12CannotOpenReason(loaded.pkcs12NotRegular, loaded.pkcs12Error) + ")";
    out.failure(pkcs12FailureName(loaded.pkcs12), text);
    return std::nullopt;
}

// Goes from the URI to a listed certificate and from there to its key. The PIN is asked for
// through a callback while the key is loaded, so a wrong URI or a missing certificate is reported
// before anyone has to type a PIN.
std::optional<SigningIdentity> identityFromStore(const SignOptions& o, Output& out) {
    const auto selection = platform::parseStoreUri(o.token);
    if (!selection) {
        out.failure("bad-uri",
                    "Volba --token čeká adresu PKCS#11 (pkcs11:token=…;id=…), "
                    "jak ji vypíše příkaz certs.");
        return std::nullopt;
    }
    const platform::StoreListing store = platform::readStore();
    if (!store.opened) {
        out.failure("store-unavailable", "Úložiště certifikátů (PKCS#11) nelze otevřít.");
        return std::nullopt;
    }
    // Points into store.certificates, so store must stay alive and unchanged until the identity is
    // loaded. If the URI fits several certificates, the first one listed is taken.
    const platform::StoreCertificate* chosen = nullptr;
    for (const auto& c : store.certificates)
        if (platform::matches(*selection, c)) {
            chosen = &c;
            break;
        }
    if (!chosen) {
        out.failure("no-certificate", "Certifikát " + o.token + " v úložišti není.");
        return std::nullopt;
    }
    // One PIN for the whole batch: asked once; the token's session keeps it
    // for a key that wants it at every signature.
    platform::KeyCallbacks callbacks;
    callbacks.keepPinForEveryUse = true;
    // Kept with the key should it be asked again, so it owns what it uses;
    // the output outlives the key.
    const auto pinFailed = std::make_shared<bool>(false);
    // Shared, so that copies of the callback use one SecretFile and its remembered line; a copy
    // with its own state would try to read a pipe a second time. Null when no PIN file was named,
    // and readSecret then asks at the terminal.
    const auto pinFile = o.pinFile.empty() ? nullptr : std::make_shared<SecretFile>(o.pinFile);
    callbacks.askPin = [pinFile, pinFailed, &out](const platform::PinRequest& request,
                                                  SecretBytes& pin) {
        std::string prompt = "PIN tokenu " + request.tokenLabel + ": ";
        if (request.lastTry) prompt = "Pozor, po dalším chybném PINu se token zablokuje. " + prompt;
        // On failure readSecret has already reported the reason. The flag carries that to the
        // Cancelled case below, which then stays silent instead of reporting a second failure.
        if (readSecret(pinFile.get(), prompt, pin, out)) return true;
        *pinFailed = true;
        return false;
    };
    // With a reader that has its own keypad the PIN does not pass through readSecret; the user
    // only has to be told where to type it. The notice goes to standard error, which keeps
    // standard output for outcomes.
    callbacks.pinPadNotice = [](const platform::PinRequest& request) {
        std::fputs(("Zadejte PIN tokenu " + request.tokenLabel +
                    " na klávesnici čtečky a potvrďte ho tam.\n")
                       .c_str(),
                   stderr);
    };
    IdentityOutcome loaded = identityFromToken(*chosen, callbacks);
    // Sorts out what concerns the certificate itself. Only the Pkcs12 and Token problems go on to
    // the second switch, which names the failure by what happened to the key.
    switch (loaded.problem) {
        case IdentityProblem::None:
            return std::move(loaded.identity);
        case IdentityProblem::NotYetValid:
        case IdentityProblem::Expired:
            reportValidity(loaded, out);
            return std::nullopt;
        case IdentityProblem::Unreadable:
            out.failure("no-certificate", "Certifikát z tokenu nelze přečíst.");
            return std::nullopt;
        case IdentityProblem::Pkcs12:
        case IdentityProblem::Token:
            break;
    }
    switch (loaded.key) {
        // No identity was handed over if this switch is reached, so even Loaded is reported as a
        // missing key.
        case platform::KeyOutcome::Loaded:
        case platform::KeyOutcome::NoKey:
            out.failure("no-key", "K certifikátu na tokenu není privátní klíč.");
            break;
        case platform::KeyOutcome::WrongPin:
            out.failure("wrong-pin", texts::tokenKeyFailure(loaded.key, loaded.keyError));
            break;
        case platform::KeyOutcome::PinLocked:
            out.failure("pin-locked", texts::tokenKeyFailure(loaded.key, loaded.keyError));
            break;
        case platform::KeyOutcome::LoginFailed:
            out.failure("login-failed", texts::tokenKeyFailure(loaded.key, loaded.keyError));
            break;
        case platform::KeyOutcome::Cancelled:
            // A PIN that could not be read has said why already.
            if (!*pinFailed) out.failure("cancelled", "Zadání PINu bylo zrušeno.");
            break;
        case platform::KeyOutcome::StoreUnavailable:
            out.failure("store-unavailable", "Úložiště certifikátů (PKCS#11) nelze otevřít.");
            break;
        case platform::KeyOutcome::NoCertificate:
            out.failure("no-certificate", "Certifikát " + o.token + " v úložišti není.");
            break;
        case platform::KeyOutcome::TokenRefused:
            out.failure("token-error", texts::tokenKeyFailure(loaded.key, loaded.keyError));
            break;
    }
    return std::nullopt;
}

// Once per run, before the batch: a certificate about to end still signs,
// but its owner needs the next one in time. Standard output stays for
// outcomes, but for scripts, which read the warning as a JSON object there.
void warnIfEndingSoon(const SigningIdentity& identity, Output& out) {
    // The date and the days left also go out as separate JSON values, so a script need not pick
    // them out of the Czech text.
    const CertValidity validity = checkValidity(identity.cert.get());
    if (!validity.endsSoon) return;
    out.warning(
        "certificate-ends-soon", texts::endsSoon(validity),
        JsonLine().text("ends", validity.expiryDate).number("days_left", validity.daysLeft));
}

// The inner switches refine three kinds by the detail that belongs to them: check.problem,
// archive.kind or sign. Each is read only under its own kind. A value that no case names leaves
// both switches and ends as "signing-failed".
std::string outcomeName(const SignOutcome& o) {
    switch (o.kind) {
        case SignOutcomeKind::Signed:
            return "signed";
        case SignOutcomeKind::CertificateNotValid:
            return "certificate-not-valid";
        case SignOutcomeKind::Busy:
            return "busy";
        case SignOutcomeKind::LockFailed:
            return "lock-failed";
        case SignOutcomeKind::NotASubmission:
            switch (o.check.problem) {
                case SubmissionProblem::Unreadable:
                    // ENOENT means there is no such file, so the word is "missing"; another error,
                    // such as EACCES for a file the user may not read, gives "unreadable".
                    return o.check.error == ENOENT ? "missing" : "unreadable";
                case SubmissionProblem::NotAFile:
                    return "not-a-file";
                case SubmissionProblem::Empty:
                    return "empty";
                case SubmissionProblem::NotXml:
                    return "not-xml";
                case SubmissionProblem::Signature:
                case SubmissionProblem::PortalAnswer:
                case SubmissionProblem::None:
                    return "not-a-submission";
            }
            break;
        case SignOutcomeKind::SignatureIsInput:
            return "signature-is-input";
        case SignOutcomeKind::SignedAlready:
            return "signed-already";
        case SignOutcomeKind::OutputTaken:
            return "duplicate-output";
        case SignOutcomeKind::SignatureNameTaken:
            return "signature-name-taken";
        case SignOutcomeKind::ArchiveFailed:
            switch (o.archive.kind) {
                case ArchiveResult::SourceUnreadable:
                    return "missing";
                case ArchiveResult::SourceTooLarge:
                    return "too-large";
                case ArchiveResult::ArchiveTooLarge:
                    return "archive-too-large";
                case ArchiveResult::NotAnArchive:
                    return "not-an-archive";
                case ArchiveResult::ArchiveNotAFile:
                    return "archive-not-a-file";
                case ArchiveResult::OtherEntries:
                    return "archive-has-other-files";
                case ArchiveResult::WriteFailed:
                // Added is a success by itself, but under ArchiveFailed it can only be reported as
                // a failure, so it shares the word with WriteFailed. Signed is treated the same
                // way under SigningFailed below.
                case ArchiveResult::Added:
                    return "archive-write-failed";
            }
            break;
        case SignOutcomeKind::SigningFailed:
            switch (o.sign) {
                case SignResult::InputUnreadable:
                    return "missing";
                case SignResult::OutputFailed:
                    return "write-failed";
                case SignResult::SigningFailed:
                case SignResult::Signed:
                    return "signing-failed";
            }
            break;
    }
    return "signing-failed";
}

// A success is worded here and names the signature file; any other outcome takes its text from
// signRefusal. The archive key appears only when there is an archive path.
FileReport reportOf(const SignOutcome& o) {
    FileReport r;
    r.file = o.xmlPath;
    r.outcome = outcomeName(o);
    r.verdict = o.verdict;
    if (o.kind == SignOutcomeKind::Signed) {
        r.text = "podepsáno, podpis v souboru " + o.signaturePath;
        r.details.path("signature", o.signaturePath);
        if (!o.archivePath.empty()) r.details.path("archive", o.archivePath);
    } else {
        r.text = texts::signRefusal(o, pathAsGiven);
    }
    return r;
}

}  // namespace

// The cryptographic library has to be started before an identity is loaded. If that or the loading
// fails, no file is touched and no summary is written.
int signCommand(const SignOptions& o, Output& out) {
    if (!cryptoStarted(out)) return out.exitCode();
    // A PKCS#12 file takes precedence: the store is used only when no such file was named.
    const std::optional<SigningIdentity> identity =
        o.pfx.empty() ? identityFromStore(o, out) : identityFromFile(o, out);
    if (!identity) return out.exitCode();
    warnIfEndingSoon(*identity, out);

    // The signer gets plain pointers and owns nothing, so identity must outlive the session.
    // Declared before it, identity is destroyed after it.
    SigningSession session(Signer{identity->cert.get(), identity->key.get()});
    Progress progress(o.files.size());
    for (size_t i = 0; i < o.files.size(); ++i) {
        progress.show(i, o.files[i]);
        // One session and one key serve all the files, so the password is asked for once and not
        // for each file.
        const SignOutcome outcome = session.sign(o.files[i], o.controlStatement);
        progress.clear();
        out.file(reportOf(outcome));
    }
    out.summary();
    return out.exitCode();
}

}  // namespace cli
