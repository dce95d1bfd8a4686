// An existing archive that "Podepsat" adds the submission to, any bytes. The
// first byte picks the entry name and the submission; the rest is the archive
// (none at all when there is no rest, as when no archive exists yet).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <zip.h>

#include "common/FreeWith.h"
#include "sign/ControlArchive.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {
inline void discardZip(zip_t* za) {
    zip_discard(za);
}
using ZipPtr = std::unique_ptr<zip_t, FreeWith<zip_t, discardZip>>;
inline void closeZipFile(zip_file_t* f) {
    zip_fclose(f);
}
using ZipFilePtr = std::unique_ptr<zip_file_t, FreeWith<zip_file_t, closeZipFile>>;

const char* const kNames[] = {"priznani.xml", "výkaz.xml", "a", "KH.xml"};

std::vector<unsigned char> submission(uint8_t pick) {
    static const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Pisemnost><Veta c=\"1\"/></Pisemnost>\n";
    if (pick & 4) return {};
    std::vector<unsigned char> out(xml.begin(), xml.end());
    // A larger one too, so deflate works with more than one block.
    if (pick & 8)
        for (int i = 0; i < 2000; ++i) out.insert(out.end(), xml.begin(), xml.end());
    return out;
}

// The new archive read back: it must hold the entry alone, with the bytes given.
void checkWritten(const std::vector<unsigned char>& archive, const std::string& name,
                  const std::vector<unsigned char>& data) {
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &zerr);
    FUZZ_CHECK(src != nullptr, "buffer source");
    ZipPtr za(zip_open_from_source(src, ZIP_RDONLY, &zerr));
    if (!za) zip_source_free(src);
    zip_error_fini(&zerr);
    FUZZ_CHECK(za != nullptr, "the written archive does not open");

    zip_int64_t found = -1;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* n = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0);
        FUZZ_CHECK(n && name == n, "the archive holds another entry");
        FUZZ_CHECK(found < 0, "the entry is in the archive twice");
        found = i;
    }
    FUZZ_CHECK(found >= 0, "the entry is missing");
    ZipFilePtr f(zip_fopen_index(za.get(), static_cast<zip_uint64_t>(found), 0));
    FUZZ_CHECK(f != nullptr, "the entry does not open");
    std::vector<unsigned char> back(data.size() + 1);
    zip_int64_t got = 0, n = 0;
    while ((n = zip_fread(f.get(), back.data() + got, back.size() - got)) > 0) got += n;
    FUZZ_CHECK(n == 0, "the entry does not read");
    back.resize(static_cast<size_t>(got));
    FUZZ_CHECK(back == data, "the entry holds other bytes than the submission");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string name = kNames[data[0] & 3];
    const std::vector<unsigned char> xml = submission(data[0]);
    const std::vector<unsigned char> old(data + 1, data + size);

    std::vector<unsigned char> written;
    const ArchiveSink sink = [&](const unsigned char* bytes, size_t n) {
        written.insert(written.end(), bytes, bytes + n);
        return true;
    };
    const ArchiveResult r = addToArchive(size > 1 ? &old : nullptr, xml, name, sink);
    // The new archive is made afresh from a small submission: writing it in
    // memory cannot fail, whatever the old archive was.
    FUZZ_CHECK(r.kind == ArchiveResult::Added || r.kind == ArchiveResult::NotAnArchive ||
                   r.kind == ArchiveResult::OtherEntries,
               "an unexpected result");
    FUZZ_CHECK(size > 1 || r.kind == ArchiveResult::Added, "a new archive was not made");
    FUZZ_CHECK(r.kind == ArchiveResult::Added || written.empty(), "a refused archive was written");
    if (r.kind == ArchiveResult::OtherEntries) {
        FUZZ_CHECK(!r.otherEntries.empty(), "other entries without their names");
        for (const std::string& other : r.otherEntries)
            FUZZ_CHECK(other != name, "the submission's own entry taken for another");
    } else {
        FUZZ_CHECK(r.otherEntries.empty(), "names of other entries without that result");
    }
    if (r.kind == ArchiveResult::Added) checkWritten(written, name, xml);
    return 0;
}
