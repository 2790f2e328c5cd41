// The start-up benchmark's reference: a bare Qt window of the demo's size that shows a picture
// (the demo's title picture, decoded before the window is shown) and then waits, linked to Qt
// Widgets alone.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace {

class TBareWindow : public QWidget {
 public:
  explicit TBareWindow(QImage picture) : picture_(std::move(picture)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(0, 0, picture_);
  }

 private:
  QImage picture_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TBareWindow window(QImage(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString()));
  window.resize(800, 600);
  window.show();
  return app.exec();
}
