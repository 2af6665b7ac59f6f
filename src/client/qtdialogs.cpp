#include "client/qtdialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "client/guitext.h"
#include "platform/dialogs.h"

namespace qtdialogs {

namespace {

using namespace dialogs;

QWidget* Owner() { return QApplication::activeWindow(); }

TDialogReply ShowBox(const TDialogRequest& r) {
  QMessageBox box(Owner());
  box.setWindowTitle(guitext::ToQ(r.Caption));
  box.setText(guitext::ToQ(r.Text));
  box.setTextFormat(Qt::PlainText);
  switch (r.Type) {
    case TMsgDlgType::mtWarning: box.setIcon(QMessageBox::Warning); break;
    case TMsgDlgType::mtError: box.setIcon(QMessageBox::Critical); break;
    case TMsgDlgType::mtInformation: box.setIcon(r.Kind == TDialogKind::MessageDlg ? QMessageBox::Information : QMessageBox::NoIcon); break;
    case TMsgDlgType::mtConfirmation: box.setIcon(QMessageBox::Question); break;
    case TMsgDlgType::mtCustom: break;
  }
  static const struct {
    unsigned flag;
    QMessageBox::StandardButton button;
    int result;
  } map[] = {{mbYes, QMessageBox::Yes, mrYes},         {mbNo, QMessageBox::No, mrNo},
             {mbOK, QMessageBox::Ok, mrOk},            {mbCancel, QMessageBox::Cancel, mrCancel},
             {mbAbort, QMessageBox::Abort, mrAbort},   {mbRetry, QMessageBox::Retry, mrRetry},
             {mbIgnore, QMessageBox::Ignore, mrIgnore}};
  QMessageBox::StandardButtons buttons;
  for (const auto& m : map)
    if (r.Buttons & m.flag) buttons |= m.button;
  if (!buttons) buttons = QMessageBox::Ok;
  box.setStandardButtons(buttons);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (!clicked) return {mrNone, {}};
  const auto sb = box.standardButton(clicked);
  for (const auto& m : map)
    if (m.button == sb) return {m.result, {}};
  return {mrNone, {}};
}

TDialogReply OpenFile(const TDialogRequest& r) {
  // "Text (*.log)|*.log|All (*)|*" becomes Qt's "Text (*.log);;All (*)".
  QStringList parts = guitext::ToQ(r.Filter).split('|');
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i] + " (" + parts[i + 1].replace(';', ' ') + ")";
  const QString name = QFileDialog::getOpenFileName(Owner(), guitext::ToQ(r.Caption), guitext::ToQ(r.InitialDir),
                                                    filters.join(";;"));
  if (name.isEmpty()) return {mrCancel, {}};
  return {mrOk, guitext::FromQ(name)};
}

}  // namespace

void Install() {
  SetHandler([](const TDialogRequest& r) {
    if (r.Kind == TDialogKind::OpenFile) return OpenFile(r);
    return ShowBox(r);
  });
}

}  // namespace qtdialogs
