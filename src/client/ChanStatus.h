// The channel-status dialog: topic, ban list and the common mode flags of one channel, and the
// routines that keep a channel's ban list and modes in its conversation record current.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/timer.h"
#include "widgets/controls.h"
#include "widgets/listbox.h"

namespace chanstatus {

// The channel the dialog was last shown for (the caption of the then active page).
extern std::string StatusChannel;

// One ban-list line: mask + " set by " + setter + " @ " + the time "MMM dd - h:nn am/pm".
std::string BanLine(const std::string& Mask, const std::string& SetBy, datetime::TDateTime When);

class Tfrm_ChanStatus : public QWidget {
  Q_OBJECT
 public:
  explicit Tfrm_ChanStatus(QWidget* parent = nullptr);
  ~Tfrm_ChanStatus() override;

  TEdit* ed_channeltopic;
  TListBox* lb_ChannelBanlist;
  TButton* btn_StatusRemove;
  TCheckBox* cb_OpTopic;
  TCheckBox* cb_NoExtMsg;
  TCheckBox* cb_InviteOnly;
  TCheckBox* cb_Moderated;
  TCheckBox* cb_Key;
  TEdit* ed_Key;
  TCheckBox* cb_UserLimit;
  TEdit* ed_UserLimit;
  TCheckBox* cb_Private;
  TCheckBox* cb_Secret;
  TButton* btn_StatusOk;
  TButton* btn_StatusCancel;
  TTimer* Timer;

  // Shows the dialog for the active channel (FormShow) and brings it to the front.
  void ShowStatus();
  void FormShow();
  void btn_StatusOkClick();
  void btn_StatusCancelClick();
  void btn_StatusRemoveClick();
  void ed_channeltopicKeyPress(int& Key);
  void TimerTimer();

  // Appends a ban line to the channel's ban list.
  void AddBan(const std::string& Channel, const std::string& Mask, const std::string& SetBy, datetime::TDateTime When);
  // Removes the channel's last ban line whose mask is Mask (and the same line from the
  // dialog's list while it shows that channel).
  void RemoveBan(const std::string& Channel, const std::string& Mask);
  // Stores a channel-mode reply: the letters with their "+" and the parameters that follow
  // them. A key or limit the reply does not show (a server shows them only to members) stays
  // as it was.
  void SetChanModes(const std::string& Channel, const std::string& Letters, const std::vector<std::string>& Params);

 private:
  void BuildForm();
  // What the mode boxes say: the ticked letters (in the order s, m, n, t, i, p, l, k), the key
  // and the limit.
  struct TModeBoxes {
    std::string Letters, Key, Limit;
  };
  TModeBoxes Boxes() const;
  // The boxes as the dialog showed them: Ok sends only what the user changed since.
  TModeBoxes FShown;
  // The topic as the edit showed it when the dialog opened: an untouched topic is not sent,
  // even when the stored bytes read differently (a topic that is not UTF-8).
  std::string FShownTopic;
};

extern Tfrm_ChanStatus* frm_ChanStatus;

}  // namespace chanstatus
