// What the command line says of a receipt file it checked.
#pragma once

#include <string>

#include "filing/ReceiptCheck.h"

namespace texts {

// The outcome as one sentence, for the file's line.
std::string receiptCheckText(const ReceiptCheck& check);

}  // namespace texts
