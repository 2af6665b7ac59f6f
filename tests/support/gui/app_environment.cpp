// One QApplication for the whole test program; the GUI test programs build this file in.
// Their settings files (settings.qcf, aliases.ini, rssfeed.ini) are kept in the working
// directory, the temporary folder each test runs in, never in the user's config folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>
#include <memory>

#include "platform/userdata.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    static int argc = 1;
    static char name[] = QUIBO_TEST_PROGRAM;
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);
    platform::ConfigFolderOverride = "./";
  }
  void TearDown() override { app.reset(); }
  std::unique_ptr<QApplication> app;
};

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
