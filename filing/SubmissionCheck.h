// What may be signed as a submission: an XML document exported from the
// portal. An empty file, a file that is no well-formed XML, a signature or
// receipt (DER PKCS#7) or an answer of the portal saved as .xml are refused
// before anything is written. The content is not judged beyond that: the
// portal's dry run does.
#pragma once

#include <functional>
#include <string>

#include <sys/types.h>

enum class SubmissionProblem {
    None,
    Unreadable,    // cannot be opened or read; error says why
    NotAFile,      // a folder, a FIFO, a device
    Empty,         // no byte at all
    Signature,     // DER PKCS#7: a signature or a receipt, not the submission
    PortalAnswer,  // the portal's error list or hand-over, kept beside a submission
    NotXml,        // not well-formed XML; line says where
};

struct SubmissionCheck {
    SubmissionProblem problem = SubmissionProblem::None;
    int error = 0;  // errno for Unreadable
    long line = 0;  // NotXml: the line of the first fault (1-based)
};

// Reads the file once, as a stream: a submission of any size is checked in
// little memory.
SubmissionCheck checkSubmission(const std::string& path);

// The same over bytes from read, which fills the buffer given and returns
// how many bytes it put there, 0 at the end, or -1 with errno on an error.
using SubmissionReader = std::function<ssize_t(unsigned char* buffer, size_t size)>;
SubmissionCheck checkSubmissionStream(const SubmissionReader& read);
