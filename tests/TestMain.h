#pragma once
// The main() of a test whose program may have played sound: as QTEST_MAIN
// and QTEST_GUILESS_MAIN, but the process ends the way the reader itself
// ends (speech::EndProgram), after the test object and the application are
// gone.
#include "speech/ProgramEnd.h"

#include <QtTest>

#define READER_TEST_MAIN_WITH(AppClass, TestObject)                                                          \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        int status = 0;                                                                                      \
        {                                                                                                    \
            AppClass app(argc, argv);                                                                        \
            app.setAttribute(Qt::AA_Use96Dpi, true);                                                         \
            TestObject tc;                                                                                   \
            QTEST_SET_MAIN_SOURCE_PATH                                                                       \
            status = QTest::qExec(&tc, argc, argv);                                                          \
        }                                                                                                    \
        speech::EndProgram(status);                                                                          \
    }

#define READER_TEST_MAIN(TestObject) READER_TEST_MAIN_WITH(QApplication, TestObject)
#define READER_TEST_GUILESS_MAIN(TestObject) READER_TEST_MAIN_WITH(QCoreApplication, TestObject)
