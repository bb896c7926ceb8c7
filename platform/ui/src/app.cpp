#include "ui/app.h"

#include <QApplication>

namespace lr::ui {

namespace {

QtMessageHandler g_previous = nullptr;

// The offscreen platform cannot raise windows nor fix their size for a
// window manager (there is none); its complaints about that are noise.
void Messages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains(QLatin1String("does not support raise()")) ||
      text.contains(QLatin1String("does not support propagateSizeHints()")))
    return;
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
