// The chat-messages window: mentions of the own nick, links posted in channels, and a text
// search over a channel's view or a log file. Created hidden at start, lives for the whole run.
#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "widgets/controls.h"
#include "widgets/listview.h"
#include "widgets/memo.h"
#include "widgets/tabs.h"

namespace chatmsgs {

class Tfrm_Chatmsgs : public QWidget {
  Q_OBJECT
 public:
  explicit Tfrm_Chatmsgs(QWidget* parent = nullptr);
  ~Tfrm_Chatmsgs() override;

  // ---- components ----
  TPageControl* PageControl1;
  TTabSheet* TabURLs;
  TTabSheet* TabMention;
  TTabSheet* TabSearch;
  // One row per link, the link text in both columns; a link opens on a double click or Enter.
  TListView* lv_urltrack;
  TButton* btn_clearurls;
  TMemo* memoMention;
  TButton* btn_clearmention;
  TLabel* lbl_searchfield;
  TEdit* ed_searchfield;
  TLabel* lbl_SearchLocation;
  TComboBox* cb_SearchLocation;
  TLabel* lbl_LogFileLocation;
  TEdit* ed_LogFileLocation;
  TButton* btn_Openfile;
  TButton* btn_filesearch;
  TMemo* memo_SearchResults;

  void FormCreate();
  // Shows the window and brings it to the front.
  void ShowForm();

  // Called once per channel message, after it is shown: collects a mention and the links.
  void ChatMsgsCheck(const std::string& Channel, const std::string& Msg, const std::string& Nick);
  // Adds a link unless one with the same text is listed.
  void AddURL(const std::string& Url);
  // How long a search runs before the window handles its pending events once.
  int SearchSliceMs = 10;

  // The listed links, in the order they were added.
  const std::vector<std::string>& Urls() const { return FUrls; }

  void btn_clearurlsClick();
  void btn_clearmentionClick();
  // Opens the link of a row (double click or Enter).
  void lv_urltrackOpenItem(int Row);
  void cb_SearchLocationChange();
  void btn_OpenfileClick();
  void btn_filesearchClick();
  // Enter in the search field searches, as the Search button does.
  void ed_searchfieldKeyPress(int& Key);

 private:
  void BuildForm();
  // Appends the lines of text (separated by CR, LF or CR LF) that hold the search text.
  void SearchText(const std::string& text, const std::string& needle);
  std::vector<std::string> FUrls;
  std::unordered_set<std::string> FUrlSet;
};

extern Tfrm_Chatmsgs* frm_Chatmsgs;

// The link as it would be opened: "www." gets "http://"; only a strictly valid http, https or
// ftp URL with a host passes. An empty (invalid) URL when the link is refused.
QUrl LinkUrl(const std::string& Link);
// Hands a link that LinkUrl accepts to the desktop's URL handler; false when refused.
bool OpenLink(const std::string& Link);

// Position of the first occurrence of needle (already lower case) in text, ASCII letters
// compared without regard to case; npos when there is none. An empty needle is never found.
std::size_t FindFolded(std::string_view text, std::string_view lowNeedle);

}  // namespace chatmsgs
