#pragma once

// The launcher's window: run one of the three engine editions, install or remove the overlay.

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "launcher/Editions.h"

class QLabel;
class QPushButton;
class QTextEdit;

namespace zel::launcher {

// The operating system's services the launcher uses (tests replace them).
struct TLauncherHost {
  std::string runningFile;  // the launcher's own file
  enum class Icon { Information, Error, Question };
  std::function<void(QWidget* owner, const QString& text, const QString& caption, Icon icon)> message;
  std::function<bool(const QString& text, const QString& caption)> askYesNo;
  std::function<std::string(QWidget* owner, const QString& title)> chooseFolder;
  std::function<bool(const std::string& program, const std::vector<std::string>& args)> startProcess;
  std::function<std::string()> fontsFolder;  // "" when it cannot be found
  std::function<std::string()> makeTempFolder;  // a private folder, "" on failure
};

TLauncherHost SystemLauncherHost();

// Removal stage 2, in the temporary copy: asks, removes and reports; then deletes the copy.
int UninstallOverlay(const std::string& launcherPath, TLauncherHost& host);

// The application title: the window's title, and the heading of the notes.
inline constexpr const char* kLauncherTitle = "Kalvia中文补丁";

class TForm1 : public QWidget {
 public:
  explicit TForm1(TLauncherHost host);

  // Shows background picture `index` (0-3); set-up picks one at random.
  void ShowPicture(int index);

  std::string Folder() const;  // the launcher's folder, with trailing "/"

  void cxButton1Click() { RunEdition(TGameEdition::Chinese); }
  void cxButton2Click() { RunEdition(TGameEdition::ChineseSafe); }
  void cxButton5Click() { RunEdition(TGameEdition::Japanese); }
  void cxButton6Click();
  void cxButton3Click();
  void cxButton7Click();

  QLabel *Label1, *Label2;
  QPushButton *cxButton1, *cxButton2, *cxButton3, *cxButton4, *cxButton5, *cxButton6, *cxButton7;
  QTextEdit* cxRichEdit1;
  QLabel* Image;
  int ImageIndex = 0;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void RunEdition(TGameEdition edition);

  TLauncherHost host_;
};

}  // namespace zel::launcher
