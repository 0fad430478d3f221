#pragma once
// Start-up of the window: the application object, logging, the saved geometry, the
// single-instance server and the window root, run until the window closes.

namespace pelidorn {

// Runs the window for the process's arguments; gives the process's exit code.
int runWindowApplication(int argc, char **argv);

} // namespace pelidorn
