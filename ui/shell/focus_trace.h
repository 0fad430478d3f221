#pragma once
// A trace of where the keyboard focus goes, for checking the window's keyboard and screen-reader
// paths: each time the focus moves, one line tells what a screen reader learns of the control that
// took it (role, accessible name, checked state, window title); a button holding the focus reports
// its check changes too. Off unless the logging rule "pelidorn.focus.debug=true" turns it on
// (QT_LOGGING_RULES), so a normal run pays nothing.

class QWidget;
class QString;

namespace pelidorn {

// Installs the trace when its logging category is enabled; call once the application exists.
void installFocusTrace();

// The line the trace writes for a control: role, "name", [checked] and the window's title.
QString describeForFocusTrace(QWidget *widget);

} // namespace pelidorn
