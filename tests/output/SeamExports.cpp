// What the tests' seamed copy of the library exports beside the receiver's calls: its seam
// (a hook before each call that may block, the exit wait's clock) and the exit itself, so that
// a test can hang a share or a name server and watch the library cope.
#include "output/OutPut.h"
#include "output/Platform.h"
#include "output/Receiver.h"

extern "C" {

OUTPUT_API void OutPutSeamSetHook(OutPutPlatform::TCallHook hook) {
    OutPutPlatform::SetCallHook(hook);
}

// Stops the exit wait's clock where it is, then moves it on by `milliseconds`.
OUTPUT_API void OutPutSeamAdvanceClock(long long milliseconds) {
    OutPutPlatform::AdvanceClock(std::chrono::milliseconds(milliseconds));
}

// What the library's exit handler does.
OUTPUT_API void OutPutSeamShutdown(void) {
    TReceiver::Instance().Shutdown();
}

} // extern "C"
