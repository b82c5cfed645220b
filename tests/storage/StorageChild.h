// The storage tests start their own program again as a child that stores rows and dies;
// this is the child's side.
#pragma once

inline constexpr const char* kStorageChildFlag = "--storage-child";
// Runs the child named by argv[2]; never returns.
[[noreturn]] void RunStorageChild(int argc, char** argv);
