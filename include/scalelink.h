/*
 * scalelink: data exchange with retail price-computing and label-printing
 * scales over TCP/IP.
 *
 * Every export returns its failure value instead of raising; buffers belong
 * to the caller and always travel with their size in bytes.
 *
 * Works from C (C99 or later) and C++.
 */
#ifndef SCALELINK_H
#define SCALELINK_H

#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

/* The calling convention of every export and of the host callbacks: the
 * standard Windows one on 32-bit Windows, the platform default elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define SCALELINK_CALL __stdcall
#else
#define SCALELINK_CALL
#endif

#if defined(SCALELINK_BUILDING) && !defined(_WIN32)
#define SCALELINK_API __attribute__((visibility("default")))
#else
/* Windows exports come from windows/scalelink.def. */
#define SCALELINK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The 8-byte command header: data type and command of a transfer, with the
 * three bytes that travel unchanged into the frame header. Little-endian. */
#pragma pack(push, 1)
typedef struct CMDHEADER {
    unsigned char headByte;  /* frame byte 7; 0 when read from names */
    unsigned short dataType; /* data type code (207 for PLU, ...) */
    unsigned short command;  /* command code, 0 (WRITE) to 8 (DELETE ALL) */
    unsigned short midWord;  /* frame bytes 12-13; 1 when read from names */
    unsigned char tailByte;  /* frame byte 14; 1 when read from names */
} CMDHEADER;
#pragma pack(pop)

#if defined(__cplusplus)
static_assert(sizeof(CMDHEADER) == 8, "CMDHEADER is 8 packed bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(CMDHEADER) == 8, "CMDHEADER is 8 packed bytes");
#else
typedef char scalelink_cmdheader_is_8_bytes[sizeof(CMDHEADER) == 8 ? 1 : -1];
#endif

/* Host callbacks of a line. kind 0: a connection failure raised by the line
 * itself; kind 1: a progress count in decimal. */
typedef int(SCALELINK_CALL* LineMessageCallback)(int handle, const char* text, int kind);
/* value1 carries a pointer to a text (pointer-wide so that 64-bit hosts get
 * it whole; a plain int on 32-bit Windows), value2 a number. */
typedef int(SCALELINK_CALL* LineDataCallback)(int handle, intptr_t value1, int value2);

/* Record converters: BinToStr<Stem> turns one binary record into one text
 * line (result: its length, or -1); StrToBin<Stem> turns one text line into
 * one binary record (result: the record size, 0 for some short lines, or -1). */
#define SCALELINK_CONVERTER_PAIR(Stem)                                                            \
    SCALELINK_API int SCALELINK_CALL BinToStr##Stem(                                              \
        const void* bin, unsigned long binLen, char* dst, unsigned long dstLen, const char* sep); \
    SCALELINK_API int SCALELINK_CALL StrToBin##Stem(const char* text, unsigned long textLen,      \
                                                    void* bin, unsigned long binLen,              \
                                                    const char* sep);

SCALELINK_CONVERTER_PAIR(Plu)
SCALELINK_CONVERTER_PAIR(Ext)
SCALELINK_CONVERTER_PAIR(Adv)
SCALELINK_CONVERTER_PAIR(Psk)
SCALELINK_CONVERTER_PAIR(Dte)
SCALELINK_CONVERTER_PAIR(Ean)
SCALELINK_CONVERTER_PAIR(Msg)
SCALELINK_CONVERTER_PAIR(Tare)
SCALELINK_CONVERTER_PAIR(Gnl)
SCALELINK_CONVERTER_PAIR(Group)
SCALELINK_CONVERTER_PAIR(LblFmt)
SCALELINK_CONVERTER_PAIR(Vendor)
SCALELINK_CONVERTER_PAIR(Vat)
SCALELINK_CONVERTER_PAIR(Discount)
SCALELINK_CONVERTER_PAIR(Store)
SCALELINK_CONVERTER_PAIR(KeyConfig)
SCALELINK_CONVERTER_PAIR(HeadFoot)
SCALELINK_CONVERTER_PAIR(BRAM)
SCALELINK_CONVERTER_PAIR(SpecOff)
SCALELINK_CONVERTER_PAIR(BackStyle831)
SCALELINK_CONVERTER_PAIR(BackWord830)
SCALELINK_CONVERTER_PAIR(PluTotal_Report_0)
SCALELINK_CONVERTER_PAIR(NonPluTotal_Report_0)
SCALELINK_CONVERTER_PAIR(Scale_Report)
SCALELINK_CONVERTER_PAIR(Vendor_Report)
SCALELINK_CONVERTER_PAIR(Depart_Report)
SCALELINK_CONVERTER_PAIR(ChangePrice_Report)
SCALELINK_CONVERTER_PAIR(Time_Report)

/* Model-variant names: they convert nothing, touch no argument and return 0. */
SCALELINK_CONVERTER_PAIR(Adv_VORN)
SCALELINK_CONVERTER_PAIR(Dte_VORN)
SCALELINK_CONVERTER_PAIR(Ean_VORN)
SCALELINK_CONVERTER_PAIR(Ext_VORN)
SCALELINK_CONVERTER_PAIR(Gnl_VORN)
SCALELINK_CONVERTER_PAIR(Msg_VORN)
SCALELINK_CONVERTER_PAIR(Psk_VORN)
SCALELINK_CONVERTER_PAIR(Tare_VORN)
SCALELINK_CONVERTER_PAIR(Plu_VORN)

#undef SCALELINK_CONVERTER_PAIR

/* Command header: "PLU,WRITE" names, or five numbers "0,207,0,1,1,". */
SCALELINK_API int SCALELINK_CALL BinToStrCmd(const CMDHEADER* bin, unsigned long binLen, char* dst,
                                             unsigned long dstLen, const char* sep);
SCALELINK_API int SCALELINK_CALL StrToBinCmd(const char* text, unsigned long textLen,
                                             CMDHEADER* out, unsigned long outLen, const char* sep);
SCALELINK_API int SCALELINK_CALL StrToBinCmd_VORN(const char* text, unsigned long textLen,
                                                  CMDHEADER* out, unsigned long outLen,
                                                  const char* sep);

/* Lines. A descriptor is "network:ADDRESS:PORT" (or "n:..."). */
SCALELINK_API int SCALELINK_CALL setup_line(const char* descriptor, LineMessageCallback onMessage,
                                            LineDataCallback onData, int reserved, int handle);
SCALELINK_API int SCALELINK_CALL send_data(int handle, const char* data, int len);
SCALELINK_API int SCALELINK_CALL recv_data(int handle, char* buf, int size);
SCALELINK_API bool SCALELINK_CALL close_line(int handle);
SCALELINK_API bool SCALELINK_CALL kill_line(int handle);
SCALELINK_API int SCALELINK_CALL Set_Active(int handle, bool active);
SCALELINK_API bool SCALELINK_CALL ping(const char* host, int timeoutMs);

/* Transfers and scale identification. */
SCALELINK_API int SCALELINK_CALL ProcBinStream(const CMDHEADER* header, const void* records,
                                               int recordsLen, int recordCount, void* binOut,
                                               int binOutSize, char* textOut, int textOutSize,
                                               int handle, const char* sep);
SCALELINK_API int SCALELINK_CALL ProcStrStream(const CMDHEADER* header, const char* text,
                                               int textLen, unsigned char* binOut, int binOutSize,
                                               char* textOut, int textOutSize, int handle,
                                               int reserved, const char* recordSep,
                                               const char* columnSep);
SCALELINK_API int SCALELINK_CALL ProcStrStream_BRAM(const CMDHEADER* header, const char* text,
                                                    int textLen, unsigned char* binOut,
                                                    int binOutSize, char* textOut, int textOutSize,
                                                    int handle, int reserved, const char* recordSep,
                                                    const char* columnSep);
SCALELINK_API int SCALELINK_CALL LoadTxtFile(const char* path, int handle, int reserved, int mode);
SCALELINK_API int SCALELINK_CALL ProcFile(const char* path, int handle, int scaleType, int mode);
SCALELINK_API int SCALELINK_CALL LoadBinFile(const char* path, int handle, int ignored1,
                                             int ignored2);
SCALELINK_API int SCALELINK_CALL Check_Scale_type(int handle);

/* CRC-16 (polynomial 0x1021, initial 0, no reflection) of len bytes. */
SCALELINK_API int SCALELINK_CALL CalcCRC16(const void* data, unsigned long len);

/* ==== Extension: version and errors ==== */

/* Error codes that scalelink_last_error() returns. The numbers never change
 * and are never reused; a later version may add codes after the last one. */

/** No error: the thread's last call of the library succeeded.
 *
 * Host: nothing to do.
 */
#define SCALELINK_E_NONE 0
/** An argument was refused: a null pointer where text or a buffer is needed, a negative length, or
 * a value outside its range.
 *
 * Host: fix the call; repeating it unchanged fails the same way.
 */
#define SCALELINK_E_BAD_ARGUMENT 1
/** The line handle names no line: it was never set up, or the line was destroyed with kill_line.
 *
 * Host: call setup_line first, or use the handle it returned.
 */
#define SCALELINK_E_UNKNOWN_HANDLE 2
/** The line descriptor cannot be used: not "network:ADDRESS:PORT", an address that is not dotted
 * IPv4, or a port outside 1 to 65534.
 *
 * Host: correct the descriptor (the detail quotes it).
 */
#define SCALELINK_E_BAD_DESCRIPTOR 3
/** The scale could not be reached: the connection was refused, the address is unreachable, or the
 * reachability probe got no echo.
 *
 * Host: check that the scale is on, its address and port, and the network; then try again. The
 * detail gives the system's error number.
 */
#define SCALELINK_E_CONNECT_FAILED 4
/** The scale did not answer within the line's 5 s receive time-out.
 *
 * Host: check the scale and the network; the request may or may not have reached the scale, so read
 * back before writing again where that matters.
 */
#define SCALELINK_E_TIMEOUT 5
/** The scale closed or reset the connection, or a send could not be completed.
 *
 * Host: try again; the next transfer connects anew.
 */
#define SCALELINK_E_CONNECTION_CLOSED 6
/** The scale refused the request with NAK (0x15).
 *
 * Host: the scale received the frame and rejected it: check the data (key range, record contents)
 * and the scale's state; repeating it unchanged is refused again.
 */
#define SCALELINK_E_NAK 7
/** The scale's answer could not be used: a bad CRC, a length that does not fit, an unexpected
 * status byte.
 *
 * Host: try again; if it persists, capture a trace (the scale may speak another protocol version).
 */
#define SCALELINK_E_BAD_REPLY 8
/** A file could not be opened for reading.
 *
 * Host: check the path and its permissions (the detail names the file).
 */
#define SCALELINK_E_FILE_OPEN 9
/** A line of a data file cannot be used; the detail gives the file and the line number.
 *
 * Host: correct that line of the file.
 */
#define SCALELINK_E_BAD_FILE_LINE 10
/** A buffer of the caller is too small for the result.
 *
 * Host: pass a larger buffer (for scalelink_ structs: the size of the struct in this header).
 */
#define SCALELINK_E_BUFFER_TOO_SMALL 11
/** The transfer was stopped by the host (Set_Active with 0, or close_line from another thread).
 *
 * Host: nothing, unless the stop was not meant; the records sent before the stop stay on the scale.
 */
#define SCALELINK_E_CANCELLED 12
/** The library could not get the memory it needed.
 *
 * Host: free memory and try again.
 */
#define SCALELINK_E_OUT_OF_MEMORY 13
/** The transfer needs the data-type handlers, which only an identified scale enables.
 *
 * Host: call Check_Scale_type (or ProcFile with the scale type 6) first; for scalelink_scale_info,
 * run Check_Scale_type on that line.
 */
#define SCALELINK_E_NOT_IDENTIFIED 14
/** Another call is running a transfer on the same line, on another thread or from a callback of
 * that transfer.
 *
 * Host: wait for the running call to end, or give each thread a line of its own.
 */
#define SCALELINK_E_LINE_BUSY 15
/** A fault inside the library.
 *
 * Host: report it with the detail text; the line may need to be set up again.
 */
#define SCALELINK_E_INTERNAL 16

/** The library's version as one number: major * 10000 + minor * 100 + patch.
 *
 * Returns: the version number, e.g. 10100 for 1.1.0.
 * Errors: none; the thread's last error is left as it is.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_version(void);

/** The library's version as text, "MAJOR.MINOR.PATCH".
 *
 * Returns: a NUL-terminated text that lives as long as the library is loaded.
 * Errors: none; the thread's last error is left as it is.
 * Blocks: no.
 */
SCALELINK_API const char* SCALELINK_CALL scalelink_version_string(void);

/** The error code of the calling thread's last failed call of the library.
 *
 * Every export records a code when it fails and clears it when it succeeds,
 * so the code always belongs to the thread's latest call. Each thread has
 * its own last error.
 *
 * Returns: SCALELINK_E_NONE (0) after a success, else one of the SCALELINK_E_... codes.
 * Errors: none; the last error is left as it is.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_last_error(void);

/** Copies the detail text of the calling thread's last error.
 *
 * The detail names what failed, for example
 * "prices.txt line 812: the scale answered NAK" or
 * "connect to 192.168.1.20:3001: connection refused (10061)".
 *
 * Arguments:
 *   dst     the text's destination; may be null when dstLen is 0
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included (the text is cut
 * to fit) Returns: the length of the whole detail without its NUL (0 when there is no error),
 * whatever fitted; -1 when dst is null and dstLen is not 0. Errors: none; the last error is left as
 * it is. Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_last_error_text(char* dst, unsigned long dstLen);

/** The fixed name of an error code, such as "SCALELINK_E_NAK".
 *
 * Arguments:
 *   code    an error code
 * Returns: a NUL-terminated name that lives as long as the library is loaded, "SCALELINK_E_NONE"
 * for 0; null for a number that is no error code. Errors: none; the last error is left as it is.
 * Blocks: no.
 */
SCALELINK_API const char* SCALELINK_CALL scalelink_error_name(int code);

/* ==== Extension: identification ==== */

/* What identification learned about the scale of a line. The struct starts
 * with its own size so that later versions can add members at its end: set
 * size to sizeof(scalelink_scale_info_t) before the call; the library writes
 * no more than that and sets size to the bytes it filled. */
typedef struct scalelink_scale_info_t {
    uint32_t size;     /* bytes of this struct the caller has, then the bytes filled */
    int32_t answer;    /* first byte of the scale's last answer to the clock frame (6, 102, ...) */
    int32_t variant;   /* variant number the second clock reply carried, 0 when none */
    int32_t clock_set; /* 1 when the scale acknowledged the clock frame with 6 */
    int32_t port;      /* the line's TCP port */
    char address[64];  /* the line's address as the descriptor gave it, NUL-terminated */
} scalelink_scale_info_t;

/** What Check_Scale_type learned on a line: the scale's answer, its variant number, whether the
 * clock was set, and the line's address and port.
 *
 * Arguments:
 *   handle  the line's handle
 *   out     filled with at most size bytes
 *   size    bytes at out, at least the size of the struct of this header's first version (84 bytes)
 * Returns: 0 when out was filled, -1 on failure (out is then untouched).
 * Errors: SCALELINK_E_BAD_ARGUMENT (out null), SCALELINK_E_BUFFER_TOO_SMALL,
 * SCALELINK_E_UNKNOWN_HANDLE, SCALELINK_E_NOT_IDENTIFIED (no Check_Scale_type has had an answer on
 * this line). Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_scale_info(int handle, scalelink_scale_info_t* out,
                                                      unsigned long size);

/* ==== Extension: text forms ==== */

/** Turns a record's text line as a read delivers it into the line that writes the same record.
 *
 * The two forms differ for some types (a tare weight is delivered in units
 * and written in thousandths; a PLU flag is delivered in one column and
 * written in another). Converting and writing stores the record that was
 * read, byte for byte.
 *
 * Arguments:
 *   typeCode  the data type code (207 for PLU, 215 for tare, ...); reports cannot be written
 *   text      the line as the type's BinToStr converter wrote it
 *   textLen   bytes of text at most are read (the text may end earlier at a NUL)
 *   dst       receives the line for the type's StrToBin converter
 *   dstLen    size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep       the column separator of both lines (null: none)
 * Returns: the length of the written line without its NUL, or -1 (dst is then cleared within
 * dstLen). Errors: SCALELINK_E_BAD_ARGUMENT (unknown or read-only type, null text or dst),
 * SCALELINK_E_BAD_FILE_LINE (the text is not a line of that type), SCALELINK_E_BUFFER_TOO_SMALL.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_read_to_write_form(int typeCode, const char* text,
                                                              unsigned long textLen, char* dst,
                                                              unsigned long dstLen,
                                                              const char* sep);

#ifdef __cplusplus
} /* extern "C" */

#include <string>

/* Replaces every occurrence of search in text by replacement. It passes
 * standard-library strings, so only a host built with the library's own
 * compiler and runtime can call it. */
SCALELINK_API std::string SCALELINK_CALL ReplaceString(std::string text, std::string search,
                                                       std::string replacement);
#endif

#endif /* SCALELINK_H */
