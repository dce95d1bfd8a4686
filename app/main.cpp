#include "app/TestApp.h"

wxIMPLEMENT_APP(testApp);
