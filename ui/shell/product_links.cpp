/*
 * Turns three build-time macros into strings; a value set by the build wins over the default here
 * and must be a quoted literal, since QStringLiteral takes its text at compile time.
 */
#include "ui/shell/product_links.h"

#ifndef PELIDORN_DOCUMENTATION_URL
#define PELIDORN_DOCUMENTATION_URL "https://pelidorn.app/docs"
#endif
#ifndef PELIDORN_PRIVACY_URL
#define PELIDORN_PRIVACY_URL "https://pelidorn.app/privacy"
#endif
#ifndef PELIDORN_SUPPORT_MAIL
#define PELIDORN_SUPPORT_MAIL "support@pelidorn.app"
#endif

namespace pelidorn {

QString documentationAddress() { return QStringLiteral(PELIDORN_DOCUMENTATION_URL); }
QString privacyAddress() { return QStringLiteral(PELIDORN_PRIVACY_URL); }
QString supportMailAddress() { return QStringLiteral(PELIDORN_SUPPORT_MAIL); }

} // namespace pelidorn
