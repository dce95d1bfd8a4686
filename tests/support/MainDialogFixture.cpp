#include "tests/support/MainDialogFixture.h"

#include "ui/SharedState.h"
#include "tests/support/GuiTest.h"
#include "ui/MainDialog.h"

void MainDialogFixture::SetUp() {
    resetSharedState();
    dialog = new testDialog(nullptr, wxID_ANY);
}

void MainDialogFixture::TearDown() {
    // Pending events may still refer to the dialog: run them first.
    flushEvents();
    dialog->Destroy();
    flushEvents();
    resetSharedState();
}
