// Writes the seed inputs of every fuzz target, made with the tests' own
// generators: answers of each kind the portal gives, PKCS#12 files in each
// protection kind, archives written by libzip, typed e-mails.
//   make_fuzz_seeds FOLDER   → FOLDER/<target>/<seed>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <zip.h>

#include "common/FreeWith.h"
#include "common/Ossl.h"
#include "tests/submit/Receipts.h"
#include "tests/support/Pkcs12Iterations.h"
#include "tests/support/TestCerts.h"

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {
// Set by main before any generator runs; write() puts every seed below it.
fs::path root;

// Makes the target's folder when needed and replaces a seed of the same name. A failure ends the
// program, so the generators need no checks of their own.
void write(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(root / target);
    std::ofstream out(root / target / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A stream that did not open stays failed, so this one test covers opening and writing.
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", (root / target / name).c_str());
        std::exit(1);
    }
}
// Takes the string's full length, so seeds with zero bytes inside are written whole.
void write(const std::string& target, const std::string& name, const std::string& text) {
    write(target, name, Bytes(text.begin(), text.end()));
}

// A confirmation as the portal signs it: DER PKCS#7 with the content inside.
Bytes signedConfirmation(const std::string& content) {
    // The key is new on each run, so the signed seeds differ in their bytes from one run to the
    // next.
    ossl::EvpPkeyPtr key(EVP_EC_gen("P-256"));
    auto cert = testcerts::makeCert(testcerts::named("Podatelna"), key.get());
    ossl::BioPtr in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    // Without PKCS7_DETACHED the content is stored inside the signature.
    ossl::Pkcs7Ptr p7(PKCS7_sign(cert.get(), key.get(), nullptr, in.get(), PKCS7_BINARY));
    // A null pointer makes i2d_PKCS7 allocate the buffer itself; owned frees it after the copy is
    // made.
    unsigned char* der = nullptr;
    const int len = i2d_PKCS7(p7.get(), &der);
    ossl::OsslBytesPtr owned(der);
    return Bytes(der, der + len);
}

void answers() {
    const std::string t = "answer_scan";
    write(t, "confirmation.p7s", signedConfirmation("<Potvrzeni>přijato</Potvrzeni>"));
    write(t, "error-page.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<zprava>\r\n<text>Chyba podpisu: "
          "certifikát není platný</text>\r\n<text>Podání nebylo přijato.</text>\r\n</zprava>\r\n");
    // Tags in mixed case, with a prefix, with an attribute, self-closing and empty, then a "text>"
    // that belongs to no tag.
    write(t, "mixed-case.xml",
          "<r><TeXt>A</tExT><e:text>B</e:text><text lang=\"cs\">C</text>"
          "<text/><text></text>text>D<</r>");
    write(t, "html.html",
          "<html><head><title>502</title></head><body><h1>Bad Gateway</h1></body></html>\n");
    write(t, "plain.txt", "Služba je dočasně nedostupná.\n");
    // C5 A1 is a whole "š", C3 starts a character that never continues, and FF cannot occur in
    // UTF-8.
    write(t, "invalid-utf8.xml", "<text>\xC5\xA1patn\xC3</text>\xFF");
    write(t, "empty", "");
}

// What the portal answers today, each kind, for the answer reader and the
// receipt reader.
void portalAnswers() {
    // The file lies directly in root, which exists by now because answers() has already written
    // its seeds. It is removed again so that only seeds remain.
    const fs::path caPem = root / "facility-ca.pem";
    const auto facility = receipts::makeFacility(receipts::kFacility, caPem.string());
    const auto testFacility = receipts::makeFacility(receipts::kTestFacility, caPem.string());
    fs::remove(caPem);
    const std::string receipt = receipts::receipt(facility, "2026000123", "15.12.2026", "Xy12");
    const std::string testReceipt = receipts::receipt(testFacility, "1", "15.12.2026", "t");
    const std::string altered = receipts::altered(receipt);
    // Sealed by the same facility as the receipt, but around XML given here, so the seal and the
    // content can be varied apart.
    const std::string noFiling =
        receipts::seal(facility, "<Pisemnost><Podani Cislo=\"1\"/></Pisemnost>");
    // Both targets get the same four files, as both read receipts.
    for (const std::string t : {"answer_reader", "receipt"}) {
        write(t, "receipt.p7s", receipt);
        write(t, "test-facility.p7s", testReceipt);
        write(t, "altered.p7s", altered);
        write(t, "no-filing.p7s", noFiling);
    }
    const std::string a = "answer_reader";
    // One error list per type letter, otherwise alike, so the letter alone makes the difference.
    for (const char* type : {"I", "S", "K", "N", "P", "E", "X"})
        write(a, std::string("error-") + type + ".xml",
              std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Chyby><Chyba Typ=\"") + type +
                  "\" Zkr=\"KOD\" Radek=\"3\" Polozka=\"dic\"><Text>Chybí DIČ</Text>"
                  "<DoplInfo>řádek 3</DoplInfo></Chyba></Chyby>");
    write(
        a, "test-mode.xml",
        "<Chyby><Chyba Typ=\"I\" Zkr=\"TEST_REZIM\"><Text>Testovací režim</Text></Chyba></Chyby>");
    write(a, "offline.xml", "<Odpoved><Potvrzeni ID_predani=\"A1B2\" Heslo=\"h\"/></Odpoved>");
    // Nested entities grow as they are expanded: a is 10 characters, b is eight of them, 80, and
    // the text is three of those, 240.
    write(a, "entity-bomb.xml",
          "<!DOCTYPE Chyby [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
          "<Chyby><Chyba Typ=\"S\"><Text>&b;&b;&b;</Text></Chyba></Chyby>");
    // A reader that loads external entities would put a local file into the finding's text.
    write(a, "external-entity.xml",
          "<!DOCTYPE Chyby [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Chyby><Chyba "
          "Typ=\"S\"><Text>&x;</Text></Chyba></Chyby>");
    write(a, "maintenance.html", "<html><body><h1>Odstávka</h1></body></html>");
    write(a, "empty", "");
}

// Covers each protection kind with two key pairs, then files whose key and certificate do not fit,
// keys stored in unusual places and extreme iteration counts.
void pkcs12Files() {
    using testcerts::P12Kind;
    const std::string t = "pkcs12";
    EVP_PKEY* key = testcerts::sharedKey();
    auto cert = testcerts::makeCert(testcerts::named("Jan Testovací"), key);
    ossl::EvpPkeyPtr caKey(EVP_EC_gen("P-256"));
    auto ca = testcerts::makeCert(testcerts::named("Testovací CA"), caKey.get());
    ossl::EvpPkeyPtr ecKey(EVP_EC_gen("P-256"));
    // Issued by the CA made above, while its own key is ecKey.
    auto ecCert =
        testcerts::makeCert(testcerts::named("Jana EC"), ecKey.get(), ca.get(), caKey.get());
    // Made for the CA's key, so it cannot belong to the shared key it is packed with in
    // foreign-cert.p12.
    auto other = testcerts::makeCert(testcerts::named("Cizí"), caKey.get());
    const struct {
        const char* name;
        P12Kind kind;
        // Null and the empty string are separate cases, since PKCS#12 key derivation can tell an
        // absent password from an empty one.
        const char* password;
    } kinds[] = {
        {"modern", P12Kind::Modern, "heslo"},
        {"legacy", P12Kind::Legacy, "heslo"},
        {"3des", P12Kind::TripleDes, "Žluťoučký kůň 2025"},
        {"plain", P12Kind::Plain, ""},
        {"no-password", P12Kind::Modern, nullptr},
        {"no-password-legacy", P12Kind::Legacy, nullptr},
    };
    // Six kinds give twelve files: the shared key with the CA certificate added, and the EC key
    // without it.
    for (const auto& k : kinds) {
        write(t, std::string(k.name) + ".p12",
              testcerts::makePkcs12(cert.get(), key, k.password, k.kind, {ca.get()}));
        write(t, std::string(k.name) + "-ec.p12",
              testcerts::makePkcs12(ecCert.get(), ecKey.get(), k.password, k.kind));
    }
    // Files the program must refuse: no key, a certificate not of the key.
    write(t, "no-key.p12", testcerts::makePkcs12(cert.get(), nullptr, "", P12Kind::Plain));
    write(t, "foreign-cert.p12",
          testcerts::makePkcs12(nullptr, key, "", P12Kind::Plain, {other.get()}));
    // Keys shrouded otherwise: inside an encrypted part, with scrypt.
    write(t, "key-in-encrypted-part.p12",
          testcerts::makePkcs12KeyInEncryptedPart(ecCert.get(), ecKey.get(), "heslo"));
    write(t, "scrypt-key.p12", testcerts::makePkcs12ScryptKey(ecCert.get(), ecKey.get(), "heslo"));
    // Minutes of key derivation per password tried (2^31-1 iterations), by
    // the MAC and by the key: refused before any of it.
    using testcerts::IterationsOf;
    // Both files below start from this one and differ from it in a single iteration count, so each
    // shows whether that count is checked.
    const auto modern = testcerts::makePkcs12(ecCert.get(), ecKey.get(), "heslo");
    write(t, "mac-iterations-2147483647-minutes-per-try.p12",
          testcerts::withIterations(modern, IterationsOf::Mac, 2147483647, "heslo"));
    write(t, "key-iterations-2147483647-minutes-per-try.p12",
          testcerts::withIterations(modern, IterationsOf::ShroudedKeys, 2147483647, "heslo"));
}

// Drops an archive without writing it. FreeWith calls it for a ZipPtr that still owns its archive.
inline void discardZip(zip_t* za) {
    zip_discard(za);
}
using ZipPtr = std::unique_ptr<zip_t, FreeWith<zip_t, discardZip>>;

struct Entry {
    std::string name;
    std::string content;
    // Entries listed with just a name and content are deflated; same-entry-stored asks for no
    // compression.
    zip_int32_t method = ZIP_CM_DEFLATE;
};

// An archive as libzip writes it, in memory.
Bytes makeZip(const std::vector<Entry>& entries) {
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* buf = zip_source_buffer_create(nullptr, 0, 0, &zerr);
    // Closing the archive gives up its hold on the source. The extra reference keeps the buffer
    // alive, so the finished bytes can be read back below.
    zip_source_keep(buf);
    ZipPtr za(zip_open_from_source(buf, ZIP_TRUNCATE, &zerr));
    for (const Entry& e : entries) {
        // The 0 tells libzip not to take ownership of the data. The bytes are read in zip_close,
        // so entries must stay unchanged until then.
        zip_source_t* s = zip_source_buffer(za.get(), e.content.data(), e.content.size(), 0);
        // The name is marked as UTF-8, which "výkaz.xml" needs. The index returned is used to set
        // the compression.
        const zip_int64_t i = zip_file_add(za.get(), e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(za.get(), static_cast<zip_uint64_t>(i), e.method, 0);
    }
    if (zip_close(za.get()) != 0) {
        std::fprintf(stderr, "libzip: %s\n", zip_strerror(za.get()));
        std::exit(1);
    }
    // A successful zip_close has already freed the archive, so the pointer must let go of it or
    // discardZip would free it again.
    za.release();
    Bytes out;
    zip_source_open(buf);
    unsigned char chunk[4096];
    zip_int64_t n;
    while ((n = zip_source_read(buf, chunk, sizeof chunk)) > 0)
        out.insert(out.end(), chunk, chunk + n);
    zip_source_close(buf);
    // Gives back the reference kept above, and the buffer goes with it.
    zip_source_free(buf);
    return out;
}

// The first byte picks the entry name (low two bits: 0 is "priznani.xml") and
// the submission (bit 2: empty, bit 3: large); the rest is the archive.
void archives() {
    const std::string t = "control_archive";
    // Puts the choosing byte in front of the archive. A pick of 8 gives a large submission and 4
    // an empty one, both under "priznani.xml", since their low two bits are 0.
    auto seed = [&](const std::string& name, unsigned char pick, const Bytes& zip) {
        Bytes b{pick};
        b.insert(b.end(), zip.begin(), zip.end());
        write(t, name, b);
    };
    const std::string xml = "<?xml version=\"1.0\"?><Pisemnost/>";
    // Just the choosing byte and no archive, which the fuzz target treats as no archive existing
    // yet.
    seed("new-archive", 0, {});
    seed("other-entry", 0, makeZip({{"priloha.pdf", "%PDF-1.4 příloha"}}));
    seed("same-entry", 0, makeZip({{"priznani.xml", xml}, {"priloha.txt", "text"}}));
    // Pick 1 chooses "výkaz.xml", so the stored entry is the submission's own.
    seed("same-entry-stored", 1, makeZip({{"výkaz.xml", xml, ZIP_CM_STORE}}));
    // The archive holds KH.xml while pick 8 means "priznani.xml", so this entry counts as another
    // one.
    seed("large-submission", 8, makeZip({{"KH.xml", xml + xml}}));
    seed("empty-submission", 4, makeZip({{"a", ""}, {"b/", ""}}));
    // Earlier versions could leave one name twice.
    Bytes twice = makeZip({{"priznani.xml", xml}, {"priznanj.xml", xml}});
    // libzip refuses to add a name twice, so the second entry is made as "priznanj.xml" and its
    // letter at index 7 changed to "i" afterwards. The loop runs to the end because a zip keeps
    // each name twice, before the data and in the central directory. The equal length leaves all
    // offsets valid, and the checksums cover the content alone.
    for (size_t i = 0; i + 12 <= twice.size(); ++i)
        if (std::string(twice.begin() + i, twice.begin() + i + 12) == "priznanj.xml")
            twice[i + 7] = 'i';
    seed("duplicate-entries", 0, twice);
    seed("empty-zip", 0, makeZip({}));
    // Starts with the zip signature and breaks off, so looking at the first bytes is not enough to
    // refuse it.
    seed("not-a-zip", 0, Bytes{'P', 'K', 3, 4, 'x'});
}

// The first byte of each sets how the file arrives (fuzz target's comment).
void submissions() {
    const std::string t = "submission_check";
    // Every seed here gets the same first byte, 7; other values are left for the fuzzer to try.
    auto seed = [&](const std::string& name, const std::string& bytes) {
        write(t, name, std::string(1, '\x07') + bytes);
    };
    seed("utf8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Pisemnost><DPHDP3 "
         "verze=\"01.02\"><VetaD jmeno=\"Účetní\"/></DPHDP3></Pisemnost>\n");
    seed("utf8-bom", "\xEF\xBB\xBF<Pisemnost/>");
    seed("windows-1250",
         "<?xml version=\"1.0\" encoding=\"windows-1250\"?><Pisemnost j=\"\xDA\xE8\xED\"/>");
    // B9 is "š" in ISO-8859-2 but "ą" in windows-1250, so mixing up the two encodings changes the
    // text.
    seed("iso-8859-2", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a b=\"\xB9\xE8\"/>");
    seed("unknown-encoding", "<?xml version=\"1.0\" encoding=\"x-nic\"?><a/>");
    // The length is given because the UTF-16 text holds zero bytes, at which a plain literal would
    // end.
    seed("utf16", std::string("\xFF\xFE<\0a\0/\0>\0", 10));
    // Here c expands to five times the 10 characters of b, 50 in all.
    seed("doctype-entities",
         "<!DOCTYPE a [<!ENTITY b \"bbbbbbbbbb\"><!ENTITY c \"&b;&b;&b;&b;&b;\">]><a>&c;</a>");
    seed("external-entity", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>");
    seed("error-list", "<Chyby><Chyba Typ=\"K\" Zkr=\"Z\"><Text>t</Text></Chyba></Chyby>");
    seed("hand-over", "<Odpoved><Potvrzeni ID_predani=\"1\" Heslo=\"h\"/></Odpoved>");
    const Bytes receipt = signedConfirmation("<Pisemnost/>");
    seed("receipt", std::string(receipt.begin(), receipt.end()));
    seed("cut-off", "<Pisemnost><DPHDP3>");
    seed("empty", "");
}

// The state of a filing in each shape it is quoted in, and what else may come.
void stateAnswers() {
    const std::string t = "state_answer";
    write(t, "attributes.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><stav por_podani=\"4\" typ_podani=\"DPHDP3\" "
          "c_ufo_prij=\"451\" email_ext=\"jan@example.cz\" d_podani=\"15.12.2026\" "
          "cas_podani=\"10:11:12\" stav_podpre=\"1\" stav_podpre_text=\"Předzpracováno\" "
          "p_zareppod=\"A\" p_platnostpod=\"A\" p_chybapod=\"N\" stav_podapl=\"3\" "
          "stav_podapl_text=\"Zpracováno\" d_pripodapl=\"16.12.2026\" pozn_pripodapl=\"\" "
          "p_testpod=\"N\"/>");
    // The same kind of data as child elements, with a CDATA section, white space between them and
    // an element that has a child of its own.
    write(t, "children.xml",
          "<stav>\n <stav_podapl>1</stav_podapl>\n <stav_podapl_text><![CDATA[Čeká]]>"
          "</stav_podapl_text>\n <d_podani>15.12.2026</d_podani>\n <jine><a/></jine>\n</stav>");
    // The byte 96 is a dash in windows-1250 but a control character in ISO-8859-2, so this shows
    // whether the declared encoding is followed.
    write(t, "windows-1250.xml",
          "<?xml version=\"1.0\" encoding=\"windows-1250\"?><a stav_podapl=\"2\" "
          "stav_podapl_text=\"Odm\xedtnuto \x96 chyb\xed p\xf8\xedloha\"/>");
    // The first reference is the escape character, which with "[2J" clears a terminal; XML 1.0
    // forbids it even as a reference. The second, U+0085, is a control character that XML 1.0
    // allows.
    write(t, "controls.xml", "<a stav_podapl=\"3\" stav_podapl_text=\"x&#x1b;[2J&#x85;y\"/>");
    write(t, "findings.xml",
          "<Chyby><Chyba Typ=\"K\" Zkr=\"HESLO\"><Text>Neplatné heslo</Text></Chyba></Chyby>");
    write(t, "unknown.xml", "<a xmlns=\"urn:x\" stav_podapl=\"9\" nove=\"1\"><dalsi>2</dalsi></a>");
    write(t, "page.html", "<html><body><h1>Údržba</h1></body></html>");
    write(t, "empty", "");
}

void emails() {
    const std::string t = "email_encoding";
    write(t, "ascii", "jan.novak@example.cz");
    write(t, "czech", "Jiří Šťastný+daně@příklad.cz ");
    // Characters with a meaning in a query stand beside the four marks that stay unescaped: "-",
    // ".", "_" and "~".
    write(t, "reserved", "a b&c=d?e/f#g%h:i;j,k!l*m'n(o)p~q_r-s.t");
    // The euro sign takes three bytes in UTF-8 but the single byte 80 in Windows-1250, so a
    // conversion is needed before escaping.
    write(t, "cp1250-upper-half", "€‚„…†‡‰Š‹ŚŤŽŹ‘’“”•–—™š›śťžź ˇ˘Ł¤Ą¦§¨©Ş«¬­®Ż°±˛ł´µ¶·¸ąş»Ľ˝ľż");
    write(t, "not-in-cp1250", "ñ@日本.jp");
    // Length 7 keeps the part behind the zero byte; without it the seed would be just "a".
    write(t, "control", std::string("a\0b\x7F\x01@x", 7));
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    root = argv[1];
    // Runs first, so that root exists before portalAnswers() puts its certificate file there.
    answers();
    portalAnswers();
    stateAnswers();
    pkcs12Files();
    archives();
    emails();
    submissions();
    // Reached only when every seed was written: a failed write exits with 1, and a wrong number of
    // arguments returns 2.
    return 0;
}
