// A data-receiver library of another make whose OldQueues answers as a careless peer would: a
// destination with a user name and password in it, a negative count, a null destination, and
// far more destinations than anyone could read.
#include <string>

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
int Choice(char*, int) {
    return 0;
}
OUTPUT_API int OldQueues(const char*, OutPutQueueFn each, void* context) {
    each("mqtt://op:s3cret@10.0.0.9:1883/site/gc1", -5, context);
    each(nullptr, 3, context);
    for (int i = 0; i < 1000; ++i)
        each(("/share/" + std::to_string(i)).c_str(), 1, context);
    return 1002;
}
OUTPUT_API long long DropOldQueue(const char*, const char*) {
    return 7;
}
}
