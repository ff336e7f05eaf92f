/* Playback library: opens recordings, reports their header length and continuation values,
 * and replays them as frames on its own threads. Ports 0 to 15, one open file per port.
 * All functions return nonzero on success and 0 on failure unless stated otherwise. */
#ifndef CORVANE_PLAYBACK_H
#define CORVANE_PLAYBACK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library (built with PLAYBACK_BUILDING) exports these functions and nothing else; its
 * users import them from libplayback.dll on Windows. */
#if defined(_WIN32) && defined(PLAYBACK_BUILDING)
#define PLAYBACK_API __declspec(dllexport)
#elif defined(_WIN32)
#define PLAYBACK_API __declspec(dllimport)
#else
#define PLAYBACK_API __attribute__((visibility("default")))
#endif

#define PLAYBACK_PORTS 16
#define PLAYBACK_HEADER_LENGTH 40

/* One frame handed to the frame callback; valid only during the call. */
typedef struct PlaybackFrame {
    const uint8_t* data;  /* one pack's bytes (clocks already rewritten when asked) */
    int32_t size;         /* byte count */
    uint32_t frameNumber; /* video frame number within the continued timeline */
    uint32_t timeMs;      /* latest PTS so far, ms from clock 0 (playback/FORMAT.md) */
    uint32_t reserved;
} PlaybackFrame;

/* What the recording open on a port is and when it was made, for a report or a check before
 * joining (Playback_GetInfo). */
typedef struct PlaybackInfo {
    int64_t startTimeUs;  /* wall-clock start from our header, microseconds since 1970;
                             0 when unknown (a bare stream, or a header without it) */
    uint32_t durationMs;  /* end of its timeline minus its start, from its clocks; 0 without
                             timestamps */
    uint32_t tag;         /* the stream tag (value3): equal tags can continue each other */
    int32_t headerLength; /* 40 with our header, 0 for a bare program stream */
    uint8_t videoCodec;   /* as in the header: 0 unknown, 1 MPEG-1, 2 MPEG-2, 3 H.264, 4 H.265 */
    uint8_t audioCodec;   /* 0 none, 1 MPEG audio, 2 AC-3, 3 LPCM */
    uint16_t width;
    uint16_t height;
    uint32_t frameRateNum; /* frames per second = num / den; 0 when unknown */
    uint32_t frameRateDen;
} PlaybackInfo;

typedef void (*PlaybackIndexCallback)(int32_t port, uintptr_t user);
typedef void (*PlaybackFrameCallback)(int32_t port, const PlaybackFrame* frame, uintptr_t user);
/* The file's bytes as a replay reads them, on the replay thread, before any clock is
 * rewritten: first the recording's header (offset 0, its header length), then each block of
 * the body in file order. */
typedef void (*PlaybackReadCallback)(int32_t port, uint64_t offset, const uint8_t* data,
                                     int32_t size, uintptr_t user);

/* `path` is UTF-8 on every OS (on Windows it may name any file, whatever the code page). Only
 * a regular file that is a recording opens; the open never waits (a FIFO, a pipe, a device). */
PLAYBACK_API int32_t Playback_OpenFile(int32_t port, const char* path);
PLAYBACK_API int32_t Playback_Stop(int32_t port);
PLAYBACK_API int32_t Playback_CloseFile(int32_t port);
/* Header length of the recording opened last (40 with our header, 0 for a bare stream;
 * 0 before any open and after a failed one). */
PLAYBACK_API int32_t Playback_GetHeaderLength(void);
/* The index callback: called once per file when its index is built, by the first replay that
 * reaches the end, or by a build of its own when set while a file is open and no replay runs;
 * at once when the index is already built; never after Playback_CloseFile returns. */
PLAYBACK_API int32_t Playback_SetIndexCallback(int32_t port, PlaybackIndexCallback callback,
                                               uintptr_t user);
/* Fills value1, value2, value3 describing how a following recording continues this one. */
PLAYBACK_API int32_t Playback_GetContinuation(int32_t port, uint32_t* value1, uint32_t* value2,
                                              uint32_t* value3);
/* Installs the frame callback for the next replay. Low byte 0 of the result: refused (no
 * file open, or value3 neither 0 nor the open recording's stream tag). */
PLAYBACK_API int32_t Playback_SetFrameCallback(int32_t port, int32_t rewrite, int32_t paced,
                                               uint32_t value2, uint32_t value1, uint32_t value3,
                                               PlaybackFrameCallback callback, uintptr_t user);
/* The message posted (once per replay, wparam = port) to the window when replay reaches the
 * end of the file or stops on a read error. Playback_Stop returns once no callback can run;
 * never call Stop or CloseFile from inside a callback. */
PLAYBACK_API int32_t Playback_SetEndMessage(int32_t port, uintptr_t window, uint32_t message);
PLAYBACK_API int32_t Playback_Play(int32_t port, uintptr_t window);
/* How far the replay started last on the port has read the file: the offset just past the
 * last byte it has delivered or skipped (garbage, zeros, a sparse hole), so it grows also
 * while no frame comes. Once the replay reached the end it equals the file's size as read;
 * less means the file ended early or a read failed. It keeps its value after the replay ends
 * and after Playback_Stop, until the file is closed or the next replay starts (0 before the
 * first replay). 0 (failure) when the port has no open file. It never waits for another call
 * on the port, so any thread may poll it while a replay runs. */
PLAYBACK_API int32_t Playback_GetReplayPosition(int32_t port, uint64_t* offset);
/* Installs the read callback for the replays of the file open on the port (nullptr: none),
 * for checksums of what was read; it is cleared when the file is closed. 0 when no file is
 * open. */
PLAYBACK_API int32_t Playback_SetReadCallback(int32_t port, PlaybackReadCallback callback,
                                              uintptr_t user);
/* Fills `info` for the file open on the port; 0 when none is open. What the stream holds: its
 * codec, picture size and frame rate come from the stream's head where it states them, also
 * when the header says otherwise (see Playback_GetHeaderInfo). */
PLAYBACK_API int32_t Playback_GetInfo(int32_t port, PlaybackInfo* info);

/* What the last Playback_OpenFile on a port found (Playback_GetOpenResult). */
#define PLAYBACK_OPEN_NONE 0 /* no open on the port yet, or an invalid port */
#define PLAYBACK_OPEN_OK 1   /* a recording with something to replay */
#define PLAYBACK_OPEN_NOTHING_TO_PLAY                                                        \
    2                                 /* opened (our header or a pack start) but it holds no \
                                         video frame, nor an audio frame when it has no      \
                                         video: the open succeeded, a replay gives nothing */
#define PLAYBACK_OPEN_NOT_RECORDING 3 /* read, and neither our header nor a program stream */
#define PLAYBACK_OPEN_SYSTEM_ERROR                                                           \
    4                               /* the system refused to open or read it (no permission, \
                                       held by another program without sharing, ...) */
#define PLAYBACK_OPEN_NOT_REGULAR 5 /* not a regular file: a folder, a pipe, a device */

/* The result code of the last Playback_OpenFile on `port` (PLAYBACK_OPEN_*), kept until the
 * next open on the port; closing the file does not change it. The open reads the head and
 * the tail of the body only when first asked for something they tell; a read that fails then
 * (or this call, which reads them while the file is open) makes it PLAYBACK_OPEN_SYSTEM_ERROR,
 * and the calls that would answer from them fail. For PLAYBACK_OPEN_SYSTEM_ERROR
 * `systemError` (when not null) receives the system's error code (errno on POSIX,
 * GetLastError on Windows), else 0. */
PLAYBACK_API int32_t Playback_GetOpenResult(int32_t port, int32_t* systemError);

/* Fills `info` with what the header of the file open on the port says (start time, codec,
 * picture size, frame rate; duration and tag are those of Playback_GetInfo). 0 when no file
 * is open or it has no header (a bare program stream). A header that disagrees with the
 * stream (Playback_GetInfo) is a wrong label. */
PLAYBACK_API int32_t Playback_GetHeaderInfo(int32_t port, PlaybackInfo* info);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_PLAYBACK_H */
