// Entry point of the GUI tests: starts the toolkit without a main loop (a
// display is needed: run under xvfb-run) and turns toolkit assertions into
// test failures instead of dialogs that would hang the run.
#include <gtest/gtest.h>

#include <cstring>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {
void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "wx assertion in " << func.utf8_string() << ": " << cond.utf8_string() << " "
        << msg.utf8_string();
}

bool onlyListing(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests re-run this binary; the child must start the toolkit too.
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    if (onlyListing(argc, argv)) return RUN_ALL_TESTS();

    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "cannot start the toolkit (is DISPLAY set? run under xvfb-run)\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    wxSetAssertHandler(failOnAssert);
    // Toolkit log messages would otherwise pop up as dialogs.
    delete wxLog::SetActiveTarget(new wxLogStderr);

    const int rc = RUN_ALL_TESTS();
    wxEntryCleanup();
    return rc;
}
