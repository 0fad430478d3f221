// The one entry of the window library. The executable loads this library only when it opens a
// window, so the console mode never maps the display libraries.
#include "ui/shell/window_app.h"
#include "ui/compare/binary_comparison_page.h"
#include "ui/compare/excel_comparison_page.h"
#include "ui/compare/folder_comparison_page.h"
#include "ui/compare/git_page.h"
#include "ui/compare/merge_page.h"
#include "ui/pdf/pdf_comparison_page.h"
#include "ui/text/file_comparison_page.h"

extern "C" __attribute__((visibility("default"))) int pelidorn_window_main(int argc, char **argv) {
    // The pages of the tab types, before the first tab is built.
    pelidorn::registerTextPages();
    pelidorn::registerComparePages();
    pelidorn::registerMergePage();
    pelidorn::registerPdfPages();
    pelidorn::registerExcelPage();
    pelidorn::registerBinaryViewer();
    pelidorn::registerGitPage();
    return pelidorn::runWindowApplication(argc, argv);
}
