// A data-receiver library that records what the program hands it, for the loader's tests;
// the test reaches the records through the extra functions at the end.
#include <cstring>
#include <string>

#include "output/OutPut.h"

namespace {
std::string gSetup = "(none)";
std::string gChoiceIn;
int gChoiceCapacity = 0;
std::string gChoiceReply;
} // namespace

extern "C" {
OUTPUT_API int Setup(const char* directory) {
    gSetup = directory ? directory : "(null)";
    return 1;
}
OUTPUT_API int Start(void) {
    return 1;
}
OUTPUT_API int Clear(void) {
    return 1;
}
OUTPUT_API int Prepare(int, double) {
    return 1;
}
OUTPUT_API int Send(void) {
    return 1;
}
OUTPUT_API int Stop(void) {
    return 1;
}
OUTPUT_API int Choice(char* text, int capacity) {
    gChoiceIn = text;
    gChoiceCapacity = capacity;
    if (gChoiceReply.empty() || static_cast<int>(gChoiceReply.size()) >= capacity)
        return 0;
    std::memcpy(text, gChoiceReply.c_str(), gChoiceReply.size() + 1);
    return 1;
}

OUTPUT_API const char* RecordedSetup(void) {
    return gSetup.c_str();
}
OUTPUT_API const char* RecordedChoice(void) {
    return gChoiceIn.c_str();
}
OUTPUT_API int RecordedCapacity(void) {
    return gChoiceCapacity;
}
OUTPUT_API void SetChoiceReply(const char* reply) {
    gChoiceReply = reply;
}
}
