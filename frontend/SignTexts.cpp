/*
 * Words the reasons why a submission was not signed. signRefusal picks the sentence by the
 * outcome's kind and hands two groups to helpers: problems with the submission itself and problems
 * with the zip archive. Most sentences end by stating that nothing was signed, so the user knows
 * where things stand. An empty string means there is no refusal to tell, and the helpers follow
 * the same convention. busy is shared with sending and status queries, which supply their own
 * closing words.
 */
#include "frontend/SignTexts.h"

#include "frontend/CertificateTexts.h"
#include "frontend/SystemReason.h"

namespace texts {

namespace {
const char kNothingSigned[] = "Nic nebylo podepsáno.";

// The shift divides by 1048576 and drops the remainder, so a limit that is no whole number of
// mebibytes is shown rounded down.
std::string megabytes(size_t bytes) {
    return std::to_string(bytes >> 20) + " MB";
}

// A reason the system gave, added in brackets where there is one.
std::string withReason(const std::string& text, int error) {
    // Zero stands for no system error; the text then stays without brackets.
    return error ? text + " (" + systemReason(error) + ")" : text;
}

// Says what became of the archive as well as of the signature: the texts for an archive that is
// too large, no zip or no regular file state that it was not changed. Added is no failure and
// gives an empty string.
std::string archiveFailure(const SignOutcome& o, const ShownPath& shown) {
    const std::string archive = shown(o.archivePath);
    switch (o.archive.kind) {
        case ArchiveResult::Added:
            break;
        case ArchiveResult::SourceUnreadable:
            return withReason(
                "nelze načíst xml soubor pro vložení do archivu zip, nic nebylo podepsáno",
                o.error);
        case ArchiveResult::SourceTooLarge:
            return "xml soubor je pro vložení do archivu zip příliš velký (více než " +
                   megabytes(kMaxArchiveInput) + "), nic nebylo podepsáno";
        case ArchiveResult::ArchiveTooLarge:
            return "soubor " + archive + " je příliš velký (více než " +
                   megabytes(kMaxArchiveInput) + "), nebyl změněn ani podepsán";
        case ArchiveResult::NotAnArchive:
            return "soubor " + archive + " není archiv zip, nebyl změněn ani podepsán";
        case ArchiveResult::ArchiveNotAFile:
            return "soubor " + archive +
                   " není běžný soubor (je to složka, roura nebo zařízení), nebyl změněn ani "
                   "podepsán";
        case ArchiveResult::OtherEntries: {
            // The first few names; an archive may hold thousands.
            constexpr size_t kShown = 5;
            std::string names;
            // With seven other entries the text lists five names and then ", …"; with exactly five
            // it lists them all and adds no ellipsis. The test on i puts the comma before each
            // name but the first.
            for (size_t i = 0; i < o.archive.otherEntries.size() && i < kShown; ++i)
                names += (i ? ", " : "") + o.archive.otherEntries[i];
            if (o.archive.otherEntries.size() > kShown) names += ", …";
            return "Archiv " + archive + " obsahuje i jiné soubory (" + names +
                   "); podání musí být v archivu samo. Archiv přesuňte jinam a podepište znovu.";
        }
        case ArchiveResult::WriteFailed:
            return withReason(
                "nelze uložit archiv zip s podepisovaným souborem, nic nebylo podepsáno", o.error);
    }
    return {};
}

// Only NotXml uses the line number from the check, and it alone advises exporting again, since the
// file is damaged and not merely the wrong one. None gives an empty string.
std::string submissionProblem(const SignOutcome& o, const ShownPath& shown) {
    const std::string file = shown(o.xmlPath);
    switch (o.check.problem) {
        case SubmissionProblem::None:
            break;
        case SubmissionProblem::Unreadable:
            return withReason("nelze načíst podepisovaný soubor", o.check.error);
        case SubmissionProblem::NotAFile:
            return file + " není soubor, ale složka, roura nebo zařízení. " + kNothingSigned;
        case SubmissionProblem::Empty:
            return "Soubor " + file + " je prázdný. " + kNothingSigned;
        case SubmissionProblem::Signature:
            return "Soubor " + file + " je podpis nebo potvrzení (PKCS#7), ne podání z EPO. " +
                   kNothingSigned;
        case SubmissionProblem::PortalAnswer:
            return "Soubor " + file + " je odpověď podatelny, ne podání. " + kNothingSigned;
        case SubmissionProblem::NotXml:
            return "Soubor " + file + " není platný soubor XML (chyba na řádku " +
                   std::to_string(o.check.line) + "). " + kNothingSigned +
                   " Podání vyexportujte z EPO znovu.";
    }
    return {};
}
}  // namespace

// nothingDone must be a full sentence: it is put at the end, after the advice to wait and try
// again.
std::string busy(const std::string& submission, const std::string& nothingDone) {
    return "S podáním " + submission +
           " právě pracuje jiný program nebo jiné okno. Počkejte, až skončí, a zkuste to "
           "znovu. " +
           nothingDone;
}

// Returns the refusal for one submission. Signed leaves the switch and yields an empty string,
// which callers can take as nothing to report.
std::string signRefusal(const SignOutcome& o, const ShownPath& shown) {
    switch (o.kind) {
        case SignOutcomeKind::Signed:
            break;
        case SignOutcomeKind::CertificateNotValid:
            // The two ways to be outside the validity period need different warnings: one
            // certificate will become usable, the other will not.
            return o.validity.notYetValid ? kNotYetValid : kExpired;
        case SignOutcomeKind::Busy:
            return busy(shown(o.xmlPath), kNothingSigned);
        case SignOutcomeKind::LockFailed:
            // Nothing can be made beside the submission: the signature neither.
            return withReason("nelze vytvořit soubor pro uložení podepsaných dat", o.error);
        case SignOutcomeKind::NotASubmission:
            return submissionProblem(o, shown);
        case SignOutcomeKind::SignatureIsInput:
            return "Podpis souboru " + shown(o.xmlPath) + " by se zapsal do něj samotného. " +
                   kNothingSigned;
        // Here a signature does exist: the submission was listed more than once and signed the
        // first time. The text therefore names the signature file and does not say that nothing
        // was signed.
        case SignOutcomeKind::SignedAlready:
            return "Podání " + shown(o.xmlPath) +
                   " je v seznamu víckrát; podepsáno bylo jednou, do souboru " +
                   shown(o.signaturePath) + ".";
        // Two submissions in one run lead to the same signature name. The text names the earlier
        // one, as renaming either of them resolves the clash.
        case SignOutcomeKind::OutputTaken:
            return "Do souboru " + shown(o.signaturePath) +
                   " se v tomto běhu už podepsalo podání " + shown(o.otherSubmission) +
                   "; dvě podání nemohou mít jeden podpis. " + kNothingSigned +
                   " Jedno z podání přejmenujte.";
        case SignOutcomeKind::SignatureNameTaken:
            // What already lies under the signature's name decides the advice: a receipt must
            // stay, another person's signature is to be moved, and a namesake submission is to be
            // renamed. Any other kind gets the general sentence after these tests.
            if (o.existing.kind == ExistingFile::Receipt)
                return "V souboru " + shown(o.signaturePath) +
                       " je potvrzení podatelny; podpis ho nesmí přepsat. " + kNothingSigned;
            if (o.existing.kind == ExistingFile::OthersSignature)
                return "V souboru " + shown(o.signaturePath) +
                       " je podpis jiného podepisujícího (" + o.existing.signer +
                       "); podpis ho nesmí přepsat. " + kNothingSigned + " Soubor přesuňte jinam.";
            if (o.existing.kind == ExistingFile::AnotherSubmission)
                return "V souboru " + shown(o.signaturePath) + " je podpis podání " +
                       shown(o.existing.submission) +
                       ", které má stejné jméno; podpis ho nesmí "
                       "přepsat. " +
                       kNothingSigned + " Jedno z podání přejmenujte.";
            return "Soubor " + shown(o.signaturePath) +
                   " není podpis tohoto podání; podpis ho nesmí přepsat. " + kNothingSigned +
                   " Soubor přesuňte jinam.";
        case SignOutcomeKind::ArchiveFailed:
            return archiveFailure(o, shown);
        case SignOutcomeKind::SigningFailed:
            // The kind says only that signing failed; o.sign tells at which step. The system's
            // reason is added for reading and writing, where o.error may hold one, but not for the
            // signing operation itself.
            switch (o.sign) {
                case SignResult::Signed:
                    break;
                case SignResult::InputUnreadable:
                    return withReason("nelze načíst podepisovaný soubor", o.error);
                case SignResult::SigningFailed:
                    return "nelze podepsat podepisovaný soubor";
                case SignResult::OutputFailed:
                    return withReason("nelze vytvořit soubor pro uložení podepsaných dat", o.error);
            }
            break;
    }
    // Besides Signed, a SigningFailed outcome whose step result is Signed also ends here and gives
    // an empty string.
    return {};
}

}  // namespace texts
