// The main function of a test program with windows: the one application
// object of the program, on Qt's offscreen platform unless told otherwise
// (the test list is also read by running the program at build time).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/app.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  lr::ui::Application app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
