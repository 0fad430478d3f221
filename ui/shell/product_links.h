#pragma once
// The addresses the window links to (documentation, privacy policy, the mail for bugs and
// feature requests); each is one build setting.

#include <QString>

namespace pelidorn {

QString documentationAddress();
QString privacyAddress();
QString supportMailAddress();

} // namespace pelidorn
