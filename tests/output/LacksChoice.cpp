// A data-receiver library with one function missing, for the loader's test.
#include "output/OutPut.h"

extern "C" {
int Setup(const char*) {
    return 1;
}
int Start(void) {
    return 1;
}
int Clear(void) {
    return 1;
}
int Prepare(int, double) {
    return 1;
}
int Send(void) {
    return 1;
}
int Stop(void) {
    return 1;
}
}
