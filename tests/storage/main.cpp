// Test program of the storage service: a Qt application around GoogleTest, or a child
// process that the durability tests start and kill.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstring>

#include "StorageChild.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], kStorageChildFlag) == 0)
        RunStorageChild(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
