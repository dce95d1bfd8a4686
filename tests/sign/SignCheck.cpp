/*
 * Inspects what signing produced through separate routes: OpenSSL's parser and verifier, the
 * openssl command, libzip, and the raw bytes of the archive's central directory. The remaining
 * helpers prepare tests: they make a reference signature or a small archive, list a folder, or
 * lower the file size limit of the process. readSignature and readZip report trouble through their
 * result, where fields not reached keep their defaults, so a count of -1 means "not looked at" and
 * 0 means "none there".
 */
#include "tests/sign/SignCheck.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <zip.h>

#include "tests/support/TempDir.h"

namespace signcheck {

namespace {
std::string shortName(const ASN1_OBJECT* obj) {
    const int nid = OBJ_obj2nid(obj);
    return nid == NID_undef ? std::string("?") : std::string(OBJ_nid2sn(nid));
}

unsigned le16(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
// Low byte first, as ZIP stores numbers: 50 4b 05 06 gives 0x4b50 | 0x0605 << 16 = 0x06054b50. The
// caller must make sure that four bytes exist at the offset.
unsigned long le32(const std::vector<unsigned char>& b, size_t at) {
    return static_cast<unsigned long>(le16(b, at)) |
           (static_cast<unsigned long>(le16(b, at + 2)) << 16);
}
}  // namespace

SignatureFile readSignature(const std::string& path, X509* signer) {
    SignatureFile r;
    const std::vector<unsigned char> bytes = readBytes(path);
    // d2i_PKCS7 moves p past what it parsed, so p reaching the end of the buffer shows that no
    // bytes follow the structure.
    const unsigned char* p = bytes.data();
    ossl::Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(bytes.size())));
    if (!p7) return r;
    // Re-encoding gives DER; equal bytes mean the file was DER and held nothing more.
    unsigned char* der = nullptr;
    const int derLen = i2d_PKCS7(p7.get(), &der);
    ossl::OsslBytesPtr owned(der);
    // The lengths are compared before memcmp, which therefore never reads past the re-encoded
    // buffer; a failed encoding has no positive length and stops there too.
    r.parsedAsDer = p == bytes.data() + bytes.size() && derLen == static_cast<int>(bytes.size()) &&
                    std::memcmp(der, bytes.data(), bytes.size()) == 0;
    r.signedData = PKCS7_type_is_signed(p7.get());
    if (!r.signedData) return r;

    const PKCS7_SIGNED* sd = p7->d.sign;
    for (int i = 0; i < sk_X509_ALGOR_num(sd->md_algs); ++i)
        r.digestAlgorithms.push_back(shortName(sk_X509_ALGOR_value(sd->md_algs, i)->algorithm));
    r.certificateCount = sd->cert ? sk_X509_num(sd->cert) : 0;
    r.certificateIsSigner =
        r.certificateCount == 1 && X509_cmp(sk_X509_value(sd->cert, 0), signer) == 0;
    r.crlCount = sd->crl ? sk_X509_CRL_num(sd->crl) : 0;

    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7.get());
    r.signerInfoCount = infos ? sk_PKCS7_SIGNER_INFO_num(infos) : 0;
    // Only the first signer is described; signerInfoCount tells whether there are more.
    if (r.signerInfoCount > 0) {
        PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(infos, 0);
        r.signerDigest = shortName(si->digest_alg->algorithm);
        const STACK_OF(X509_ATTRIBUTE)* attrs = PKCS7_get_signed_attributes(si);
        for (int i = 0; i < sk_X509_ATTRIBUTE_num(attrs); ++i)
            r.signedAttributes.push_back(
                shortName(X509_ATTRIBUTE_get0_object(sk_X509_ATTRIBUTE_value(attrs, i))));
        const ASN1_TYPE* when = PKCS7_get_signed_attribute(si, NID_pkcs9_signingTime);
        r.signingTimeIsUtc = when && when->type == V_ASN1_UTCTIME;
    }

    r.detached = PKCS7_get_detached(p7.get());
    // A detached signature leaves the content empty.
    if (!r.detached && PKCS7_type_is_data(sd->contents) && sd->contents->d.data) {
        const ASN1_OCTET_STRING* os = sd->contents->d.data;
        r.content.assign(os->data, os->data + os->length);
    }

    // Only the given certificate may serve as the signer's.
    ossl::X509StackPtr certs(sk_X509_new_null());
    // Pushing adds no reference of its own, so one is taken for the stack and the caller keeps the
    // other.
    sk_X509_push(certs.get(), ossl::upRef(signer).release());
    ossl::BioPtr out(BIO_new(BIO_s_mem()));
    // NOINTERN keeps certificates embedded in the file from being used to find the signer, and
    // NOVERIFY skips the chain check, so a test certificate needs no trusted issuer. No outside
    // content is passed, so a detached signature does not verify here.
    const bool ok = PKCS7_verify(p7.get(), certs.get(), nullptr, nullptr, out.get(),
                                 PKCS7_NOVERIFY | PKCS7_BINARY | PKCS7_NOINTERN) == 1;
    char* data = nullptr;
    const long len = BIO_get_mem_data(out.get(), &data);
    // The bytes that OpenSSL digested must also be the ones extracted above.
    r.verifies = ok && std::vector<unsigned char>(data, data + len) == r.content;
    ERR_clear_error();
    return r;
}

bool verifyWithOpensslCommand(const std::string& path, std::vector<unsigned char>& content) {
    // The output lies beside the input and is removed whether or not the command succeeds, so
    // later folder listings do not show it. On failure the caller's content stays as it was.
    const std::string out = path + ".verified";
    const std::string cmd = "openssl cms -verify -inform DER -noverify -binary -in '" + path +
                            "' -out '" + out + "' 2>/dev/null";
    const bool ok = std::system(cmd.c_str()) == 0;
    if (ok) content = readBytes(out);
    std::filesystem::remove(out);
    return ok;
}

std::vector<unsigned char> librarySignature(X509* cert, EVP_PKEY* key, BIO* content,
                                            std::time_t signingTime, bool detached) {
    const int flags = PKCS7_BINARY | PKCS7_NOSMIMECAP | (detached ? PKCS7_DETACHED : 0);
    // PARTIAL leaves the structure open, so that the signer with SHA-256 and the signing time can
    // be added before PKCS7_final computes the signature.
    ossl::Pkcs7Ptr p7(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, flags | PKCS7_PARTIAL));
    PKCS7_SIGNER_INFO* si =
        p7 ? PKCS7_sign_add_signer(p7.get(), cert, key, EVP_sha256(), flags) : nullptr;
    ASN1_TIME* when = si ? ASN1_TIME_set(nullptr, signingTime) : nullptr;
    // On success the attribute owns the time; on failure it is still ours to free, and freeing
    // null is harmless. Without this attribute OpenSSL would put in the current time.
    if (!when || !PKCS7_add0_attrib_signing_time(si, when)) {
        ASN1_TIME_free(when);
        return {};
    }
    unsigned char* der = nullptr;
    int len = 0;
    if (PKCS7_final(p7.get(), content, flags) != 1 || (len = i2d_PKCS7(p7.get(), &der)) <= 0) {
        ERR_clear_error();
        return {};
    }
    ossl::OsslBytesPtr owned(der);
    return {der, der + len};
}

ZipContents readZip(const std::string& path) {
    ZipContents z;
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za) return z;
    z.opened = true;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, 0, &st) != 0) continue;
        // Entries are keyed by name, so of two with the same name the later one's data remains;
        // the names list filled below shows both.
        ZipEntry& e = z.entries[st.name];
        e.data.assign(st.size, 0);
        zip_file_t* f = zip_fopen_index(za, i, 0);
        if (f) {
            // An empty entry needs no read, and a short read clears the data so that a partial
            // entry is not taken for a whole one.
            const zip_int64_t n = st.size ? zip_fread(f, e.data.data(), st.size) : 0;
            if (n != static_cast<zip_int64_t>(st.size)) e.data.clear();
            zip_fclose(f);
        }
    }
    zip_discard(za);

    // The central directory as written: method, flags and every name, duplicates too.
    const std::vector<unsigned char> b = readBytes(path);
    if (b.size() < 22) return z;
    // The end record is 22 bytes long without its comment, so the search starts at the last place
    // it could be and walks back over a comment.
    size_t eocd = b.size() - 22;
    while (eocd > 0 && le32(b, eocd) != 0x06054b50UL) --eocd;
    const unsigned total = le16(b, eocd + 10);
    size_t at = le32(b, eocd + 16);
    for (unsigned i = 0; i < total && at + 46 <= b.size() && le32(b, at) == 0x02014b50UL; ++i) {
        const unsigned nameLen = le16(b, at + 28);
        const std::string name(b.begin() + at + 46, b.begin() + at + 46 + nameLen);
        z.names.push_back(name);
        z.entries[name].flags = static_cast<int>(le16(b, at + 8));
        z.entries[name].method = static_cast<int>(le16(b, at + 10));
        // The next header follows the 46 fixed bytes, the name, the extra field and the comment:
        // "podani.xml" with neither of the last two takes 46 + 10 = 56 bytes.
        at += 46 + nameLen + le16(b, at + 30) + le16(b, at + 32);
    }
    return z;
}

void makeZip(const std::string& path,
             const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    // EXCL makes the open fail when the file exists, so an existing archive is left as it is.
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!za) return;
    for (const auto& [name, data] : entries) {
        // The source borrows the string's bytes, and libzip reads them only in zip_close, so the
        // entries must live until then.
        zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
        const zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        // A successful add hands the source to the archive; only after a failed one must it be
        // freed here.
        if (idx < 0) {
            zip_source_free(src);
            continue;
        }
        zip_set_file_compression(za, idx, ZIP_CM_DEFLATE, 6);
    }
    // A failed zip_close leaves the handle open, so it still has to be discarded.
    if (zip_close(za) != 0) zip_discard(za);
}

std::vector<std::string> listFolder(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    // Past the limit the system sends SIGXFSZ, which by default ends the process; ignored, it lets
    // the write fail with EFBIG instead.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit() {
    // The limit goes back up before the old handler returns, so no write meets the low limit with
    // the signal active.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
}

}  // namespace signcheck
