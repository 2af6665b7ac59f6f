// The aliases window: a plain editor of the user's command aliases, one per line, kept in
// "aliases.ini". Its memo is also the live alias table: the input line reads it on every slash
// line, so an edit counts at once, before it is saved. Made hidden at start (which loads the
// file); F1 in the memo opens a help window.
#pragma once

#include <QHash>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/inifile.h"
#include "platform/userdata.h"

namespace aliases {

// The aliases file, in the user's config folder.
inline inifile::TIniFile AliasesFile() { return platform::ConfigFile("aliases.ini"); }

// The help window's text, one entry per line.
const std::vector<std::string>& HelpText();

// A plain text editor whose lines are read and written as bytes: typed text comes back as
// UTF-8, and a line loaded from bytes that are not UTF-8 comes back as those bytes while it is
// unchanged. CR and NUL never reach a line that is read back (CR becomes a blank).
class TAliasMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TAliasMemo(QWidget* parent = nullptr);
  std::vector<std::string> Lines() const;
  void SetLines(const std::vector<std::string>& lines);
  void Clear();
  int Count() const;

  // A key was released (Qt key code).
  std::function<void(int Key)> OnKeyUp;

 protected:
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  QHash<QString, std::string> FLoaded;  // shown text of each loaded line -> its bytes
};

class Tfrm_aliases : public QWidget {
  Q_OBJECT
 public:
  explicit Tfrm_aliases(QWidget* parent = nullptr);
  ~Tfrm_aliases() override;

  TAliasMemo* memo_aliases;

  void FormCreate();
  // Loads the file into the memo (unsaved edits are dropped).
  void FormShow();
  // Saves the memo into the file.
  void FormClose();
  void memo_aliasesKeyUp(int Key);
  // Builds and shows the help window.
  void CreateHelpScreen();
  // Close handler of the help window: it goes, and the next F1 builds a new one.
  void HelpDestroy();
  // Shows the window (reloading the file) and brings it to the front.
  void ShowForm();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void CentreOnMain(QWidget* w);
};

extern Tfrm_aliases* frm_aliases;
// The help window while it is open, nullptr otherwise.
extern QWidget* HelpScreen;

// Appends the whole years in Seconds (a year taken as 52 weeks of 7 days) and " Years " to S;
// S is left alone below one year.
void CalculateAgeYears(double Seconds, std::string& S);

}  // namespace aliases
