/*
 * Provides four modal message forms and the application title that they and other code show. Each
 * public call builds a TButtonDialog on the stack and fills in its caption and label through
 * EditionText. It then adds buttons whose clicks set Result and close the form, sets the
 * accelerator match order and first focus, runs exec, and reads Result. Accelerators are worked
 * out in showEvent from the captions, in match order, and keyPressEvent compares a key byte
 * against them. The title lives in a function-local optional and falls back to the application's
 * name until one is set.
 */
#include "platform/Dialogs.h"

#include <QDialog>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/DialogText.h"
#include "platform/DialogWidgets.h"
#include "platform/TextCodec.h"

namespace zel {

namespace {

// Kept here rather than as the toolkit's display name, which the window system would append to
// every window's title ("Setup - Installer").
std::optional<QString>& TitleStore() {
  // Empty until SetApplicationTitleText runs; once set, the stored text replaces the application
  // name for every later call.
  static std::optional<QString> title;
  return title;
}

}  // namespace

QString ApplicationTitleText() {
  return TitleStore() ? *TitleStore() : QCoreApplication::applicationName();
}

void SetApplicationTitleText(const QString& title) { TitleStore() = title; }

std::string ApplicationTitle() {
  // Goes to edition bytes by way of UTF-8, the reverse of SetApplicationTitle's path.
  return EditionBytesLossy(ApplicationTitleText().toUtf8().toStdString());
}

void SetApplicationTitle(const std::string& title) {
  SetApplicationTitleText(QString::fromStdString(ToUtf8(title)));
}

namespace {

// Every button has this size; FitToText uses kButtonWidth to centre the single button.
constexpr int kButtonWidth = 113;
constexpr int kButtonHeight = 25;

// Returns a reference to one of its arguments. The result must be used while both strings live,
// which holds below because AddButton copies the caption into captions_ within the same
// expression.
const std::string& OrDefault(const std::string& caption, const std::string& fallback) {
  return caption.empty() ? fallback : caption;
}

// The common body of the four message forms: a label, a few buttons with their accelerators,
// and a result the buttons set.
class TButtonDialog : public QDialog {
 public:
  // closeBox adds the system menu and close button. initialResult is what Result keeps when the
  // form closes without a button that sets one, such as by Escape or the close box.
  TButtonDialog(const char* name, QWidget* owner, int clientWidth, int clientHeight,
                bool closeBox, int32_t initialResult)
      : QDialog(owner), Result(initialResult) {
    setObjectName(name);
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (closeBox) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    setFixedSize(clientWidth, clientHeight);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    // 409 by 49 is the label size that FitToText treats as the form's own; texts that fit it leave
    // the form as built.
    Label1->setGeometry(8, 8, 409, 49);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font(FormText("\x82l\x82r \x83S\x83V\x83" "b\x83N"));  // "MS Gothic"
    font.setPixelSize(13);
    Label1->setFont(font);
  }

  // Adds a button; clicking it sets `result` (unless it only closes) and closes the form.
  QPushButton* AddButton(const char* name, const std::string& caption, int left, int top,
                         std::optional<int32_t> result) {
    auto* b = new QPushButton(this);
    b->setObjectName(name);
    b->setGeometry(left, top, kButtonWidth, kButtonHeight);
    b->setText(EditionText(caption));
    captions_.push_back(caption);
    buttons_.push_back(b);
    // result is captured by value. The single-button form passes none, so its Result stays at the
    // initial value. Every button closes as Accepted, so callers read Result, not exec's return.
    connect(b, &QPushButton::clicked, this, [this, result] {
      if (result) Result = *result;
      done(QDialog::Accepted);
    });
    return b;
  }

  // Widens and lengthens the form to show a long text whole, as far as the screen allows (the
  // label wraps then), and keeps the button centred under it. Short texts keep the form's size.
  void FitToText(QPushButton* button) {
    constexpr int kLabelWidth = 409, kLabelHeight = 49;
    QScreen* screen = parentWidget() && parentWidget()->screen() ? parentWidget()->screen()
                                                                 : QGuiApplication::primaryScreen();
    // With no screen at all, an 800 by 600 area is assumed.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    // Room for the window frame around the form, the margins and the button row.
    const int maxWidth = std::max(kLabelWidth, area.width() - 11 - 32);
    const int maxHeight = std::max(kLabelHeight, area.height() - 51 - 64);
    const QFontMetrics metrics(Label1->font());
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    // The first measure is at the widest width allowed. A text that fits 409 by 49 even there
    // returns with the form unchanged.
    QRect need = metrics.boundingRect(QRect(0, 0, maxWidth, 0), flags, Label1->text());
    if (need.width() <= kLabelWidth && need.height() <= kLabelHeight) return;
    // As narrow as the text allows at the form's own width, wider only when it must be.
    const QRect atWidth = metrics.boundingRect(QRect(0, 0, kLabelWidth, 0), flags, Label1->text());
    // For example, a text that wraps at 409 pixels into 120 rows of height keeps width 409 and
    // grows to 120, provided 120 is within maxHeight. Only text too tall at 409 keeps the wide
    // measure.
    if (atWidth.width() <= kLabelWidth && atWidth.height() <= maxHeight) need = atWidth;
    const int width = std::clamp(need.width(), kLabelWidth, maxWidth);
    const int height = std::clamp(need.height(), kLabelHeight, maxHeight);
    Label1->setWordWrap(true);
    Label1->setGeometry(8, 8, width, height);
    // The margins restore the built size: 409 + 11 = 420 and 49 + 51 = 100. height + 23 puts the
    // button at 72 for the default 49, as the forms place it.
    setFixedSize(width + 11, height + 51);
    button->move((width + 11 - kButtonWidth) / 2, height + 23);
  }

  // Buttons in the order a key press is matched against their accelerators.
  void SetMatchOrder(std::vector<QPushButton*> order) { matchOrder_ = std::move(order); }
  void SetFirstFocus(QPushButton* b) { firstFocus_ = b; }

  QLabel* Label1 = nullptr;
  int32_t Result;

 protected:
  void showEvent(QShowEvent* e) override {
    QDialog::showEvent(e);
    accelerators_.clear();
    for (QPushButton* b : matchOrder_) {
      size_t i = 0;
      while (i < buttons_.size() && buttons_[i] != b) ++i;
      // Each button in match order finds its caption by pointer in buttons_. A button not added
      // through AddButton gets no accelerator.
      accelerators_.push_back(i < captions_.size() ? AcceleratorOf(captions_[i]) : std::nullopt);
    }
    if (firstFocus_) firstFocus_->setFocus();
  }

  void keyPressEvent(QKeyEvent* e) override {
    if (const auto key = KeyByte(*e)) {
      const auto hits = MatchAccelerators(accelerators_, *key);
      // Every button whose accelerator matches is clicked, in match order, and the key is
      // consumed.
      for (size_t i : hits) matchOrder_[i]->click();
      if (!hits.empty()) {
        e->accept();
        return;
      }
    }
    // Keys without a matching accelerator go to QDialog, which handles Escape and Enter.
    QDialog::keyPressEvent(e);
  }

 private:
  std::vector<std::string> captions_;
  std::vector<QPushButton*> buttons_;
  std::vector<QPushButton*> matchOrder_;
  std::vector<std::optional<char>> accelerators_;
  QPushButton* firstFocus_ = nullptr;
};

// Caption, label and default captions as the message forms take them.
struct TMessageTexts {
  QString caption;
  std::string label;
};

TMessageTexts MessageTexts(const std::string& title, const std::string& text) {
  // An empty title becomes the application title; otherwise ExpandAppTitle puts the application
  // title into the given one.
  const std::string caption = title.empty() ? ApplicationTitle() : ExpandAppTitle(title, ApplicationTitle());
  return {EditionText(caption), ExpandLineBreaks(text, "\r\n")};
}

}  // namespace

void ShowMessageDialog(const std::string& title, const std::string& text,
                       const std::string& buttonCaption, QWidget* owner) {
  // An empty text shows nothing and returns at once, like the other forms, which return 1 then.
  if (text.empty()) return;
  const auto texts = MessageTexts(title, text);
  TButtonDialog form("Dialog1Button", owner, 420, 100, false, 0);
  form.setWindowTitle(texts.caption);
  form.Label1->setText(EditionText(texts.label));
  // No result is passed, so the button only closes the form.
  QPushButton* ok = form.AddButton("Button1", OrDefault(buttonCaption, "OK"), 153, 72, std::nullopt);
  // Only this form resizes to its text; the others keep their built size.
  form.FitToText(ok);
  form.SetMatchOrder({ok});
  form.SetFirstFocus(ok);
  form.exec();
}

int32_t AskYesNo(const std::string& title, const std::string& text, const std::string& yesCaption,
                 const std::string& noCaption, QWidget* owner) {
  if (text.empty()) return 1;
  const auto texts = MessageTexts(title, text);
  TButtonDialog form("Dialog2Button", owner, 420, 100, false, 0);
  form.setWindowTitle(texts.caption);
  form.Label1->setText(EditionText(texts.label));
  QPushButton* yes = form.AddButton("Button1", OrDefault(yesCaption, "Yes"), 176, 72, 1);
  QPushButton* no = form.AddButton("Button2", OrDefault(noCaption, "No"), 296, 72, 0);
  // Tab goes from No to Yes. Focus and the first accelerator match both start on No.
  QWidget::setTabOrder(no, yes);
  form.SetMatchOrder({no, yes});
  form.SetFirstFocus(no);
  form.exec();
  // Escape leaves the initial 0, so it reads as no.
  return form.Result;
}

int32_t AskYesNoCancel(const std::string& title, const std::string& text,
                       const std::string& yesCaption, const std::string& noCaption,
                       const std::string& cancelCaption, QWidget* owner) {
  if (text.empty()) return 1;
  const auto texts = MessageTexts(title, text);
  TButtonDialog form("Dialog3Button", owner, 420, 100, false, 0);
  form.setWindowTitle(texts.caption);
  form.Label1->setText(EditionText(texts.label));
  QPushButton* yes = form.AddButton("Button1", OrDefault(yesCaption, "Yes"), 176, 72, 1);
  QPushButton* no = form.AddButton("Button2", OrDefault(noCaption, "No"), 296, 72, 0);
  // Cancel sits at the left, apart from Yes and No on the right.
  QPushButton* cancel = form.AddButton("Button3", OrDefault(cancelCaption, "Cancel"), 8, 71, -1);
  QWidget::setTabOrder(yes, no);
  QWidget::setTabOrder(no, cancel);
  form.SetMatchOrder({no, yes, cancel});
  form.SetFirstFocus(yes);
  form.exec();
  // 1 for yes, 0 for no or a close without a button, -1 for cancel.
  return form.Result;
}

int32_t AskCloseAction(const std::string& title, const std::string& text,
                       const std::string& exitCaption, const std::string& resetCaption,
                       const std::string& cancelCaption, QWidget* owner) {
  if (text.empty()) return 1;
  // Read once and shared by every expansion below.
  const std::string app = ApplicationTitle();
  // This form breaks lines as LF CR.
  const auto expand = [&app](const std::string& s) {
    return ExpandLineBreaks(ExpandAppTitle(s, app), "\n\r");
  };
  // The close box is on, and the initial -1 makes the close box or Escape count as cancel.
  TButtonDialog form("ExitDialog", owner, 425, 98, true, -1);
  // An empty title becomes the placeholder, which expand turns into the application title.
  form.setWindowTitle(EditionText(expand(title.empty() ? std::string("%%%app") : title)));
  form.Label1->setText(EditionText(expand(text)));
  // The label is moved up and made 65 high. FitToText is not called, so it keeps this size.
  form.Label1->setGeometry(8, 0, 409, 65);
  QPushButton* reset = form.AddButton("Button1", expand(OrDefault(resetCaption, "No")), 8, 72, 0);
  QPushButton* cancel =
      form.AddButton("Button2", expand(OrDefault(cancelCaption, "Cancel")), 304, 72, -1);
  // Left to right the buttons are reset at 8, exit at 184 and cancel at 304; the object names
  // follow creation order instead.
  QPushButton* exit = form.AddButton("Button3", expand(OrDefault(exitCaption, "Yes")), 184, 72, 1);
  form.SetMatchOrder({cancel, exit, reset});
  // Focus starts on Cancel, which also matches accelerators first.
  form.SetFirstFocus(cancel);
  form.exec();
  return form.Result;
}

}  // namespace zel
