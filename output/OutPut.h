/* The data-receiver library's interface: the program hands it each cycle's composition.
   Plain C so that any receiver can be dropped in beside the program. Texts are
   NUL-terminated UTF-8 of at most 255 characters (OUTPUT_TEXT_MAX), which takes at most
   OUTPUT_TEXT_BYTES bytes without the terminator; a text is never cut inside a character.
   Booleans are int: non-zero is true. */
#ifndef KESTROLA_OUTPUT_H
#define KESTROLA_OUTPUT_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define OUTPUT_API __declspec(dllexport)
#else
#define OUTPUT_API __attribute__((visibility("default")))
#endif

#define OUTPUT_TEXT_MAX 255
/* UTF-8 needs at most four bytes a character. */
#define OUTPUT_TEXT_BYTES (4 * OUTPUT_TEXT_MAX)

/* Sets the receiver text: where Send delivers (a mail directory, or plant outputs; see the
   README). The library remembers the last one it accepted, so Send also works without Setup. */
OUTPUT_API int Setup(const char* directory);
/* Opens a delivery session. */
OUTPUT_API int Start(void);
/* Forgets every value prepared so far. */
OUTPUT_API int Clear(void);
/* Queues component `number` (1..16) with its concentration. */
OUTPUT_API int Prepare(int number, double concentration);
/* Delivers exactly the values prepared since the last Clear; non-zero when delivered. */
OUTPUT_API int Send(void);
/* Closes the delivery session. */
OUTPUT_API int Stop(void);
/* Lets the operator choose a mail directory, starting at `text`. On a choice the new receiver
   text is written into `text` (at most capacity-1 bytes and a NUL) and the result is non-zero;
   a choice that does not fit is refused with a message. */
OUTPUT_API int Choice(char* text, int capacity);

typedef int (*OutPutSetupFn)(const char*);
typedef int (*OutPutVoidFn)(void);
typedef int (*OutPutPrepareFn)(int, double);
typedef int (*OutPutChoiceFn)(char*, int);

#ifdef __cplusplus
}
#endif

#endif
