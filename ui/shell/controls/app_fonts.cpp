#include "ui/shell/controls/app_fonts.h"

#include "engine/logging.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <future>

// The resource file is compiled into this static library; its initialiser must be referenced
// from code that is linked in, or the linker drops it.
static void initShellResources() { Q_INIT_RESOURCE(shell_resources); }

namespace pelidorn {

namespace {

const QString kMonoFamily = QStringLiteral("Liberation Mono");
const QString kUiFamily = QStringLiteral("Liberation Sans");

// Where Debian's fonts-liberation2 and fonts-noto-cjk put their files.
const char *const kMonoFiles[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-BoldItalic.ttf",
};
const char *const kUiFiles[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf",
};
const char *const kCjkFiles[] = {
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
};

// Adds every file that exists; true when at least the first (regular) face was added.
template <size_t N>
bool addFontFiles(const char *const (&files)[N]) {
    bool first = false;
    for (size_t i = 0; i < N; ++i) {
        const QString path = QString::fromLatin1(files[i]);
        if (!QFile::exists(path))
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0)
            logWarning(QStringLiteral("Failed to load font"), path);
        else if (i == 0)
            first = true;
    }
    return first;
}

std::future<void> &fontConfigurationRead() {
    static std::future<void> read;
    return read;
}

AppFontStatus loadFonts() {
    // The toolkit's font list is read from fontconfig's current configuration; when a worker
    // is reading it, its result is waited for rather than read a second time.
    if (fontConfigurationRead().valid())
        fontConfigurationRead().wait();
    initShellResources();
    AppFontStatus status;
    // The icon font ships with the program; it is added before the font database is first read,
    // so that the system's fonts are listed once, with it.
    const int iconId = QFontDatabase::addApplicationFont(QStringLiteral(":/pelidorn/fonts/MaterialIcons-Regular.ttf"));
    if (iconId >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(iconId);
        status.iconFamily = families.value(0);
    } else {
        logWarning(QStringLiteral("Failed to load font"), QStringLiteral("Material Icons"));
    }
    // Liberation and Noto CJK come from the packages the program depends on, which register them
    // with the system's font configuration; its cache lists them without opening the files. Only
    // a face the configuration does not list is added from its package file: adding a font file
    // makes the toolkit scan every face in it (the CJK collections hold ten faces each) and read
    // the whole font list again, which used to be most of the window's start-up.
    const QFontDatabase db;
    status.monoAvailable = db.hasFamily(kMonoFamily) || addFontFiles(kMonoFiles);
    if (!db.hasFamily(kUiFamily))
        addFontFiles(kUiFiles);
    const QStringList cjk{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK JP")};
    status.cjkAvailable = db.hasFamily(cjk.first()) || addFontFiles(kCjkFiles);
    status.monoFamily = kMonoFamily;
    status.uiFamily = kUiFamily;

    // "Courier New" in any text of the program means the metric-compatible Liberation Mono.
    QFont::insertSubstitution(QStringLiteral("Courier New"), kMonoFamily);
    // Chinese and Japanese characters fall back to Noto CJK before any other installed face.
    QFont::insertSubstitutions(kUiFamily, cjk);
    QFont::insertSubstitutions(kMonoFamily, cjk);
    return status;
}

} // namespace

void startReadingFontConfiguration() {
    std::future<void> &read = fontConfigurationRead();
    if (!read.valid())
        read = std::async(std::launch::async, [] { FcInit(); });
}

const AppFontStatus &ensureAppFonts() {
    static const AppFontStatus status = loadFonts();
    return status;
}

int qtFontWeight(int cssWeight) {
    if (cssWeight <= 150) return QFont::Thin;
    if (cssWeight <= 250) return QFont::ExtraLight;
    if (cssWeight <= 350) return QFont::Light;
    if (cssWeight <= 450) return QFont::Normal;
    if (cssWeight <= 550) return QFont::Medium;
    if (cssWeight <= 650) return QFont::DemiBold;
    if (cssWeight <= 750) return QFont::Bold;
    if (cssWeight <= 850) return QFont::ExtraBold;
    return QFont::Black;
}

namespace {
QFont makeFont(const QString &family, qreal pixelSize, int cssWeight) {
    QFont font(family);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(qtFontWeight(cssWeight));
    return font;
}
} // namespace

QFont monoFont(qreal pixelSize, int cssWeight) {
    QFont font = makeFont(ensureAppFonts().monoFamily, pixelSize, cssWeight);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setFixedPitch(true);
    return font;
}

QFont uiFont(qreal pixelSize, int cssWeight) {
    QFont font = makeFont(ensureAppFonts().uiFamily, pixelSize, cssWeight);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont iconFont(qreal pixelSize) {
    QFont font(ensureAppFonts().iconFamily);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    // Icon names are ligatures in this font; glyphs are addressed by code point, never by text.
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace pelidorn
