/*
 * Signs the chosen submission, or a zip archive made from it when the control-statement box is
 * ticked. The handler needs certLoaded and xmlLoaded at 1, derives the archive and signature paths
 * from the submission's path, and sets xmlSigned, which the send handler later requires. The
 * archive step comes first, because the signature must cover the file as it finally stands; if
 * that step fails, its message is shown and nothing is signed.
 */
#include "ui/MainDialog.h"

#include <string>
#include <vector>

#include <wx/checkbox.h>

#include "common/FileModeLimit.h"
#include "ui/SharedState.h"
#include "ui/Text.h"
#include "sign/BasePath.h"
#include "sign/ControlArchive.h"
#include "sign/Pkcs7Signer.h"
#include "ui/Messages.h"
#include "ui/WxText.h"

namespace {

wxString megabytes(size_t bytes) {
    // Shifting by 20 divides by 1048576 and rounds down: 10485760 bytes read "10 MB", and anything
    // under one megabyte would read "0 MB".
    return std::to_string(bytes >> 20) + " MB";
}

// An archive's other entries for a message: the first few names.
wxString entryList(const std::vector<std::string>& names) {
    constexpr size_t kShown = 5;
    wxString list;
    for (size_t i = 0; i < names.size() && i < kShown; ++i)
        list += (i ? ", " : "") + fromUtf8(names[i]);
    // The ellipsis appears only when names were left out: five names are listed in full, seven
    // show the first five and then ", …".
    if (names.size() > kShown) list += u8(", …");
    return list;
}

// Shows the failure of the archive step; false when signing must stop.
bool reportArchiveStep(const ArchiveResult& result, const wxString& archive) {
    // Added is the only case that returns; the others show their message and break to the common
    // false below. With no default, a compiler can warn about a kind that is added to the enum but
    // not handled here.
    switch (result.kind) {
        case ArchiveResult::Added:
            return true;
        case ArchiveResult::SourceUnreadable:
            showMessage(
                u8("nelze načíst xml soubor pro vložení do archivu zip, nic nebylo "
                   "podepsáno"));
            break;
        case ArchiveResult::SourceTooLarge:
            showMessage(u8("xml soubor je pro vložení do archivu zip příliš velký (více než ") +
                        megabytes(kMaxArchiveInput) + u8("), nic nebylo podepsáno"));
            break;
        case ArchiveResult::ArchiveTooLarge:
            showMessage(u8("soubor ") + archive + u8(" je příliš velký (více než ") +
                        megabytes(kMaxArchiveInput) + u8("), nebyl změněn ani podepsán"));
            break;
        case ArchiveResult::NotAnArchive:
            showMessage(u8("soubor ") + archive +
                        u8(" není archiv zip, nebyl změněn ani podepsán"));
            break;
        case ArchiveResult::ArchiveNotAFile:
            showMessage(u8("soubor ") + archive +
                        u8(" není běžný soubor (je to složka, roura nebo zařízení), nebyl "
                           "změněn ani podepsán"));
            break;
        case ArchiveResult::OtherEntries:
            showMessage(u8("Archiv ") + archive + u8(" obsahuje i jiné soubory (") +
                        entryList(result.otherEntries) +
                        u8("); podání musí být v archivu samo. Archiv přesuňte jinam a "
                           "podepište znovu."));
            break;
        case ArchiveResult::WriteFailed:
            showMessage(
                u8("nelze uložit archiv zip s podepisovaným souborem, nic nebylo "
                   "podepsáno"));
            break;
    }
    return false;
}

}  // namespace

void testDialog::OnSign(wxCommandEvent&) {
    SharedState& state = sharedState();
    if (state.certLoaded != 1 || state.xmlLoaded != 1) {
        showMessage(
            u8("Před podepsáním je třeba načíst certifikát a také podepisovaný xml "
               "soubor!"));
        return;
    }

    // What is made from the submission is no more open to others than it is.
    const std::string xmlPath = fileSystemPath(state.xmlPath);
    // Taken once from the submission and passed to both the archive and the signature, so the two
    // files follow the same limit.
    const mode_t modeLimit = fileModeLimitOf(xmlPath);
    std::string signedFile = xmlPath;
    if (CheckBox1->GetValue()) {
        const std::string archive = archivePath(xmlPath);
        // The entry name is derived from the UTF-8 form of the path, while the two file arguments
        // use the file system's encoding.
        const ArchiveResult added = addFileToZip(
            xmlPath, archive, archiveEntryName(state.xmlPath.utf8_string()), modeLimit);
        if (!reportArchiveStep(added, fromFileSystem(archive))) return;
        // Only the file to be signed changes; the signature's path below is still derived from the
        // xml path, with or without an archive.
        signedFile = archive;
    }

    switch (signFile(state.signCert.get(), state.signKey.get(), signedFile, signaturePath(xmlPath),
                     modeLimit)) {
        case SignResult::Signed:
            showMessage(u8("Soubor byl podepsán. Pokračujte k odeslání, nebo soubor "
                           "zkontrolujte na stránkách EPO."),
                        u8("Hotovo"));
            // Set on success alone and only after the message box is closed. The failure cases
            // leave the flag as it was, so a signing done earlier in the session still counts.
            state.xmlSigned = 1;
            return;
        case SignResult::InputUnreadable:
            showMessage(u8("nelze načíst podepisovaný soubor"));
            return;
        case SignResult::SigningFailed:
            showMessage(u8("nelze podepsat podepisovaný soubor"));
            return;
        case SignResult::OutputFailed:
            // Also a write that failed half-way (full disk): the old file stays.
            showMessage(u8("nelze vytvořit soubor pro uložení podepsaných dat"));
            return;
    }
}
