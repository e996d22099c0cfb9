// Test entry point of the core's suites: no application object, no GUI library.
#include <gtest/gtest.h>

#include "test_config_home.h"

int main(int argc, char** argv) {
    velko_test::UsePrivateConfigHome();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
