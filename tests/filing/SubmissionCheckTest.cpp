/*
 * Writes small sample files into a temporary folder and runs checkSubmission on each, comparing
 * the reported problem with the expected one. One test goes through a table of contents, from
 * correctly encoded XML to answers of the portal; the other looks at paths that are no ordinary
 * file. The windows1250 helper turns UTF-8 literals into single-byte text, so that the bytes
 * really match the encoding they declare.
 */
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "filing/SubmissionCheck.h"
#include "tests/submit/Receipts.h"
#include "tests/support/TempDir.h"

namespace {

// Each of the three letters takes two bytes in UTF-8 and one here, so the nine bytes of "Účetní"
// become six. Other letters outside ASCII would go through as their UTF-8 bytes.
std::string windows1250(const std::string& utf8) {
    // "Účetní" in windows-1250: only the letters the test uses.
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // The extra ++i steps over the letter's second byte; the loop's own ++i passes the first.
        if (utf8.compare(i, 2, "Ú") == 0)
            out += '\xDA', ++i;
        else if (utf8.compare(i, 2, "č") == 0)
            out += '\xE8', ++i;
        else if (utf8.compare(i, 2, "í") == 0)
            out += '\xED', ++i;
        else
            out += utf8[i];
    }
    return out;
}

TEST(SubmissionCheck, TakesXmlInTheEncodingItDeclaresAndNothingElse) {
    TempDir dir, roots;
    const auto facility = receipts::makeFacility(receipts::kFacility, roots.file("root.pem"));
    struct Case {
        const char* what;
        std::string content;
        // The UTF-16 row gives its length, 10, because the text holds zero bytes: a two-byte mark
        // and four characters of two bytes.
        SubmissionProblem problem;
    } const cases[] = {
        {"UTF-8 with a declaration",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Pisemnost><DPHDP3/></Pisemnost>\n",
         SubmissionProblem::None},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF<Pisemnost/>", SubmissionProblem::None},
        {"windows-1250 as declared",
         windows1250("<?xml version=\"1.0\" encoding=\"windows-1250\"?><Pisemnost "
                     "jmeno=\"Účetní\"/>"),
         SubmissionProblem::None},
        {"ISO-8859-2 as declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><Pisemnost jmeno=\"\xA9\"/>",
         SubmissionProblem::None},
        {"UTF-16 with its mark", std::string("\xFF\xFE<\0a\0/\0>\0", 10), SubmissionProblem::None},
        {"empty", "", SubmissionProblem::Empty},
        {"plain text (a password file)", "tajné heslo\n", SubmissionProblem::NotXml},
        {"XML cut off", "<Pisemnost><DPHDP3>", SubmissionProblem::NotXml},
        {"two roots", "<a/><b/>", SubmissionProblem::NotXml},
        {"UTF-8 declared, windows-1250 written",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a b=\"\xE8\"/>", SubmissionProblem::NotXml},
        {"a receipt of the portal", receipts::receipt(facility, "4711"),
         SubmissionProblem::Signature},
        {"the portal's error list",
         "<Chyby><Chyba Typ=\"K\" Zkr=\"X\"><Text>t</Text></Chyba></Chyby>",
         SubmissionProblem::PortalAnswer},
        {"a hand-over kept beside a submission",
         "<Odpoved><Potvrzeni ID_predani=\"1\" Heslo=\"h\"/></Odpoved>",
         SubmissionProblem::PortalAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row overwrites the same file, so the name stays equal and only the content can
        // change the result.
        writeText(dir.file("podani.xml"), c.content);
        EXPECT_EQ(checkSubmission(dir.file("podani.xml")).problem, c.problem);
    }
    // The closing tag on the third line does not match the open <b>, so lines are counted from 1.
    writeText(dir.file("podani.xml"), "<a>\n<b>\n</a>");
    EXPECT_EQ(checkSubmission(dir.file("podani.xml")).line, 3);
}

TEST(SubmissionCheck, NeitherAFifoNorAFolderNorAMissingFileIsRead) {
    TempDir dir;
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here: a check
    // that simply opened it would hang.
    ASSERT_EQ(mkfifo(dir.file("fifo.xml").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("slozka.xml").c_str(), 0700), 0);
    EXPECT_EQ(checkSubmission(dir.file("fifo.xml")).problem, SubmissionProblem::NotAFile);
    EXPECT_EQ(checkSubmission(dir.file("slozka.xml")).problem, SubmissionProblem::NotAFile);
    const SubmissionCheck missing = checkSubmission(dir.file("chybi.xml"));
    EXPECT_EQ(missing.problem, SubmissionProblem::Unreadable);
    // ENOENT shows that the system's reason is passed on beside the general Unreadable.
    EXPECT_EQ(missing.error, ENOENT);
}

}  // namespace
