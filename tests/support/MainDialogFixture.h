// Each case starts from the program's initial state with a fresh main dialog,
// and leaves nothing behind for the next one.
#pragma once

#include <gtest/gtest.h>

class testDialog;

class MainDialogFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    testDialog* dialog = nullptr;
};
