// A data-receiver library that has only the first of the functions the program binds.
extern "C" __attribute__((visibility("default"))) void Setup(const char* directory) {
    (void)directory;
}
