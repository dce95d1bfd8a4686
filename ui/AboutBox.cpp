/*
 * Shows the About message, whose text is one string literal put together at compile time.
 */
#include "ui/AboutBox.h"

#include "ui/Text.h"
#include "ui/Messages.h"

namespace {
wxString aboutText() {
    // TARNOVEL_VERSION must be a string literal, since the compiler joins it to its neighbours.
    // The pieces join with nothing between them, so each line break needs its own "\n": the last
    // two have none between them and read as one sentence.
    return u8("Tarnovel " TARNOVEL_VERSION
              " – autoři projektu Tarnovel, svobodný software pod licencí MIT\n"
              "\n"
              "https://tarnovel.example.org/\n"
              "https://tarnovel.example.org/podpora/\n"
              "\n"
              "Vyzkoušejte i další nástroje projektu Tarnovel, najdete je na jeho stránkách.\n"
              "\n"
              "Autoři projektu nabízejí:\n"
              "- odpovědi na dotazy k programu\n"
              "- pomoc s certifikáty a tokeny\n"
              "- návody k podání přes EPO\n"
              "- opravy nahlášených chyb\n"
              "- úpravy programu pro vaše potřeby\n"
              "\n"
              "Před použitím programu si přečtěte licenční podmínky.\n"
              "\n"
              "This product includes software developed by the OpenSSL Project for use in "
              "the OpenSSL Toolkit (http://www.openssl.org/)");
}
}  // namespace

void showAboutBox() {
    showMessage(aboutText(), u8("O programu"));
}
