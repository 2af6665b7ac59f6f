// The forms made at start-up in a fresh working directory (logs go below it), with channel
// conversations made by hand and the helpers to read their text back.
#pragma once

#include <string>
#include <vector>

#include "client/chatmsgs.h"
#include "client/main.h"
#include "client/program.h"
#include "platform/dialogs.h"
#include "support/gui/gui_fixture.h"

namespace guitest {

class ChannelWindowTest : public TempCwdTest {
 protected:
  void SetUp() override {
    TempCwdTest::SetUp();
    main_unit::ExePathOverride = Dir() + "/bin/";
    program::CreateForms();
    main_unit::frm_main->show();
    Pump();
  }
  void TearDown() override {
    program::DestroyForms();
    main_unit::ExePathOverride.clear();
    main_unit::AwayActive = false;
    TempCwdTest::TearDown();
  }
  static main_unit::Tfrm_main* Main() { return main_unit::frm_main; }
  static chatmsgs::Tfrm_Chatmsgs* Msgs() { return chatmsgs::frm_Chatmsgs; }

  // A channel conversation: its tab, memo (holding lines), nick list and record.
  static TMemo* AddChannel(const std::string& name, const std::vector<std::string>& lines = {}) {
    auto* f = Main();
    auto* sheet = new TTabSheet(f->PageControl1, name);
    auto* memo = new TMemo(sheet);
    auto* lb = new TListBox(sheet);
    main_unit::ChannelMemos.push_back(memo);
    main_unit::ChannelListBoxes.push_back(lb);
    main_unit::ChannelCount = static_cast<int32_t>(main_unit::ChannelMemos.size());
    uCommon::NewChatWindow(name, "", "Channel", main_unit::ChannelCount - 1);
    for (const auto& l : lines) memo->Lines.Add(l);
    return memo;
  }
  static void Activate(const std::string& caption) {
    auto* pc = Main()->PageControl1;
    for (int i = 0; i < pc->PageCount(); ++i)
      if (pc->Pages(i)->Caption() == caption) pc->SetActivePageIndex(i);
  }
  static std::vector<std::string> Lines(const TMemo* m) {
    std::vector<std::string> r;
    for (int i = 0; i < m->Lines.Count(); ++i) r.push_back(m->Lines.Strings(i));
    return r;
  }
  // This month's log file of a conversation.
  static std::string LogPath(const std::string& name) { return uCommon::LogFolder() + uCommon::LogFileName(name); }

  dialogs::TScriptedDialogs FBoxes;
};

}  // namespace guitest
