// Control ids, taken from the toolkit's id generator when the program starts:
// each distinct, and none among the toolkit's standard ids.
#pragma once

#include <wx/defs.h>

namespace PickerIds {
extern const wxWindowID ID_CHOICE1;
extern const wxWindowID ID_BUTTON1;
extern const wxWindowID ID_BUTTON2;
}  // namespace PickerIds

namespace MainIds {
extern const wxWindowID ID_STATICTEXT1;
extern const wxWindowID ID_STATICTEXT2;
extern const wxWindowID ID_STATICTEXT6;
extern const wxWindowID ID_STATICTEXT7;
extern const wxWindowID ID_STATICTEXT3;
extern const wxWindowID ID_STATICTEXT4;
extern const wxWindowID ID_CHECKBOX1;
extern const wxWindowID ID_CHECKBOX2;
extern const wxWindowID ID_STATICTEXT5;
extern const wxWindowID ID_TEXTCTRL1;
extern const wxWindowID ID_BUTTON1;
extern const wxWindowID ID_BUTTON7;
extern const wxWindowID ID_BUTTON2;
extern const wxWindowID ID_BUTTON3;
extern const wxWindowID ID_BUTTON4;
extern const wxWindowID ID_BUTTON5;
extern const wxWindowID ID_BUTTON6;
}  // namespace MainIds
