#include <gtest/gtest.h>

#include <cstdlib>

#ifdef ZEL_TEST_QT
#include <QApplication>
#endif

// Every test program starts here: a headless, private environment (no display, no sound card,
// a runtime folder of its own), then a QApplication on Qt's offscreen platform where needed.
int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_RUNTIME_DIR", ZEL_TEST_RUNTIME_DIR, 1);
  setenv("ALSOFT_DRIVERS", "null", 1);
  setenv("ZEL_GAME_DIR", ZEL_TEST_GAME_DIR, 0);
  setenv("ZEL_TEST_DATA", ZEL_TEST_DATA_DIR, 0);
#ifdef ZEL_TEST_QT
  QApplication app(argc, argv);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
