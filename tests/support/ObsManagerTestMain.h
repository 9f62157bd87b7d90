#pragma once

#include "app/ObsManager.h"

#include <QTest>

// Like QTEST_MAIN, but with the program's application object, so that App() works in the test.
#define CASTREL_TEST_MAIN(TestObject)                                                              \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        ObsManager app(argc, argv);                                                                \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
