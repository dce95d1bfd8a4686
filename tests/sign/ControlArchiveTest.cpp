/*
 * Runs addFileToZip on real files in a temporary folder and judges it by the result kind, the
 * bytes left on disk and the folder's listing. A success is read back with readZip; a refusal or
 * failure has to leave whatever stood at zip() as it was. Two helpers patch finished archives byte
 * by byte to get layouts that libzip would not write itself. The cases of a table share one
 * folder, so a case first removes or overwrites what the one before it left there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "common/FileModeLimit.h"
#include "sign/ControlArchive.h"
#include "tests/sign/SignCheck.h"
#include "tests/support/TempDir.h"

using signcheck::listFolder;
using signcheck::readZip;

namespace {

std::vector<unsigned char> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

// Deflate with the normal-level bits (neither maximum nor fast) in the flags.
void expectDeflatedAtLevel6(const signcheck::ZipEntry& e) {
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE);
    // The mask picks bits 1 and 2 only, so other flags, such as the one for UTF-8 names, may
    // differ without failing the check.
    EXPECT_EQ(e.flags & 0x6, 0) << "compression level bits";
}

TEST(ArchiveEntryName, IsTheFileNameWithoutItsFolder) {
    EXPECT_EQ(archiveEntryName("/home/jan/podani.xml"), "podani.xml");
    EXPECT_EQ(archiveEntryName("/home/a.b/podani"), "podani");
    EXPECT_EQ(archiveEntryName("podani.oprava.xml"), "podani.oprava.xml");
    EXPECT_EQ(archiveEntryName("/tmp/přiznání DPH.xml"), "přiznání DPH.xml");
}

class ControlArchiveTest : public ::testing::Test {
protected:
    std::string xml() const { return dir.file("podani.xml"); }
    std::string zip() const { return dir.file("podani.zip"); }
    // gtest builds a new fixture object for each test, so no test sees the files of another.
    TempDir dir;
};

TEST_F(ControlArchiveTest, CreatesAnArchiveWithTheFileUnchanged) {
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"XML with CR LF", "<?xml version=\"1.0\"?>\r\n<Pisemnost>\r\n</Pisemnost>\r\n"},
        {"three bytes", "<a>"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the second case would replace an entry instead of creating an archive.
        // Removing a file that does not exist is no error, which the first case relies on.
        std::filesystem::remove(zip());
        writeBytes(xml(), bytesOf(c.content));
        ASSERT_EQ(addFileToZip(xml(), zip(), "podani.xml").kind, ArchiveResult::Added);
        const auto z = readZip(zip());
        ASSERT_TRUE(z.opened);
        EXPECT_EQ(z.names, std::vector<std::string>{"podani.xml"});
        EXPECT_EQ(z.entries.at("podani.xml").data, bytesOf(c.content));
        // An empty entry has nothing to compress, so its method is left open.
        if (!c.content.empty()) expectDeflatedAtLevel6(z.entries.at("podani.xml"));
        EXPECT_EQ(readBytes(xml()), bytesOf(c.content));
        // Comparing the whole listing also catches a temporary file left beside the archive.
        EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"podani.xml", "podani.zip"}));
    }
}

// The archive's first entry with a local header that claims a longer name than
// the central directory does, so long that by the local header the entry ends
// where the file ends. libzip opens it by its directory alone, but kept such an
// entry in place up to where its local header says it ends: the written
// archive then held the old directory and end record too, and did not open
// (tests/fuzz/corpus/control_archive/local-header-disagrees-written-archive-unreadable).
void giveLocalNameOverTheEnd(const std::string& path) {
    std::vector<unsigned char> z = readBytes(path);
    const std::string directory("PK\x01\x02", 4);
    // Takes the first match of the directory signature, so the entry's data must not contain those
    // four bytes.
    const size_t dirAt = std::string(z.begin(), z.end()).find(directory);
    // The name length is a little-endian 16-bit number at offset 26 of the local header, which
    // starts the file.
    const size_t nameLength = z.at(26) | z.at(27) << 8;
    // With a single entry, its data ends where the directory begins, so adding the distance from
    // there to the end of the file moves the claimed end exactly onto it. For example, 8 stored
    // bytes under a 10-byte name put the directory at 30 + 10 + 8 = 48; in a file of 126 bytes the
    // length becomes 10 + 78 = 88, and 30 + 88 + 8 = 126. The sum must fit in 16 bits, as only two
    // bytes are written back.
    const size_t longer = nameLength + (z.size() - dirAt);
    z[26] = static_cast<unsigned char>(longer & 0xff);
    z[27] = static_cast<unsigned char>(longer >> 8);
    writeBytes(path, z);
}

// An archive that lists "podani.xml" twice, as earlier versions could leave
// it; libzip itself refuses to add a name twice.
void makeZipWithTheEntryTwice(const std::string& path) {
    // Both names have ten bytes and differ only in the sixth, so renaming one in place shifts no
    // offset or length. The checksums cover the data and not the names, so they stay valid too.
    signcheck::makeZip(path, {{"podani.xml", "<prvni/>"}, {"podanj.xml", "<druhe/>"}});
    std::vector<unsigned char> z = readBytes(path);
    const std::string twin = "podanj.xml";
    // The name stands in both the local header and the central directory, so the loop goes on
    // after a match and patches both. Adding the length to i, rather than subtracting it from the
    // size, keeps the bound right for short files.
    for (size_t i = 0; i + twin.size() <= z.size(); ++i)
        if (std::equal(twin.begin(), twin.end(), z.begin() + static_cast<long>(i))) z[i + 5] = 'i';
    writeBytes(path, z);
}

TEST_F(ControlArchiveTest, AddingAgainReplacesEveryEntryOfThatName) {
    const struct {
        const char* what;
        void (*make)(const std::string& path);
    } cases[] = {
        {"the entry twice", makeZipWithTheEntryTwice},
        {"a local header over the end",
         [](const std::string& path) {
             signcheck::makeZip(path, {{"podani.xml", "<stare/>"}});
             giveLocalNameOverTheEnd(path);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(zip());
        c.make(zip());
        writeText(xml(), "<nove>\r\n</nove>\r\n");
        ASSERT_EQ(addFileToZip(xml(), zip(), "podani.xml").kind, ArchiveResult::Added);
        // The first call met the prepared archive; the second meets the one addFileToZip wrote
        // itself, which therefore has to be valid input again.
        writeText(xml(), "<nejnovejsi>\r\n</nejnovejsi>\r\n");
        ASSERT_EQ(addFileToZip(xml(), zip(), "podani.xml").kind, ArchiveResult::Added);

        const auto z = readZip(zip());
        ASSERT_TRUE(z.opened);
        EXPECT_EQ(z.names, std::vector<std::string>{"podani.xml"});
        EXPECT_EQ(z.entries.at("podani.xml").data, bytesOf("<nejnovejsi>\r\n</nejnovejsi>\r\n"));
        expectDeflatedAtLevel6(z.entries.at("podani.xml"));
        EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"podani.xml", "podani.zip"}));
    }
}

// The portal would get whatever else the signed archive holds.
TEST_F(ControlArchiveTest, AnArchiveWithOtherEntriesIsLeftAloneAndTheirNamesTold) {
    writeText(xml(), "<nove/>");
    // An entry larger than the directory behind it: libzip once freed the
    // program's copy of the old archive when it kept such an entry in place
    // (tests/fuzz/corpus/control_archive/double-free-kept-entries).
    std::string large = "příloha";
    // The numbers jump about (0, 919, 838, 757 and so on) and none repeats, so deflate cannot
    // shrink the text to almost nothing and the entry stays large.
    for (int i = 0; i < 100; ++i) large += " " + std::to_string(i * 7919 % 1000);
    using Entries = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* what;
        Entries entries;
        std::vector<std::string> others;
        bool localNameOverTheEnd = false;
    } cases[] = {
        {"an attachment beside the submission",
         {{"priloha.pdf", "%PDF"}, {"podani.xml", "<stare/>"}},
         {"priloha.pdf"}},
        {"other files only", {{"b.xml", "b"}, {"a.xml", "a"}}, {"b.xml", "a.xml"}},
        {"a folder entry", {{"podani.xml", "<stare/>"}, {"slozka/", ""}}, {"slozka/"}},
        {"the name in other case", {{"PODANI.XML", "<stare/>"}}, {"PODANI.XML"}},
        {"a non-ASCII name", {{"přílohy/výkaz.xml", "<v/>"}}, {"přílohy/výkaz.xml"}},
        {"a large entry", {{"priloha.txt", large}}, {"priloha.txt"}},
        {"a local header over the end", {{"priloha.txt", "příloha"}}, {"priloha.txt"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(zip());
        signcheck::makeZip(zip(), c.entries);
        if (c.localNameOverTheEnd) giveLocalNameOverTheEnd(zip());
        const auto before = readBytes(zip());
        const ArchiveResult r = addFileToZip(xml(), zip(), "podani.xml");
        EXPECT_EQ(r.kind, ArchiveResult::OtherEntries);
        // The names are expected in archive order, not sorted: b.xml comes before a.xml. The
        // submission's own entry is not among them, while PODANI.XML is, since the match respects
        // case.
        EXPECT_EQ(r.otherEntries, c.others);
        EXPECT_EQ(readBytes(zip()), before);
        EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"podani.xml", "podani.zip"}));
    }
}

TEST_F(ControlArchiveTest, AddsALargeSubmissionInPlaceOfALargeOldOne) {
    std::string old, large;
    for (int i = 0; i < 3000; ++i) old += "<Stara c=\"" + std::to_string(i * 7919) + "\"/>\r\n";
    // This makes 70890 bytes and the loop above 67592, so neither text fits in a single 64 KiB
    // block.
    for (int i = 0; i < 4000; ++i) large += "<Veta c=\"" + std::to_string(i) + "\"/>\r\n";
    signcheck::makeZip(zip(), {{"podani.xml", old}});
    writeText(xml(), large);
    ASSERT_EQ(addFileToZip(xml(), zip(), "podani.xml").kind, ArchiveResult::Added);

    const auto z = readZip(zip());
    ASSERT_TRUE(z.opened);
    EXPECT_EQ(z.names, std::vector<std::string>{"podani.xml"});
    EXPECT_EQ(z.entries.at("podani.xml").data, bytesOf(large));
}

TEST_F(ControlArchiveTest, AFileOfThatNameThatIsNoArchiveIsLeftAlone) {
    writeText(xml(), "<a/>");
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"text", "toto neni archiv, ale text o delce vice nez 22 bajtu"},
        {"empty file", ""},
        {"short text", "PK"},
        {"damaged archive", std::string("PK\x05\x06", 4) + std::string(30, '\xff')},
    };
    // An existing empty file counts as foreign, not as a missing archive to be created. The
    // damaged case has the signature of an end record and 34 bytes in all, more than the 22 such a
    // record needs, so its length alone does not give it away.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(zip(), bytesOf(c.content));
        EXPECT_EQ(addFileToZip(xml(), zip(), "podani.xml").kind, ArchiveResult::NotAnArchive);
        EXPECT_EQ(readBytes(zip()), bytesOf(c.content));
        EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"podani.xml", "podani.zip"}));
    }
}

// Nothing is read from them nor waited for, and nothing is put in their place.
TEST_F(ControlArchiveTest, AFolderFifoOrDeviceOfThatNameIsLeftAlone) {
    writeText(xml(), "<a/>");
    const struct {
        const char* what;
        void (*make)(const std::string& path);
    } cases[] = {
        {"folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
        {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"device, by a link",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(zip());
        c.make(zip());
        // symlink_status does not follow links, so for the device case this is the type of the
        // link itself, and a link replaced by a regular file would show.
        const auto type = std::filesystem::symlink_status(zip()).type();
        // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never
        // ends, so a plain read of either would hang the test rather than fail it.
        EXPECT_EQ(addFileToZip(xml(), zip(), "podani.xml").kind, ArchiveResult::ArchiveNotAFile);
        EXPECT_EQ(std::filesystem::symlink_status(zip()).type(), type);
        EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"podani.xml", "podani.zip"}));
        if (type == std::filesystem::file_type::directory) {
            EXPECT_TRUE(std::filesystem::is_empty(zip()));
        }
    }
}

TEST_F(ControlArchiveTest, AnUnreadableSourceTouchesNoArchive) {
    std::filesystem::create_directory(dir.file("slozka.xml"));
    for (const std::string& source : {dir.file("chybi.xml"), dir.file("slozka.xml")}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(addFileToZip(source, zip(), "podani.xml").kind, ArchiveResult::SourceUnreadable);
        EXPECT_FALSE(fileExists(zip()));
    }
    // The same refusal once more, now with an archive in place that could be lost.
    signcheck::makeZip(zip(), {{"podani.xml", "<stare/>"}});
    const auto before = readBytes(zip());
    EXPECT_EQ(addFileToZip(dir.file("chybi.xml"), zip(), "podani.xml").kind,
              ArchiveResult::SourceUnreadable);
    EXPECT_EQ(readBytes(zip()), before);
}

TEST_F(ControlArchiveTest, AFailedWriteKeepsTheOldArchiveAndLeavesNothingBehind) {
    writeText(xml(), "<a/>");
    // A regular file as the parent folder makes the write fail for root as well, which a folder
    // without write permission would not.
    writeText(dir.file("soubor"), "a file, not a folder");
    EXPECT_EQ(addFileToZip(xml(), dir.file("chybi/podani.zip"), "podani.xml").kind,
              ArchiveResult::WriteFailed);
    EXPECT_EQ(addFileToZip(xml(), dir.file("soubor/podani.zip"), "podani.xml").kind,
              ArchiveResult::WriteFailed);

    // Incompressible data that does not fit on the "disk".
    std::vector<unsigned char> noise(256 * 1024);
    // The fixed seed gives the same noise on every run. Its 256 KiB cannot be deflated to below
    // the 64 KiB limit, so the write has to break off partway.
    std::mt19937 rng(4);
    for (auto& b : noise) b = static_cast<unsigned char>(rng());
    writeBytes(xml(), noise);
    signcheck::makeZip(zip(), {{"podani.xml", "<stare/>"}});
    const auto before = readBytes(zip());
    const auto folder = listFolder(dir.path());
    ArchiveResult::Kind result;
    {
        // The inner block ends the limit's scope before the checks; result is declared outside it
        // for that reason.
        signcheck::FileSizeLimit limit(64 * 1024);
        result = addFileToZip(xml(), zip(), "podani.xml").kind;
    }
    EXPECT_EQ(result, ArchiveResult::WriteFailed);
    EXPECT_EQ(readBytes(zip()), before);
    EXPECT_EQ(listFolder(dir.path()), folder);

    // A new archive that cannot be written whole is not left behind half-made.
    std::filesystem::remove(zip());
    {
        signcheck::FileSizeLimit limit(64 * 1024);
        result = addFileToZip(xml(), zip(), "podani.xml").kind;
    }
    EXPECT_EQ(result, ArchiveResult::WriteFailed);
    EXPECT_FALSE(fileExists(zip()));
}

TEST_F(ControlArchiveTest, ANewArchiveIsNoMoreOpenThanTheSubmissionAnOldOneKeepsItsMode) {
    // The mask is fixed so that the outcome does not depend on the caller's environment. It alone
    // would let a new file have 0644, so the 0600 expected below has to come from the submission's
    // limit.
    const mode_t oldMask = umask(022);
    writeText(xml(), "<a/>");
    ASSERT_EQ(chmod(xml().c_str(), 0600), 0);
    {
        const mode_t limit = fileModeLimitOf(xml());
        ASSERT_EQ(addFileToZip(xml(), zip(), "podani.xml", limit).kind, ArchiveResult::Added);
        EXPECT_EQ(std::filesystem::status(zip()).permissions(), std::filesystem::perms(0600));
        // Opens the archive wider than the limit allows; the second call must keep 0644, as the
        // limit binds new archives only.
        ASSERT_EQ(chmod(zip().c_str(), 0644), 0);
        ASSERT_EQ(addFileToZip(xml(), zip(), "podani.xml", limit).kind, ArchiveResult::Added);
        EXPECT_EQ(std::filesystem::status(zip()).permissions(), std::filesystem::perms(0644));
    }
    EXPECT_EQ(readZip(zip()).names, std::vector<std::string>{"podani.xml"});
    umask(oldMask);
}

TEST_F(ControlArchiveTest, InputsOverTheCapAreRefusedUnread) {
    writeText(xml(), "");
    // Extending with truncate gives the file its size without writing data, so the test stays
    // quick. One byte over the cap is the smallest size that must be refused.
    ASSERT_EQ(truncate(xml().c_str(), static_cast<off_t>(kMaxArchiveInput) + 1), 0);
    EXPECT_EQ(addFileToZip(xml(), zip(), "podani.xml").kind, ArchiveResult::SourceTooLarge);
    EXPECT_FALSE(fileExists(zip()));

    // The submission is small again, so the refusal below can only be due to the archive.
    writeText(xml(), "<a/>");
    writeText(zip(), "");
    ASSERT_EQ(truncate(zip().c_str(), static_cast<off_t>(kMaxArchiveInput) + 1), 0);
    EXPECT_EQ(addFileToZip(xml(), zip(), "podani.xml").kind, ArchiveResult::ArchiveTooLarge);
    // Comparing the size avoids loading a file as large as the cap into memory.
    EXPECT_EQ(std::filesystem::file_size(zip()), kMaxArchiveInput + 1);
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"podani.xml", "podani.zip"}));
}

}  // namespace
