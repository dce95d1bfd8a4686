/*
 * Maps an errno value to a short Czech phrase meant to stand inside a caller's sentence, as
 * verifyText puts it after its own opening words. The phrases listed here start in lower case and
 * have no full stop, so the caller supplies both. Codes without a case of their own get the C
 * library's text.
 */
#include "frontend/SystemReason.h"

#include <cerrno>
#include <cstring>

std::string systemReason(int error) {
    switch (error) {
        case ENOSPC:
            return "na disku není místo";
        case EDQUOT:
            return "je vyčerpána kvóta disku";
        case EFBIG:
            return "soubor by byl větší, než systém dovolí";
        case EACCES:
        case EPERM:
            return "přístup odepřen";
        case EROFS:
            return "disk je jen pro čtení";
        case ENOENT:
            return "soubor nebo složka neexistuje";
        case EISDIR:
            return "na tom místě je složka";
        case ENOTDIR:
            return "část cesty není složka";
        case ENAMETOOLONG:
            return "název je příliš dlouhý";
        case EEXIST:
            return "soubor tohoto jména už existuje";
        case EIO:
            return "chyba čtení nebo zápisu na disku";
        case ENOMEM:
            return "nedostatek paměti";
        case EMFILE:
        case ENFILE:
            return "příliš mnoho otevřených souborů";
        case ELOOP:
            return "příliš mnoho symbolických odkazů";
        case EBADF:
            return "není otevřený ke čtení";
        case ENXIO:
        case ENODEV:
            return "zařízení nebo adresa neexistuje";
        case EBUSY:
        case ETXTBSY:
            return "soubor je používán";
        // strerror(0) would give a text for success, which makes no sense as the reason for a
        // failure.
        case 0:
            return "důvod neznámý";
        default:
            // This text follows the process's message locale, so it need not be Czech.
            return std::strerror(error);
    }
}
