#include "client/qtdialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "platform/dialogs.h"
#include "widgets/guitext.h"

namespace qtdialogs {

namespace {

using namespace dialogs;

bool StaysOnTop(const QWidget* w) { return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

// The program's windows the user sees (no menus, tool tips and the like).
QWidgetList ShownWindows() {
  QWidgetList shown;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = w->windowType();
    if (w->isVisible() && !w->isMinimized() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool))
      shown << w;
  }
  return shown;
}

// The window a box or dialog belongs to: the top-most one the program shows, so the box comes
// up over it. A box already open is above everything; a window that stays on top (Options, the
// tool windows) is above every other window, the active one first; then the active window.
QWidget* Owner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  QWidget* active = QApplication::activeWindow();
  const QWidgetList shown = ShownWindows();
  if (active && shown.contains(active) && StaysOnTop(active)) return active;
  for (QWidget* w : shown)
    if (StaysOnTop(w)) return w;
  if (active) return active;
  return shown.isEmpty() ? nullptr : shown.first();
}

// A box over a window that stays on top must stay on top too, or the window manager keeps it
// below that window, where it waits unseen for an answer and the program looks hung.
void KeepInFront(QWidget* box) {
  const QWidgetList shown = ShownWindows();
  if (std::any_of(shown.begin(), shown.end(), StaysOnTop)) box->setWindowFlag(Qt::WindowStaysOnTopHint);
}

// Qt answers a box closed with its window's close button or with Escape as if its No or Cancel
// button had been pressed. The program must tell a dismissed question from a refusal ("Save
// settings?" saves unless No was chosen), so a dismissal is noted and answered with mrNone.
class TQuestionBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;
  bool Dismissed() const { return FDismissed; }

 protected:
  void closeEvent(QCloseEvent* e) override {
    QMessageBox::closeEvent(e);
    if (e->isAccepted()) FDismissed = true;
  }
  void keyPressEvent(QKeyEvent* e) override {
    const bool cancel = e->matches(QKeySequence::Cancel);
    QMessageBox::keyPressEvent(e);
    if (cancel && !isVisible()) FDismissed = true;
  }

 private:
  bool FDismissed = false;
};

TDialogReply ShowBox(const TDialogRequest& r) {
  TQuestionBox box(Owner());
  KeepInFront(&box);
  box.setWindowTitle(guitext::ToQ(r.Caption));
  box.setText(guitext::ToQ(r.Text));
  box.setTextFormat(Qt::PlainText);
  switch (r.Type) {
    case TMsgDlgType::mtWarning: box.setIcon(QMessageBox::Warning); break;
    case TMsgDlgType::mtError: box.setIcon(QMessageBox::Critical); break;
    case TMsgDlgType::mtInformation:
      box.setIcon(r.Kind == TDialogKind::MessageDlg ? QMessageBox::Information : QMessageBox::NoIcon);
      break;
    case TMsgDlgType::mtConfirmation: box.setIcon(QMessageBox::Question); break;
    case TMsgDlgType::mtCustom: break;
  }
  static const struct {
    unsigned flag;
    QMessageBox::StandardButton button;
    int result;
  } map[] = {{mbYes, QMessageBox::Yes, mrYes},
             {mbNo, QMessageBox::No, mrNo},
             {mbOK, QMessageBox::Ok, mrOk},
             {mbCancel, QMessageBox::Cancel, mrCancel},
             {mbAbort, QMessageBox::Abort, mrAbort},
             {mbRetry, QMessageBox::Retry, mrRetry},
             {mbIgnore, QMessageBox::Ignore, mrIgnore}};
  QMessageBox::StandardButtons buttons;
  for (const auto& m : map)
    if (r.Buttons & m.flag) buttons |= m.button;
  if (!buttons) buttons = QMessageBox::Ok;
  box.setStandardButtons(buttons);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (!clicked || box.Dismissed()) return {mrNone, {}};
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
  QFileDialog dialog(Owner(), guitext::ToQ(r.Caption), guitext::ToQ(r.InitialDir), filters.join(";;"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  KeepInFront(&dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {mrCancel, {}};
  return {mrOk, guitext::FromQ(dialog.selectedFiles().first())};
}

}  // namespace

void Install() {
  SetHandler([](const TDialogRequest& r) {
    if (r.Kind == TDialogKind::OpenFile) return OpenFile(r);
    return ShowBox(r);
  });
}

}  // namespace qtdialogs
