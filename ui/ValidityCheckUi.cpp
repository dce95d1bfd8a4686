#include "ui/MainDialog.h"

// Placeholder until certificates can be loaded.
void testDialog::runValidityCheck() {}
