#include <QCoreApplication>
#include <gtest/gtest.h>

// QProcess wants an application object; the program under test has none.
int main(int argc, char** argv)
{
    QCoreApplication App(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
