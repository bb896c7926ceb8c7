#include "ui/app.h"

#include <QApplication>

namespace lr::ui {

struct Application::Impl {
  Impl(int& argc, char** argv) : app(argc, argv) { QApplication::setStyle(QStringLiteral("Fusion")); }
  QApplication app;
};

Application::Application(int& argc, char** argv) : impl_(new Impl(argc, argv)) {}
Application::~Application() { delete impl_; }

}  // namespace lr::ui
