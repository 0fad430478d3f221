#pragma once
// The system's text for an error number, in the language the environment asks for. The console
// does not take the C library's locale from the environment when it starts (nothing else it
// does depends on it, and reading the locale's files is a good share of a start), so the text is
// looked up under the environment's locale here: the text strerror gives once a program has set
// its locale from the environment, which is what the window does.

#include <QString>

namespace pelidorn {

QString systemErrorText(int error);

} // namespace pelidorn
