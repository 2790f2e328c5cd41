#pragma once

// The installer's window `TForm1`: one program in four roles chosen by the tail of its own file
// (packaging tool, relaunching installer, in-place installer, uninstaller), its wizard pages and
// its finishing steps.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/FilePack.h"
#include "base/StringList.h"
#include "installer/BmpManager.h"
#include "installer/InstallThread.h"
#include "installer/SetupTexts.h"
#include "platform/Registry.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;

namespace zel {

// What the window needs from outside: its own file and arguments, and the operating system's
// services (tests replace them).
struct TInstallerHost {
  std::string runningFile;        // the program file that runs
  std::vector<std::string> args;  // the command-line arguments after the program
  // "Build a release installer?" of a file without a tail.
  std::function<bool()> askPackaging;
  // Starts a program with an argument list, never through a shell.
  std::function<bool(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workingFolder)> startProcess;
  std::function<void(const std::string& folder)> openFolder;
  std::function<void(int ms)> wait;
  // The private temporary folder the relaunch copy goes to; "" makes a fresh one.
  std::string tempFolder;
};

// The real services: /proc/self/exe, QProcess, QDesktopServices, a real pause.
TInstallerHost SystemInstallerHost(int argc, char** argv);

class TForm1 : public QWidget {
 public:
  enum : int32_t { ModeDisk = 0, ModeInstall = 1, ModeDirect = 2, ModeUninstall = 5,
                   ModePackage = 10, ModeRelaunch = 255 };

  explicit TForm1(TInstallerHost host);
  ~TForm1() override;

  // The program ends at start-up (relaunched, or its texts are missing).
  bool EndedAtStartup() const { return ended_; }

  // ---- Start-up, modes and data.
  void FormCreate();
  void DetectMode();
  std::unique_ptr<TMemoryStream> LoadDataFile(const std::string& name);
  void Timer1Timer();
  void DeleteSelfLater();

  // ---- Texts.
  std::string Text(const std::string& key) const { return MessageData.Value(key); }
  std::string ExpandText(const std::string& text, int level) const;
  TExpandContext ExpandContext() const;

  // ---- Pages.
  void ShowPage(QWidget* page);
  void NextPage();
  void PrevPage();
  QWidget* CurrentPage() const;

  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  void Button9Click();
  void Button10Click();
  void Button11Click();
  void Button14Click();
  void Button15Click();
  void Button16Click();
  void Button17Click();
  void Button18Click();
  void Button23Click();
  void Button25Click();
  void ComboBox1Change();
  void Edit1Change();

  bool AskForDisc(const std::string& text);
  void EnsureSourcePresent();
  bool IsSourcePresent() const;
  uint64_t GetFreeSpace();
  static bool IsValidInstallPath(const std::string& folder);
  // The uninstaller runs from the folder its log was written for.
  bool IsRecordedInstallFolder(const std::vector<std::string>& log) const;
  void OpenRemainingFolder(const std::string& folder);

  // ---- Finishing steps, rights and packaging.
  void FinishInstall();
  bool WriteRegistry(std::vector<std::string>& log);
  void MakeShortcuts(std::vector<std::string>& log);
  // Writes the uninstaller's program image under its temporary name.
  bool WriteUninstallerImage();
  // Completes the uninstaller from that image and renames it into place; false on failure.
  bool MakeUninstaller(std::vector<std::string>& log);
  int32_t CheckInstallRights();
  // Writes "Installer.exe" in the working folder; false when something failed.
  bool BuildInstaller();

  static std::string UninstallKeyPath(const std::string& keyName);

  // ---- State (read by tests).
  int32_t Mode = ModeDisk;
  std::unique_ptr<TFilePack> OwnPack;
  int32_t CloseState = 0;
  bool Halting = false;
  bool Busy = false;
  uint64_t ImageSize = 0;
  int32_t CancelPercent = 0;
  bool TempCopy = false;
  int32_t InstallTypeIndex = 0;
  std::string InstallFolder;  // with trailing "/"
  std::string SourceFolder;   // with trailing "/"
  std::string SourceProgram;
  bool ShortcutPrograms = false, ShortcutDesktop = false, ShortcutStartup = false,
       ShortcutAllUsers = false;
  std::vector<uint64_t> NeedSizes;
  std::vector<std::string> Hints;
  TStringList MessageData;
  std::unique_ptr<TBmpmanager> Slides;
  std::unique_ptr<TInstall> Install;
  std::string RelaunchCopy;  // the temporary copy made by the relaunch

  QStackedWidget* PageControl1 = nullptr;
  QWidget *TopTab, *AdminiErrorTab, *DuplicationTab, *TypeTab, *DirectoryTab, *ShortcutTab,
      *InstallTab, *CompleteTab, *UnInstallTopTab, *UnInstallAdminiErrorTab, *UnInstallCheckTab,
      *UnInstallTab, *UnInstallCompleteTab, *PackageTab;
  QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9,
      *Label10, *Label11, *Label12, *Label13, *Label14, *Label15, *Label16, *Label17;
  QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6, *Button7, *Button8,
      *Button9, *Button10, *Button11, *Button12, *Button13, *Button14, *Button15, *Button16,
      *Button17, *Button18, *Button19, *Button20, *Button21, *Button22, *Button23, *Button24,
      *Button25;
  QGroupBox *GroupBox1, *GroupBox2;
  QComboBox* ComboBox1;
  QLineEdit* Edit1;
  QCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox5, *CheckBox7;
  QRadioButton *RadioGroup1First, *RadioGroup1Second;
  QGroupBox* RadioGroup1;
  QProgressBar *ProgressBar1, *ProgressBar2;
  QPlainTextEdit* Memo1;
  QTimer* Timer1;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildPages();
  void EndProgram();
  void LoadPagePictures(TPaintBox* box, const std::string& key, const std::string& folder);
  void TopTabShow();
  void TypeTabShow();
  void DirectoryTabShow();
  void ShortcutTabShow();
  void InstallTabShow();
  void CompleteTabShow();
  void UnInstallTabShow();
  void InstallProgress();
  void UninstallProgress();
  void ShowProgress(QLabel* fileLabel, const char* fileKey, QLabel* percentLabel,
                    const char* percentKey, QProgressBar* bar, int64_t percent);
  uint64_t NeedSize() const;
  void RollbackDone();
  void KeepEarlierKey(const std::string& key);
  void KeepEarlierLink(const std::string& link);
  void RestoreEarlierRegistration();
  void UninstallDone();
  void CopyFailed();
  bool Ask(const std::string& stem, const char* yes = "Yes", const char* no = "No");
  void Message(const std::string& key, const std::string& button = "ErrorOK");
  std::string TargetRoot() const;
  std::string DirText(const std::string& text) const;
  void Wait(int ms) { if (host_.wait) host_.wait(ms); }

  TInstallerHost host_;
  bool ended_ = false;
  uint64_t lastTick_ = 0;
  bool timerBusy_ = false;
  std::string freeDrive_;
  uint64_t freeBytes_ = 0;
  bool haveFree_ = false;
  std::vector<uint8_t> image_;  // the running file as read at start-up
  std::vector<TPaintBox*> boxes_;
  // What an earlier install registered (its uninstall key with the keys below it, and the
  // shortcut files this install writes over), kept until this install is complete so that a
  // rollback can put it back as it was.
  struct TKeptKey {
    std::string path;
    std::vector<std::pair<std::string, TRegValue>> values;
  };
  struct TKeptLink {
    std::string path;
    std::string bytes;
    uint32_t mode = 0644;
  };
  std::optional<std::vector<TKeptKey>> earlierKey_;
  std::vector<TKeptLink> earlierLinks_;
};

}  // namespace zel
