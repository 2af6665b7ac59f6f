// The one-line input dialog of the main window: the reason of a kick, the away message, the
// FiSH key of the active conversation, the key for manual decryption and a message to decrypt
// by hand. Created hidden at start and shown without blocking; OK acts on MessageDialogMode.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "widgets/controls.h"

namespace msgdialog {

// What OK does: "kick", "awayreason", "EncryptionKey", "manualencryptionkey" or
// "manualdecryption". Set by the caller together with the label; empty at start.
extern std::string MessageDialogMode;

// The shared steps of going away (away state, announcement), called by OK in the mode
// "awayreason" with the away message. Bound by the away routines; while unbound only the nick
// change is sent.
extern std::function<void(const std::string& Reason)> GoAway;

class Tkickmsg : public QWidget {
  Q_OBJECT
 public:
  explicit Tkickmsg(QWidget* parent = nullptr);
  ~Tkickmsg() override;

  TLabel* Label1;
  TEdit* ed_reason;
  TButton* btn_ok;
  TButton* btn_cancel;

  // Sets the label's text.
  void SetLabel(const std::string& Text);
  // Shows the dialog without blocking and brings it to the front.
  void ShowDialog();

  void btn_okClick();
  void btn_cancelClick();
  void ed_reasonKeyPress(int& Key);

 private:
  void BuildForm();
};

extern Tkickmsg* kickmsg;

}  // namespace msgdialog
