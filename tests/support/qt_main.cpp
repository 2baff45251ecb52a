// The main of the suites whose code needs an event loop without windows:
// queued error boxes, port notices, the serial port's notifiers. Every test
// runs under one QCoreApplication, as the program's code does.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
