// In-process GUI testing: the real dialogs, with modal dialogs answered by
// wxWidgets' testing hooks. Include this header before any other wx header
// that might pull in wx/testing.h.
#pragma once

#include <wx/testing.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

// Unexpected or missing dialogs become test failures, and an unexpected
// dialog is cancelled instead of being shown for real (which would hang).
class GtestModalHook : public wxTestingModalHook {
public:
    GtestModalHook(const char* file, int line, const char* func)
        : wxTestingModalHook(file, line, func), file_(file), line_(line) {}

protected:
    int Enter(wxDialog* dlg) override {
        const int rc = wxTestingModalHook::Enter(dlg);
        return rc == wxID_NONE ? wxID_CANCEL : rc;
    }
    void ReportFailure(const wxString& msg) override {
        ADD_FAILURE_AT(file_, line_) << msg.utf8_string();
    }

private:
    const char* file_;
    int line_;
};
#undef wxTEST_DIALOG_HOOK_CLASS
#define wxTEST_DIALOG_HOOK_CLASS GtestModalHook

// A message box that was shown: its text, caption and style.
struct ShownMessage {
    std::string text;     // UTF-8
    std::string caption;  // UTF-8
    long style = 0;
};

// Expects a message box and answers OK. When text or caption are given
// (UTF-8), they must match exactly. Every box is also recorded in `log`.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
public:
    explicit ExpectMessage(std::string text = {}, std::string caption = "Message",
                           std::vector<ShownMessage>* log = nullptr)
        : text_(std::move(text)), caption_(std::move(caption)), log_(log) {}
    // Matches any text; only records it.
    static ExpectMessage Any(std::vector<ShownMessage>* log = nullptr) {
        ExpectMessage e({}, {}, log);
        e.any_ = true;
        return e;
    }

protected:
    int OnInvoked(wxMessageDialog* dlg) const override;

private:
    std::string text_;
    std::string caption_;
    std::vector<ShownMessage>* log_;
    bool any_ = false;
};

// Answers a password dialog with the given text (UTF-8) and OK, or cancels it.
class ExpectPassword : public wxExpectModalBase<wxPasswordEntryDialog, ExpectPassword> {
public:
    explicit ExpectPassword(std::string value, int id = wxID_OK, std::string* seenValue = nullptr)
        : value_(std::move(value)), id_(id), seen_(seenValue) {}

protected:
    int OnInvoked(wxPasswordEntryDialog* dlg) const override;

private:
    std::string value_;
    int id_;
    std::string* seen_;  // receives the field's text as the dialog opened
};

// Chooses a file in a file dialog (or cancels it), checking its message
// (UTF-8) when one is given.
class ExpectFileChoice : public wxExpectModalBase<wxFileDialog, ExpectFileChoice> {
public:
    explicit ExpectFileChoice(std::string path, int id = wxID_OK, std::string message = {})
        : path_(std::move(path)), id_(id), message_(std::move(message)) {}
    static ExpectFileChoice Cancel(std::string message = {}) {
        return ExpectFileChoice({}, wxID_CANCEL, std::move(message));
    }

protected:
    int OnInvoked(wxFileDialog* dlg) const override;

private:
    std::string path_;
    int id_;
    std::string message_;
};

// Finding and driving controls by window name.
wxWindow* findChild(wxWindow* parent, const char* name);
std::string labelOf(wxWindow* parent, const char* name);  // UTF-8, as shown (no mnemonics)
void clickButton(wxWindow* parent, const char* name);

// Runs pending events (layout, label changes) without blocking.
void flushEvents();
