// Main of the test programs of the layers without a display: an event loop for background jobs
// and nothing more. The semantic diff's hook is not installed here; a program that needs it
// installs it as the application does.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
