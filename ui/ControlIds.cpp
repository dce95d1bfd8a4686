/*
 * Draws the control ids from wxNewId during static initialisation, so they are set before the
 * dialogs are built, but another file's static initialiser must not rely on them. Button names
 * recur in both namespaces with different values, so a file should open only one of them.
 */
#include "ui/ControlIds.h"

#include <wx/utils.h>

namespace PickerIds {
const wxWindowID ID_CHOICE1 = wxNewId();
const wxWindowID ID_BUTTON1 = wxNewId();
const wxWindowID ID_BUTTON2 = wxNewId();
}  // namespace PickerIds

namespace MainIds {
const wxWindowID ID_STATICTEXT1 = wxNewId();
const wxWindowID ID_STATICTEXT2 = wxNewId();
const wxWindowID ID_STATICTEXT6 = wxNewId();
const wxWindowID ID_STATICTEXT7 = wxNewId();
const wxWindowID ID_STATICTEXT3 = wxNewId();
const wxWindowID ID_STATICTEXT4 = wxNewId();
const wxWindowID ID_CHECKBOX1 = wxNewId();
const wxWindowID ID_CHECKBOX2 = wxNewId();
const wxWindowID ID_STATICTEXT5 = wxNewId();
const wxWindowID ID_TEXTCTRL1 = wxNewId();
const wxWindowID ID_BUTTON1 = wxNewId();
const wxWindowID ID_BUTTON7 = wxNewId();
const wxWindowID ID_BUTTON2 = wxNewId();
const wxWindowID ID_BUTTON3 = wxNewId();
const wxWindowID ID_BUTTON4 = wxNewId();
const wxWindowID ID_BUTTON5 = wxNewId();
const wxWindowID ID_BUTTON6 = wxNewId();
}  // namespace MainIds
