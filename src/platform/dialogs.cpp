/*
 * Routes every message box and file dialog through one replaceable handler kept in a
 * function-local static; the public functions only build a TDialogRequest and pass it to Ask. With
 * no handler installed, Ask prints the caption and text to stderr and picks an answer itself. The
 * application title, also a static, supplies the caption of plain and error boxes and of mtCustom
 * boxes. TScriptedDialogs puts its own recording handler in place for its lifetime.
 */
#include "platform/dialogs.h"

#include <cstdio>

namespace dialogs {

namespace {

TDialogHandler& Handler() {
  static TDialogHandler h;
  return h;
}

std::string& Title() {
  static std::string t = "QuiboIRC";
  return t;
}

const char* TypeCaption(TMsgDlgType t) {
  switch (t) {
    case TMsgDlgType::mtWarning: return "Warning";
    case TMsgDlgType::mtError: return "Error";
    case TMsgDlgType::mtInformation: return "Information";
    case TMsgDlgType::mtConfirmation: return "Confirm";
    case TMsgDlgType::mtCustom: break;
  }
  return nullptr;
}

// Takes the first button of the set in the order Yes, No, OK, Cancel, Abort, Retry, Ignore: mbOK |
// mbCancel gives mrOk, mbNo | mbCancel gives mrNo, and an empty set gives mrOk.
int FirstButtonResult(unsigned buttons) {
  static const std::pair<unsigned, int> order[] = {{mbYes, mrYes},       {mbNo, mrNo},       {mbOK, mrOk},
                                                   {mbCancel, mrCancel}, {mbAbort, mrAbort}, {mbRetry, mrRetry},
                                                   {mbIgnore, mrIgnore}};
  for (const auto& [b, r] : order)
    if (buttons & b) return r;
  return mrOk;
}

TDialogReply Ask(const TDialogRequest& r) {
  if (Handler()) return Handler()(r);
  std::fprintf(stderr, "[%s] %s\n", r.Caption.c_str(), r.Text.c_str());
  // Without a handler no file can be chosen, so a file dialog is always cancelled.
  if (r.Kind == TDialogKind::OpenFile) return {mrCancel, {}};
  return {FirstButtonResult(r.Buttons), {}};
}

}  // namespace

void SetHandler(TDialogHandler handler) { Handler() = std::move(handler); }

void SetApplicationTitle(const std::string& title) { Title() = title; }
const std::string& ApplicationTitle() { return Title(); }

int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons) {
  TDialogRequest r;
  r.Kind = TDialogKind::MessageDlg;
  r.Text = text;
  const char* cap = TypeCaption(type);
  // mtCustom has no caption of its own and takes the application title.
  r.Caption = cap ? cap : Title();
  r.Type = type;
  r.Buttons = buttons;
  return Ask(r).Result;
}

void ShowMessage(const std::string& text) {
  TDialogRequest r;
  r.Kind = TDialogKind::ShowMessage;
  r.Text = text;
  r.Caption = Title();
  r.Buttons = mbOK;
  Ask(r);
}

void ShowErrorBox(const std::string& text) {
  TDialogRequest r;
  r.Kind = TDialogKind::ErrorBox;
  r.Text = text;
  // A '.' is added only when the last byte sorts after '.', so "Disk full" becomes "Disk full."
  // while text ending in '.', '!' or ')' stays as it is.
  if (!r.Text.empty() && static_cast<unsigned char>(r.Text.back()) > '.') r.Text += '.';
  r.Caption = Title();
  r.Type = TMsgDlgType::mtError;
  r.Buttons = mbOK;
  Ask(r);
}

bool PromptForFileName(std::string& fileName, const std::string& filter, const std::string& initialDir,
                       const std::string& title) {
  TDialogRequest r;
  r.Kind = TDialogKind::OpenFile;
  r.Text = title;
  r.Caption = title;
  r.Filter = filter;
  r.InitialDir = initialDir;
  const TDialogReply a = Ask(r);
  // Any result but mrOk, mrNone included, counts as cancelled and leaves fileName unchanged.
  if (a.Result != mrOk) return false;
  fileName = a.FileName;
  return true;
}

TScriptedDialogs::TScriptedDialogs() {
  // The handler captures this, so the destructor uninstalls it before the object goes away.
  SetHandler([this](const TDialogRequest& r) {
    FRequests.push_back(r);
    if (FAnswers.empty()) return TDialogReply{r.Kind == TDialogKind::OpenFile ? int(mrCancel) : int(mrNone), {}};
    TDialogReply a = FAnswers.front();
    FAnswers.pop_front();
    return a;
  });
}

TScriptedDialogs::~TScriptedDialogs() { SetHandler({}); }

std::vector<std::string> TScriptedDialogs::Texts() const {
  std::vector<std::string> t;
  for (const auto& r : FRequests) t.push_back(r.Text);
  return t;
}

}  // namespace dialogs
