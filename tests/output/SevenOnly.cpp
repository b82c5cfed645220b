// A data-receiver library of another make: the seven calls and nothing more. It counts the
// values sent, so the loader's test sees the calls arrive.
#include "output/OutPut.h"

namespace {
int prepared = 0;
} // namespace

extern "C" {
int Setup(const char*) {
    return 1;
}
int Start(void) {
    return 1;
}
int Clear(void) {
    prepared = 0;
    return 1;
}
int Prepare(int, double) {
    ++prepared;
    return 1;
}
int Send(void) {
    return prepared > 0 ? 1 : 0;
}
int Stop(void) {
    return 1;
}
int Choice(char*, int) {
    return 0;
}
}
