#include "TestChild.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {
constexpr const char* kChildFlag = "--test-child";

std::map<std::string, TChildMain>& registry() {
    static std::map<std::string, TChildMain> children;
    return children;
}
} // namespace

TTestChild::TTestChild(const char* name, TChildMain body) {
    registry()[name] = body;
}

void StartTestChild(QProcess& process, const QString& name, const QStringList& args) {
    process.start(QCoreApplication::applicationFilePath(),
                  QStringList{QString::fromLatin1(kChildFlag), name} + args);
}

bool RunTestChildIfAsked(int argc, char** argv, int& exitCode) {
    if (argc < 3 || std::strcmp(argv[1], kChildFlag) != 0)
        return false;
    const auto it = registry().find(argv[2]);
    if (it == registry().end()) {
        std::fprintf(stderr, "no test child named %s\n", argv[2]);
        exitCode = 2;
        return true;
    }
    QStringList args;
    for (int i = 3; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    exitCode = it->second(args);
    return true;
}
