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
/* Delivers exactly the values prepared since the last Clear; non-zero when delivered (for a
   broker: safely queued while its link works). It never waits for a broker except in a link test
   (see SetKind); a file drop waits at most 2 s for its file (see the README). */
OUTPUT_API int Send(void);
/* Closes the delivery session. */
OUTPUT_API int Stop(void);
/* Lets the operator choose a mail directory, starting at `text`. On a choice the new receiver
   text is written into `text` (at most capacity-1 bytes and a NUL) and the result is non-zero;
   a choice that does not fit is refused with a message. */
OUTPUT_API int Choice(char* text, int capacity);

/* Optional entry points. The program looks each one up by name when it loads the library and
   calls it only when the library exports it, so a receiver that exports only the seven calls
   above works as before. Each returns non-zero when it took the value. */

/* What the next Send delivers. Clear sets it back to a process cycle. */
#define OUTPUT_KIND_PROCESS 0   /* a cycle of a normal cyclic or single run */
#define OUTPUT_KIND_REFERENCE 1 /* a reference-gas test cycle */
#define OUTPUT_KIND_LINKTEST 2  /* the settings dialog's test of the receiver */
OUTPUT_API int SetKind(int kind);
/* Names component `number` (1..16) and its unit (UTF-8 texts as above); called when a run
   starts and whenever the operator renames a component. */
OUTPUT_API int Describe(int number, const char* name, const char* unit);
/* The analyser's state as bits, called whenever it changes. */
#define OUTPUT_STATE_WARNING 1   /* a warning is shown to the operator */
#define OUTPUT_STATE_LINK_LOST 2 /* the instrument is silent or being recovered */
OUTPUT_API int SetState(int state);
/* The expected time between two cycles of the run, in milliseconds; 0 when no cyclic run is
   going (nothing is then expected, and nothing is stale). */
OUTPUT_API int SetCycleTime(int milliseconds);
/* A gas property of the next Send (keys as kestrola-gas prints them: "total", "M", "Z",
   "Hc_G", "Hc_N", "Hm_G", "Hm_N", "Hv_G", "Hv_N", "D", "G", "W_G", "W_N"). Clear forgets
   them. */
OUTPUT_API int PrepareProperty(const char* key, double value);
/* The gas-quality flags of the next Send. Clear forgets them. */
#define OUTPUT_FLAG_TOTAL_OUT 1     /* the un-normalised total is outside its limits */
#define OUTPUT_FLAG_Z_LOW 2         /* compression factor below 0.9: volumetric values unsure */
#define OUTPUT_FLAG_UNKNOWN_SHARE 4 /* too much of the gas is outside the property table */
#define OUTPUT_FLAG_Z_INVALID 8     /* compression factor at or below 0: no real-gas value */
OUTPUT_API int PrepareFlags(int flags);

/* Old queues: cycles waiting in the receiver's queue for destinations that the receiver text
   `text` does not name (an empty text names none), left when the operator changed the text.
   Calls `each` once per such destination, oldest first, with the destination as it may be
   shown (never with a user name or password), how many cycles wait for it, and `context`.
   Returns how many destinations it named, or -1 when `text` cannot be read or the queue
   cannot be opened. */
typedef void (*OutPutQueueFn)(const char* destination, long long cycles, void* context);
OUTPUT_API int OldQueues(const char* text, OutPutQueueFn each, void* context);
/* Drops the cycles waiting for `destination` as OldQueues gave it, unless `text` names it; the
   library logs it. Returns how many cycles were dropped, or -1 on failure. */
OUTPUT_API long long DropOldQueue(const char* text, const char* destination);

/* Why a delivery failed: the newest few distinct warnings the library logged since Start, one
   a line, oldest first (the same texts its log holds, never with a password), written into `text` as UTF-8 of at most capacity-1 bytes
   and a NUL, cut only between characters. Returns non-zero when there is one and `text` can
   hold a NUL and more; otherwise 0 and `text` untouched. */
OUTPUT_API int LastError(char* text, int capacity);

/* Records that travel beside the cycles, each kind with its own sequence number. */
#define OUTPUT_RECORD_EVENT 1   /* an entry of the program's log */
#define OUTPUT_RECORD_AVERAGE 2 /* a closed averaging period */
/* Delivers one record: `json` is a UTF-8 JSON object of any length. Non-zero when taken (for a
   broker: safely queued). A broker gets it under <prefix>/event or <prefix>/average with QoS 1
   and "seq" added; a record never delays a cycle. Unknown kinds are refused (0). */
OUTPUT_API int SendRecord(int kind, const char* json);

typedef int (*OutPutSetupFn)(const char*);
typedef int (*OutPutVoidFn)(void);
typedef int (*OutPutPrepareFn)(int, double);
typedef int (*OutPutChoiceFn)(char*, int);
typedef int (*OutPutIntFn)(int);
typedef int (*OutPutDescribeFn)(int, const char*, const char*);
typedef int (*OutPutPropertyFn)(const char*, double);
typedef int (*OutPutOldQueuesFn)(const char*, OutPutQueueFn, void*);
typedef long long (*OutPutDropOldQueueFn)(const char*, const char*);
typedef int (*OutPutRecordFn)(int, const char*);

#ifdef __cplusplus
}
#endif

#endif
