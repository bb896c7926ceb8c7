#include "ui/app.h"

#include <QApplication>

namespace lr::ui {

namespace {

QtMessageHandler g_previous = nullptr;

// The offscreen platform cannot raise windows; the layer keeps the stacking
// order itself, so the platform's complaint is noise.
void Messages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains(QLatin1String("does not support raise()"))) return;
  if (g_previous) g_previous(type, context, text);
}

}  // namespace

struct Application::Impl {
  Impl(int& argc, char** argv) : app(argc, argv) {
    QApplication::setStyle(QStringLiteral("Fusion"));
    g_previous = qInstallMessageHandler(Messages);
  }
  ~Impl() { qInstallMessageHandler(g_previous); }
  QApplication app;
};

Application::Application(int& argc, char** argv) : impl_(new Impl(argc, argv)) {}
Application::~Application() { delete impl_; }

}  // namespace lr::ui
