// The start-up benchmark's reference: a bare Qt window of the demo's size that paints once (a
// plain fill) and then waits, linked to Qt Widgets alone.
#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {

class TBareWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TBareWindow window;
  window.resize(800, 600);
  window.show();
  return app.exec();
}
