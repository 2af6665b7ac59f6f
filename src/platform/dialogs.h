// The one way the program asks the user something: message boxes and the file dialog.
//
// Code calls the functions below and never runs a box itself. The application installs a
// handler that shows real boxes; tests install TScriptedDialogs, which records every request
// and answers from a queue.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace dialogs {

enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7
};

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Button set, as bit flags.
enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
};

enum class TDialogKind {
  MessageDlg,   // typed box with a button set; the answer is the pressed button
  ShowMessage,  // plain box with OK
  ErrorBox,     // the application's error box for an unhandled error
  OpenFile,     // file-open dialog; the answer is mrOk with a file name, or mrCancel
};

struct TDialogRequest {
  TDialogKind Kind = TDialogKind::ShowMessage;
  std::string Text;     // message text, or the dialog title for OpenFile
  std::string Caption;  // window caption
  TMsgDlgType Type = TMsgDlgType::mtInformation;
  unsigned Buttons = mbOK;
  std::string Filter;      // OpenFile: "Text files (*.log)|*.log|All files (*)|*"
  std::string InitialDir;  // OpenFile
};

struct TDialogReply {
  int Result = mrNone;
  std::string FileName;
};

using TDialogHandler = std::function<TDialogReply(const TDialogRequest&)>;

// Installs the handler (an empty handler restores the default, which prints the text to stderr
// and answers with the first button of the set).
void SetHandler(TDialogHandler handler);

// The application's title, used as the caption of plain and error boxes.
void SetApplicationTitle(const std::string& title);
const std::string& ApplicationTitle();

int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons);
void ShowMessage(const std::string& text);
// The application's error box (caption = application title); a final "." is added to a text that
// does not already end in punctuation.
void ShowErrorBox(const std::string& text);
// True with the chosen file name; false when cancelled.
bool PromptForFileName(std::string& fileName, const std::string& filter, const std::string& initialDir,
                       const std::string& title);

// Test helper: installs itself for its lifetime, records every request and answers in order.
// Without a queued answer a box is answered with mrNone (a box closed by its window button) and
// a file dialog with mrCancel.
class TScriptedDialogs {
 public:
  TScriptedDialogs();
  ~TScriptedDialogs();
  TScriptedDialogs(const TScriptedDialogs&) = delete;
  TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;

  void Answer(int result, std::string fileName = {}) { FAnswers.push_back({result, std::move(fileName)}); }
  const std::vector<TDialogRequest>& Requests() const { return FRequests; }
  std::vector<std::string> Texts() const;
  void Clear() { FRequests.clear(); }

 private:
  std::deque<TDialogReply> FAnswers;
  std::vector<TDialogRequest> FRequests;
};

}  // namespace dialogs
