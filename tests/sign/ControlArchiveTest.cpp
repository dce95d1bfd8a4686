#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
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
        std::filesystem::remove(zip());
        writeBytes(xml(), bytesOf(c.content));
        ASSERT_EQ(addFileToZip(xml(), zip(), "podani.xml"), ArchiveResult::Added);
        const auto z = readZip(zip());
        ASSERT_TRUE(z.opened);
        EXPECT_EQ(z.names, std::vector<std::string>{"podani.xml"});
        EXPECT_EQ(z.entries.at("podani.xml").data, bytesOf(c.content));
        if (!c.content.empty()) expectDeflatedAtLevel6(z.entries.at("podani.xml"));
        EXPECT_EQ(readBytes(xml()), bytesOf(c.content));
        EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"podani.xml", "podani.zip"}));
    }
}

TEST_F(ControlArchiveTest, AddingAgainReplacesTheEntryOfThatNameAndKeepsTheOthers) {
    signcheck::makeZip(zip(), {{"priloha.txt", "příloha\r\n"}, {"podani.xml", "<stare/>"}});
    writeText(xml(), "<nove>\r\n</nove>\r\n");
    ASSERT_EQ(addFileToZip(xml(), zip(), "podani.xml"), ArchiveResult::Added);
    writeText(xml(), "<nejnovejsi>\r\n</nejnovejsi>\r\n");
    ASSERT_EQ(addFileToZip(xml(), zip(), "podani.xml"), ArchiveResult::Added);

    const auto z = readZip(zip());
    ASSERT_TRUE(z.opened);
    EXPECT_EQ(z.names, (std::vector<std::string>{"priloha.txt", "podani.xml"}));
    EXPECT_EQ(z.entries.at("priloha.txt").data, bytesOf("příloha\r\n"));
    EXPECT_EQ(z.entries.at("podani.xml").data, bytesOf("<nejnovejsi>\r\n</nejnovejsi>\r\n"));
    expectDeflatedAtLevel6(z.entries.at("podani.xml"));
    expectDeflatedAtLevel6(z.entries.at("priloha.txt"));
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"podani.xml", "podani.zip"}));
}

// The old archive's leading entries stay where they are, so libzip writes the
// new one on top of them; its buffer then freed the program's own copy of the
// old archive, which the program freed again (found by the archive fuzz
// target; the sanitizer build shows it; its input is
// tests/fuzz/corpus/control_archive/double-free-kept-entries).
TEST_F(ControlArchiveTest, AddsALargeSubmissionBehindTheEntriesKept) {
    // Kept entries larger than what follows them (directory and end record).
    std::string attachment = "příloha";
    for (int i = 0; i < 100; ++i) attachment += " " + std::to_string(i * 7919 % 1000);
    signcheck::makeZip(zip(), {{"priloha.txt", attachment}});
    std::string large;
    for (int i = 0; i < 4000; ++i) large += "<Veta c=\"" + std::to_string(i) + "\"/>\r\n";
    writeText(xml(), large);
    ASSERT_EQ(addFileToZip(xml(), zip(), "podani.xml"), ArchiveResult::Added);

    const auto z = readZip(zip());
    ASSERT_TRUE(z.opened);
    EXPECT_EQ(z.names, (std::vector<std::string>{"priloha.txt", "podani.xml"}));
    EXPECT_EQ(z.entries.at("priloha.txt").data, bytesOf(attachment));
    EXPECT_EQ(z.entries.at("podani.xml").data, bytesOf(large));
}

// The archive's first entry with a local header that claims a longer name than
// the central directory does, so long that by the local header the entry ends
// where the file ends. libzip opens it by its directory alone, but keeps such
// an entry in place up to where its local header says it ends: the written
// archive then held the old directory and end record too, and did not open.
std::string withLocalNameOverTheEnd(const std::string& path) {
    std::vector<unsigned char> z = readBytes(path);
    const std::string directory("PK\x01\x02", 4);
    const size_t dirAt = std::string(z.begin(), z.end()).find(directory);
    const size_t nameLength = z.at(26) | z.at(27) << 8;
    const size_t longer = nameLength + (z.size() - dirAt);
    z[26] = static_cast<unsigned char>(longer & 0xff);
    z[27] = static_cast<unsigned char>(longer >> 8);
    return std::string(z.begin(), z.end());
}

TEST_F(ControlArchiveTest, AFileOfThatNameThatIsNoArchiveIsLeftAlone) {
    writeText(xml(), "<a/>");
    signcheck::makeZip(zip(), {{"priloha.txt", "příloha"}});
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"text", "toto neni archiv, ale text o delce vice nez 22 bajtu"},
        {"empty file", ""},
        {"short text", "PK"},
        {"damaged archive", std::string("PK\x05\x06", 4) + std::string(30, '\xff')},
        {"local header disagrees with the directory", withLocalNameOverTheEnd(zip())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(zip(), bytesOf(c.content));
        EXPECT_EQ(addFileToZip(xml(), zip(), "podani.xml"), ArchiveResult::NotAnArchive);
        EXPECT_EQ(readBytes(zip()), bytesOf(c.content));
        EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"podani.xml", "podani.zip"}));
    }
    std::filesystem::remove(zip());
    std::filesystem::create_directory(zip());
    EXPECT_EQ(addFileToZip(xml(), zip(), "podani.xml"), ArchiveResult::NotAnArchive);
    EXPECT_TRUE(std::filesystem::is_empty(zip()));
}

TEST_F(ControlArchiveTest, AnUnreadableSourceTouchesNoArchive) {
    std::filesystem::create_directory(dir.file("slozka.xml"));
    for (const std::string& source : {dir.file("chybi.xml"), dir.file("slozka.xml")}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(addFileToZip(source, zip(), "podani.xml"), ArchiveResult::SourceUnreadable);
        EXPECT_FALSE(fileExists(zip()));
    }
    signcheck::makeZip(zip(), {{"podani.xml", "<stare/>"}});
    const auto before = readBytes(zip());
    EXPECT_EQ(addFileToZip(dir.file("chybi.xml"), zip(), "podani.xml"),
              ArchiveResult::SourceUnreadable);
    EXPECT_EQ(readBytes(zip()), before);
}

TEST_F(ControlArchiveTest, AFailedWriteKeepsTheOldArchiveAndLeavesNothingBehind) {
    writeText(xml(), "<a/>");
    writeText(dir.file("soubor"), "a file, not a folder");
    EXPECT_EQ(addFileToZip(xml(), dir.file("chybi/podani.zip"), "podani.xml"),
              ArchiveResult::WriteFailed);
    EXPECT_EQ(addFileToZip(xml(), dir.file("soubor/podani.zip"), "podani.xml"),
              ArchiveResult::WriteFailed);

    // Incompressible data that does not fit on the "disk".
    std::vector<unsigned char> noise(256 * 1024);
    std::mt19937 rng(4);
    for (auto& b : noise) b = static_cast<unsigned char>(rng());
    writeBytes(xml(), noise);
    signcheck::makeZip(zip(), {{"priloha.txt", "jina"}, {"podani.xml", "<stare/>"}});
    const auto before = readBytes(zip());
    const auto folder = listFolder(dir.path());
    ArchiveResult result;
    {
        signcheck::FileSizeLimit limit(64 * 1024);
        result = addFileToZip(xml(), zip(), "podani.xml");
    }
    EXPECT_EQ(result, ArchiveResult::WriteFailed);
    EXPECT_EQ(readBytes(zip()), before);
    EXPECT_EQ(listFolder(dir.path()), folder);

    // A new archive that cannot be written whole is not left behind half-made.
    std::filesystem::remove(zip());
    {
        signcheck::FileSizeLimit limit(64 * 1024);
        result = addFileToZip(xml(), zip(), "podani.xml");
    }
    EXPECT_EQ(result, ArchiveResult::WriteFailed);
    EXPECT_FALSE(fileExists(zip()));
}

TEST_F(ControlArchiveTest, ANewArchiveIsNoMoreOpenThanTheSubmissionAnOldOneKeepsItsMode) {
    const mode_t oldMask = umask(022);
    writeText(xml(), "<a/>");
    ASSERT_EQ(chmod(xml().c_str(), 0600), 0);
    {
        const mode_t limit = fileModeLimitOf(xml());
        ASSERT_EQ(addFileToZip(xml(), zip(), "podani.xml", limit), ArchiveResult::Added);
        EXPECT_EQ(std::filesystem::status(zip()).permissions(), std::filesystem::perms(0600));
        ASSERT_EQ(chmod(zip().c_str(), 0644), 0);
        ASSERT_EQ(addFileToZip(xml(), zip(), "druhy.xml", limit), ArchiveResult::Added);
        EXPECT_EQ(std::filesystem::status(zip()).permissions(), std::filesystem::perms(0644));
    }
    EXPECT_EQ(readZip(zip()).names, (std::vector<std::string>{"podani.xml", "druhy.xml"}));
    umask(oldMask);
}

TEST_F(ControlArchiveTest, InputsOverTheCapAreRefusedUnread) {
    writeText(xml(), "");
    ASSERT_EQ(truncate(xml().c_str(), static_cast<off_t>(kMaxArchiveInput) + 1), 0);
    EXPECT_EQ(addFileToZip(xml(), zip(), "podani.xml"), ArchiveResult::SourceTooLarge);
    EXPECT_FALSE(fileExists(zip()));

    writeText(xml(), "<a/>");
    writeText(zip(), "");
    ASSERT_EQ(truncate(zip().c_str(), static_cast<off_t>(kMaxArchiveInput) + 1), 0);
    EXPECT_EQ(addFileToZip(xml(), zip(), "podani.xml"), ArchiveResult::ArchiveTooLarge);
    EXPECT_EQ(std::filesystem::file_size(zip()), kMaxArchiveInput + 1);
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"podani.xml", "podani.zip"}));
}

}  // namespace
