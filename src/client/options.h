// The options dialog: edits the keys of settings.qcf on four pages.
#pragma once

#include <QGroupBox>
#include <QWidget>
#include <memory>
#include <string>

#include "engine/tamble.h"
#include "platform/inifile.h"
#include "widgets/controls.h"
#include "widgets/tabs.h"

namespace options {

// The server the dialog offers when none is stored.
inline const std::string DefaultServerName = tamble::kDefaultServerHost;
inline const std::string DefaultQuitMessage = "QuiboIRC made by Dorun \\o/";
inline const std::string DefaultMeterPath =
    "C:\\Documents and Settings\\All Users\\Application Data\\NetMeter\\log.csv";
inline const std::string DefaultFileXferPath = "C:\\Program Files\\FileXfer\\stats.dat";
inline const std::string JoinRefused = "The join field can only contain 1 or no channel!";

// Page flags: "True" while a page is unedited since it was loaded or saved, "False" once edited,
// empty before the dialog is first shown.
extern std::string IrcSettingsSaved, StatsSettingsSaved, MsgSettingsSaved, OtherSettingsSaved;

// Number of "#" characters in Text.
int CheckJoin(const std::string& Text);

class Tfrm_options : public QWidget {
  Q_OBJECT
 public:
  explicit Tfrm_options(QWidget* parent = nullptr);
  ~Tfrm_options() override;

  // Shows the dialog (loading every field when it was hidden) and brings it to the front.
  void ShowOptions();

  std::unique_ptr<inifile::TIniFile> OptionsIni;

  TPageControl* PageOptions;
  TTabSheet* TabIrc;
  TTabSheet* TabStats;
  TTabSheet* TabMsg;
  TTabSheet* TabOther;
  // IRC options
  TEdit* ed_nickname;
  TEdit* ed_identname;
  TEdit* ed_servername;
  TEdit* ed_serverport;
  TEdit* ed_quitmsg;
  TButton* btn_saveircoptions;
  TLabel* Label1;
  // Stats options
  QGroupBox* grp_meter;
  TCheckBox* check_meter;
  TEdit* ed_meterpath;
  QGroupBox* grp_filexfer;
  TCheckBox* check_filexfer;
  TEdit* ed_filexferpath;
  TButton* btn_statsstats;
  TLabel* Label2;
  // Msg options
  QGroupBox* grp_mention;
  TCheckBox* check_mentionaway;
  TCheckBox* check_mentionpresent;
  QGroupBox* grp_url;
  TCheckBox* check_URLFTP;
  TCheckBox* check_URLHTTP;
  TCheckBox* check_URLWWW;
  TButton* btn_savemsgs;
  TLabel* Label4;
  // Other options
  QGroupBox* grp_connect;
  TEdit* ed_joinchan;
  TEdit* ed_nickserv;
  QGroupBox* grp_adapter;
  TComboBox* cmbAdapterLijst;
  QGroupBox* grp_rss;
  TCheckBox* cb_rssadvert;
  TCheckBox* cb_RSSopenconnect;
  TButton* btn_saveother;
  TLabel* Label3;

  void FormCreate();
  void FormShow();
  // Returns false when saving failed and the dialog should stay open.
  bool FormClose();
  void btn_saveircoptionsClick();
  void btn_statsstatsClick();
  void btn_savemsgsClick();
  void btn_saveotherClick();
  void check_meterClick();
  void check_filexferClick();
  void IrcPageEdited();
  void StatsPageEdited();
  void MsgPageEdited();
  void OtherPageEdited();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildForm();
};

extern Tfrm_options* frm_options;

}  // namespace options
