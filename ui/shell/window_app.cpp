#include "ui/shell/window_app.h"

#include "app/settings_store.h"
#include "app/window_start.h"
#include "engine/logging.h"
#include "semantic/install.h"
#include "ui/shell/window_geometry.h"

#include <QApplication>
#include <QWidget>

namespace pelidorn {

int runWindowApplication(int argc, char **argv) {
    QApplication app(argc, argv);
    installSemanticDiff();
    setUpLogging(LoggingMode::window);
    const AppStart start = appStartFromArguments(QApplication::arguments().mid(1));
    SettingsStore &store = SettingsStore::shared();
    const SavedWindowGeometry saved = readSavedWindowGeometry(store);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Pelidorn"));
    window.setMinimumSize(int(minWindowWidth), int(minWindowHeight));
    window.resize(initialWindowSize(saved, currentDisplays()).toSize());
    window.show();
    return app.exec();
}

} // namespace pelidorn
