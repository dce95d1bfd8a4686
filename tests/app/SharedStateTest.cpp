/*
 * Covers two things that hold without a window being shown: resetSharedState() brings the
 * SharedState object back to its starting values, and the control ids do not collide. The first
 * test changes fields through the reference from sharedState(), resets, then asks for the object
 * again and hands it to expectInitial(), so it is the shared object that is checked and not a
 * copy. The second runs the picker's and the main dialog's ids through one set.
 */
#include <gtest/gtest.h>

#include <set>

#include <wx/defs.h>

#include "ui/ControlIds.h"
#include "ui/SharedState.h"
#include "tests/support/TestCerts.h"

namespace {
void expectInitial(const SharedState& s) {
    EXPECT_EQ(s.xmlLoaded, 0);
    EXPECT_TRUE(s.xmlPath.empty());
    EXPECT_EQ(s.xmlSigned, 0);
    EXPECT_EQ(s.certLoaded, 0);
    EXPECT_EQ(s.signCert, nullptr);
    EXPECT_EQ(s.signKey, nullptr);
    EXPECT_EQ(s.signKeyOwner, nullptr);
    EXPECT_EQ(s.caCerts, nullptr);
    EXPECT_TRUE(s.certSubject.empty());
    EXPECT_TRUE(s.selectedCertName.empty());
    EXPECT_TRUE(s.pickerSubjects.empty());
    EXPECT_EQ(s.pickerEntryCount, 0);
}

TEST(SharedState, ResetRestoresEveryInitialValue) {
    SharedState& s = sharedState();
    // A field still at its initial value would pass even if the reset skipped it, so the fields
    // set here get other values first.
    s.xmlLoaded = s.xmlSigned = s.certLoaded = 1;
    s.xmlPath = "/tmp/podani.xml";
    s.signCert = testcerts::makeCert({}, testcerts::sharedKey());
    // The state holds a reference of its own, so clearing it leaves the shared key usable for
    // other tests. The integer is just some object to be the key's owner.
    s.setSignKey(ossl::upRef(testcerts::sharedKey()), std::make_shared<int>(1));
    s.certSubject = "Jan";
    s.selectedCertName = "Jan, NTRCZ-1";
    s.pickerSubjects[1] = "Jan, NTRCZ-1";
    s.pickerEntryCount = 1;
    resetSharedState();
    expectInitial(sharedState());
}

TEST(ControlIds, AreDistinctAndOutsideTheStandardRange) {
    using namespace MainIds;
    const wxWindowID ids[] = {PickerIds::ID_CHOICE1,
                              PickerIds::ID_BUTTON1,
                              PickerIds::ID_BUTTON2,
                              ID_STATICTEXT1,
                              ID_STATICTEXT2,
                              ID_STATICTEXT6,
                              ID_STATICTEXT7,
                              ID_STATICTEXT3,
                              ID_STATICTEXT4,
                              ID_CHECKBOX1,
                              ID_CHECKBOX2,
                              ID_STATICTEXT5,
                              ID_TEXTCTRL1,
                              ID_BUTTON1,
                              ID_BUTTON7,
                              ID_BUTTON2,
                              ID_BUTTON3,
                              ID_BUTTON4,
                              ID_BUTTON5,
                              ID_BUTTON6};
    // Each event reaches its own control, and none is taken for a standard
    // button (wxID_OK, wxID_CANCEL, ...) of the toolkit.
    std::set<wxWindowID> seen;
    for (wxWindowID id : ids) {
        // insert() reports false in second when the id is already in the set, so the later of two
        // equal ids is the one printed.
        EXPECT_TRUE(seen.insert(id).second) << id;
        EXPECT_FALSE(id >= wxID_LOWEST && id <= wxID_HIGHEST) << id;
    }
}
}  // namespace
