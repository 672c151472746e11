/*
 * scalelink: data exchange with retail price-computing and label-printing
 * scales over TCP/IP.
 *
 * Every export returns its failure value instead of raising; buffers belong
 * to the caller and always travel with their size in bytes. Every export
 * leaves a code and a detail text for the calling thread when it fails and
 * clears them when it succeeds (scalelink_last_error).
 *
 * Threads. The converters (BinToStr..., StrToBin..., scalelink_read_to_write_form),
 * the command-header functions, CalcCRC16 and ReplaceString touch nothing
 * shared: any number of threads may call them at any time. Different lines
 * may run transfers on different threads at the same time. A line runs one
 * transfer at a time: a transfer or identification (ProcBinStream,
 * ProcStrStream, ProcStrStream_BRAM, LoadTxtFile, ProcFile, LoadBinFile,
 * Check_Scale_type) started while another one runs on the same line, on
 * another thread or from a callback of the running one, returns its failure
 * value at once with SCALELINK_E_LINE_BUSY and sends nothing. Set_Active,
 * close_line and kill_line may be called from any thread at any time, also
 * while a transfer runs on the line: they stop it within one receive.
 * send_data and recv_data are raw socket calls and are not serialised. The
 * last error is kept per thread. The code page of double-byte texts (the
 * process's ANSI code page on Windows, SCALELINK_CODEPAGE elsewhere) is read
 * once, at its first use, and never changes during traffic. The byte trace
 * is read from SCALELINK_TRACE, SCALELINK_TRACE_FILE and SCALELINK_TRACE_TIME
 * at the first frame; scalelink_set_trace changes it at any time, safely
 * also while other threads run transfers. The handler registry that
 * identification fills is process-wide as well; filling it again while other
 * lines transfer is safe.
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

/* ==== Converters ==== */

/* One binary record to its text line and back, for every data type; the columns of each line
 * are listed in docs/formats.md. */

/** Writes one PLU record (data type 207) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrPlu(const void* bin, unsigned long binLen, char* dst,
                                             unsigned long dstLen, const char* sep);

/** Reads one PLU record (data type 207) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinPlu(const char* text, unsigned long textLen, void* bin,
                                             unsigned long binLen, const char* sep);

/** Writes one extra text record (data type 209) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrExt(const void* bin, unsigned long binLen, char* dst,
                                             unsigned long dstLen, const char* sep);

/** Reads one extra text record (data type 209) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinExt(const char* text, unsigned long textLen, void* bin,
                                             unsigned long binLen, const char* sep);

/** Writes one advertisement record (data type 220) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrAdv(const void* bin, unsigned long binLen, char* dst,
                                             unsigned long dstLen, const char* sep);

/** Reads one advertisement record (data type 220) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinAdv(const char* text, unsigned long textLen, void* bin,
                                             unsigned long binLen, const char* sep);

/** Writes one preset key record (data type 216) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrPsk(const void* bin, unsigned long binLen, char* dst,
                                             unsigned long dstLen, const char* sep);

/** Reads one preset key record (data type 216) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinPsk(const char* text, unsigned long textLen, void* bin,
                                             unsigned long binLen, const char* sep);

/** Writes one date text record (data type 219) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrDte(const void* bin, unsigned long binLen, char* dst,
                                             unsigned long dstLen, const char* sep);

/** Reads one date text record (data type 219) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinDte(const char* text, unsigned long textLen, void* bin,
                                             unsigned long binLen, const char* sep);

/** Writes one barcode record (data type 214) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrEan(const void* bin, unsigned long binLen, char* dst,
                                             unsigned long dstLen, const char* sep);

/** Reads one barcode record (data type 214) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinEan(const char* text, unsigned long textLen, void* bin,
                                             unsigned long binLen, const char* sep);

/** Writes one run message record (data type 213) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrMsg(const void* bin, unsigned long binLen, char* dst,
                                             unsigned long dstLen, const char* sep);

/** Reads one run message record (data type 213) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinMsg(const char* text, unsigned long textLen, void* bin,
                                             unsigned long binLen, const char* sep);

/** Writes one tare record (data type 215) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrTare(const void* bin, unsigned long binLen, char* dst,
                                              unsigned long dstLen, const char* sep);

/** Reads one tare record (data type 215) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinTare(const char* text, unsigned long textLen, void* bin,
                                              unsigned long binLen, const char* sep);

/** Writes one default label record (data type 243) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrGnl(const void* bin, unsigned long binLen, char* dst,
                                             unsigned long dstLen, const char* sep);

/** Reads one default label record (data type 243) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinGnl(const char* text, unsigned long textLen, void* bin,
                                             unsigned long binLen, const char* sep);

/** Writes one group record (data type 210) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrGroup(const void* bin, unsigned long binLen, char* dst,
                                               unsigned long dstLen, const char* sep);

/** Reads one group record (data type 210) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinGroup(const char* text, unsigned long textLen, void* bin,
                                               unsigned long binLen, const char* sep);

/** Writes one PLU label format record (data type 208) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrLblFmt(const void* bin, unsigned long binLen, char* dst,
                                                unsigned long dstLen, const char* sep);

/** Reads one PLU label format record (data type 208) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinLblFmt(const char* text, unsigned long textLen, void* bin,
                                                unsigned long binLen, const char* sep);

/** Writes one vendor record (data type 204) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrVendor(const void* bin, unsigned long binLen, char* dst,
                                                unsigned long dstLen, const char* sep);

/** Reads one vendor record (data type 204) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinVendor(const char* text, unsigned long textLen, void* bin,
                                                unsigned long binLen, const char* sep);

/** Writes one tax rate record (data type 218) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrVat(const void* bin, unsigned long binLen, char* dst,
                                             unsigned long dstLen, const char* sep);

/** Reads one tax rate record (data type 218) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinVat(const char* text, unsigned long textLen, void* bin,
                                             unsigned long binLen, const char* sep);

/** Writes one discount record (data type 221) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrDiscount(const void* bin, unsigned long binLen, char* dst,
                                                  unsigned long dstLen, const char* sep);

/** Reads one discount record (data type 221) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinDiscount(const char* text, unsigned long textLen,
                                                  void* bin, unsigned long binLen, const char* sep);

/** Writes one store name record (data type 212) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrStore(const void* bin, unsigned long binLen, char* dst,
                                               unsigned long dstLen, const char* sep);

/** Reads one store name record (data type 212) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinStore(const char* text, unsigned long textLen, void* bin,
                                               unsigned long binLen, const char* sep);

/** Writes one keyboard layout record (data type 233) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrKeyConfig(const void* bin, unsigned long binLen, char* dst,
                                                   unsigned long dstLen, const char* sep);

/** Reads one keyboard layout record (data type 233) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinKeyConfig(const char* text, unsigned long textLen,
                                                   void* bin, unsigned long binLen,
                                                   const char* sep);

/** Writes one head and foot text record (data type 211) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrHeadFoot(const void* bin, unsigned long binLen, char* dst,
                                                  unsigned long dstLen, const char* sep);

/** Reads one head and foot text record (data type 211) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinHeadFoot(const char* text, unsigned long textLen,
                                                  void* bin, unsigned long binLen, const char* sep);

/** Writes one memory image block record (data type 802) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrBRAM(const void* bin, unsigned long binLen, char* dst,
                                              unsigned long dstLen, const char* sep);

/** Reads one memory image block record (data type 802) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinBRAM(const char* text, unsigned long textLen, void* bin,
                                              unsigned long binLen, const char* sep);

/** Writes one special offer price record (data type 224) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrSpecOff(const void* bin, unsigned long binLen, char* dst,
                                                 unsigned long dstLen, const char* sep);

/** Reads one special offer price record (data type 224) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinSpecOff(const char* text, unsigned long textLen, void* bin,
                                                 unsigned long binLen, const char* sep);

/** Writes one back-word style record (data type 831) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrBackStyle831(const void* bin, unsigned long binLen,
                                                      char* dst, unsigned long dstLen,
                                                      const char* sep);

/** Reads one back-word style record (data type 831) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinBackStyle831(const char* text, unsigned long textLen,
                                                      void* bin, unsigned long binLen,
                                                      const char* sep);

/** Writes one back-word inform record (data type 830) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrBackWord830(const void* bin, unsigned long binLen,
                                                     char* dst, unsigned long dstLen,
                                                     const char* sep);

/** Reads one back-word inform record (data type 830) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinBackWord830(const char* text, unsigned long textLen,
                                                     void* bin, unsigned long binLen,
                                                     const char* sep);

/* ==== Report converters ==== */

/** Writes one PLU total report (data type 4001) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrPluTotal_Report_0(const void* bin, unsigned long binLen,
                                                           char* dst, unsigned long dstLen,
                                                           const char* sep);

/** Reads one PLU total report (data type 4001) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinPluTotal_Report_0(const char* text, unsigned long textLen,
                                                           void* bin, unsigned long binLen,
                                                           const char* sep);

/** Writes one non-PLU total report (data type 4002) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrNonPluTotal_Report_0(const void* bin, unsigned long binLen,
                                                              char* dst, unsigned long dstLen,
                                                              const char* sep);

/** Reads one non-PLU total report (data type 4002) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinNonPluTotal_Report_0(const char* text,
                                                              unsigned long textLen, void* bin,
                                                              unsigned long binLen,
                                                              const char* sep);

/** Writes one scale report (data type 4003) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrScale_Report(const void* bin, unsigned long binLen,
                                                      char* dst, unsigned long dstLen,
                                                      const char* sep);

/** Reads one scale report (data type 4003) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinScale_Report(const char* text, unsigned long textLen,
                                                      void* bin, unsigned long binLen,
                                                      const char* sep);

/** Writes one vendor report (data type 4004) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrVendor_Report(const void* bin, unsigned long binLen,
                                                       char* dst, unsigned long dstLen,
                                                       const char* sep);

/** Reads one vendor report (data type 4004) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinVendor_Report(const char* text, unsigned long textLen,
                                                       void* bin, unsigned long binLen,
                                                       const char* sep);

/** Writes one department report (data type 4005) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrDepart_Report(const void* bin, unsigned long binLen,
                                                       char* dst, unsigned long dstLen,
                                                       const char* sep);

/** Reads one department report (data type 4005) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinDepart_Report(const char* text, unsigned long textLen,
                                                       void* bin, unsigned long binLen,
                                                       const char* sep);

/** Writes one price change report (data type 4006) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrChangePrice_Report(const void* bin, unsigned long binLen,
                                                            char* dst, unsigned long dstLen,
                                                            const char* sep);

/** Reads one price change report (data type 4006) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinChangePrice_Report(const char* text, unsigned long textLen,
                                                            void* bin, unsigned long binLen,
                                                            const char* sep);

/** Writes one time report (data type 4007) as its text line.
 *
 * Arguments:
 *   bin     the binary record; binLen bytes of it at most are read
 *   binLen  size of bin in bytes
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the column separator written between columns (null: none)
 * Returns: the length of the line without its NUL, or -1 (dst is then cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, fewer record bytes than the type has, dst too
 *   small for the line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrTime_Report(const void* bin, unsigned long binLen,
                                                     char* dst, unsigned long dstLen,
                                                     const char* sep);

/** Reads one time report (data type 4007) from its text line.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   bin      receives the record
 *   binLen   size of bin in bytes: binLen bytes at most are written
 *   sep      the column separator (null: none, the line is one column)
 * Returns: the record size in bytes; for a few types 0 (bin untouched) when the line has fewer
 *   columns than the type needs; or -1 (bin is then cleared within binLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (a null pointer, bin smaller than the record); none for 0.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinTime_Report(const char* text, unsigned long textLen,
                                                     void* bin, unsigned long binLen,
                                                     const char* sep);

/* ==== Model-variant names ==== */

/** A model-variant name of BinToStrAdv: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrAdv_VORN(const void* bin, unsigned long binLen, char* dst,
                                                  unsigned long dstLen, const char* sep);

/** A model-variant name of StrToBinAdv: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinAdv_VORN(const char* text, unsigned long textLen,
                                                  void* bin, unsigned long binLen, const char* sep);

/** A model-variant name of BinToStrDte: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrDte_VORN(const void* bin, unsigned long binLen, char* dst,
                                                  unsigned long dstLen, const char* sep);

/** A model-variant name of StrToBinDte: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinDte_VORN(const char* text, unsigned long textLen,
                                                  void* bin, unsigned long binLen, const char* sep);

/** A model-variant name of BinToStrEan: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrEan_VORN(const void* bin, unsigned long binLen, char* dst,
                                                  unsigned long dstLen, const char* sep);

/** A model-variant name of StrToBinEan: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinEan_VORN(const char* text, unsigned long textLen,
                                                  void* bin, unsigned long binLen, const char* sep);

/** A model-variant name of BinToStrExt: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrExt_VORN(const void* bin, unsigned long binLen, char* dst,
                                                  unsigned long dstLen, const char* sep);

/** A model-variant name of StrToBinExt: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinExt_VORN(const char* text, unsigned long textLen,
                                                  void* bin, unsigned long binLen, const char* sep);

/** A model-variant name of BinToStrGnl: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrGnl_VORN(const void* bin, unsigned long binLen, char* dst,
                                                  unsigned long dstLen, const char* sep);

/** A model-variant name of StrToBinGnl: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinGnl_VORN(const char* text, unsigned long textLen,
                                                  void* bin, unsigned long binLen, const char* sep);

/** A model-variant name of BinToStrMsg: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrMsg_VORN(const void* bin, unsigned long binLen, char* dst,
                                                  unsigned long dstLen, const char* sep);

/** A model-variant name of StrToBinMsg: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinMsg_VORN(const char* text, unsigned long textLen,
                                                  void* bin, unsigned long binLen, const char* sep);

/** A model-variant name of BinToStrPsk: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrPsk_VORN(const void* bin, unsigned long binLen, char* dst,
                                                  unsigned long dstLen, const char* sep);

/** A model-variant name of StrToBinPsk: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinPsk_VORN(const char* text, unsigned long textLen,
                                                  void* bin, unsigned long binLen, const char* sep);

/** A model-variant name of BinToStrTare: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrTare_VORN(const void* bin, unsigned long binLen, char* dst,
                                                   unsigned long dstLen, const char* sep);

/** A model-variant name of StrToBinTare: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinTare_VORN(const char* text, unsigned long textLen,
                                                   void* bin, unsigned long binLen,
                                                   const char* sep);

/** A model-variant name of BinToStrPlu: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrPlu_VORN(const void* bin, unsigned long binLen, char* dst,
                                                  unsigned long dstLen, const char* sep);

/** A model-variant name of StrToBinPlu: it converts nothing and touches no argument.
 *
 * Returns: 0.
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinPlu_VORN(const char* text, unsigned long textLen,
                                                  void* bin, unsigned long binLen, const char* sep);

/* ==== Header and CRC ==== */

/** Writes a command header as five numbers: headByte, dataType, command, midWord, tailByte, each
 * followed by the separator ("0,207,0,1,1,").
 *
 * Arguments:
 *   bin     the header
 *   binLen  must be 8
 *   dst     receives the line, NUL-terminated
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep     the separator after each number (null: none)
 * Returns: the length of the line without its NUL, or -1 (binLen not 8, or dst too small: then
 *   dst is cleared within dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL BinToStrCmd(const CMDHEADER* bin, unsigned long binLen, char* dst,
                                             unsigned long dstLen, const char* sep);

/** Reads a command header from a data type name and a command name ("PLU,WRITE"; further columns
 * are ignored).
 *
 * The header gets headByte 0, midWord 1 and tailByte 1; names are matched without regard to
 * letter case.
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read (it may end earlier at a NUL)
 *   textLen  size of text in bytes
 *   out      receives the header
 *   outLen   size of out in bytes, at least 8
 *   sep      the column separator
 * Returns: 8, or -1 (an unknown name, outLen below 8: out is then untouched).
 * Errors: SCALELINK_E_BAD_ARGUMENT (the detail names the unknown name).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinCmd(const char* text, unsigned long textLen,
                                             CMDHEADER* out, unsigned long outLen, const char* sep);

/** Reads a command header from its five numbers, the form BinToStrCmd writes.
 *
 * Missing columns read as 0; each number keeps the low bits its member holds (the command its low
 * 8 bits).
 *
 * Arguments:
 *   text     the line; textLen bytes of it at most are read
 *   textLen  size of text in bytes
 *   out      receives the header
 *   outLen   size of out in bytes, at least 8
 *   sep      the column separator
 * Returns: 8, or -1 (outLen below 8: out is then untouched).
 * Errors: SCALELINK_E_BAD_ARGUMENT.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL StrToBinCmd_VORN(const char* text, unsigned long textLen,
                                                  CMDHEADER* out, unsigned long outLen,
                                                  const char* sep);

/** The CRC-16 of len bytes (polynomial 0x1021, initial value 0, no reflection), as frames carry
 * it.
 *
 * Arguments:
 *   data    the bytes; len of them are read
 *   len     number of bytes
 * Returns: the CRC, 0 to 65535 (0 for no bytes or a null data).
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL CalcCRC16(const void* data, unsigned long len);

/* ==== Lines ==== */

/** Opens a line to a scale and registers it under a handle.
 *
 * The descriptor is "network:ADDRESS:PORT" (or "n:ADDRESS:PORT"): a dotted IPv4 address and a
 * port of 1 to 65534. The scale is probed with ICMP echo (three tries of 150 ms, where the
 * process may send ICMP) and then connected over TCP. A connection failure is also told to
 * onMessage with kind 0.
 *
 * A handle already in use names the new line afterwards; the earlier line is closed and
 * destroyed.
 *
 * Arguments:
 *   descriptor  the line descriptor, NUL-terminated
 *   onMessage   the line's message callback (kind 0: connection failures, kind 1: progress
 *               counts), or null
 *   onData      the line's data callback (the text lines of reads), or null
 *   reserved    not used
 *   handle      the handle to use, or 0 to let the library choose one
 * Returns: the handle, or 0 when the line could not be opened (nothing is registered).
 * Errors: SCALELINK_E_BAD_ARGUMENT (descriptor null), SCALELINK_E_BAD_DESCRIPTOR,
 *   SCALELINK_E_CONNECT_FAILED.
 * Blocks: up to 3 x 150 ms of probing and the line's 5 s connect time-out.
 */
SCALELINK_API int SCALELINK_CALL setup_line(const char* descriptor, LineMessageCallback onMessage,
                                            LineDataCallback onData, int reserved, int handle);

/** Sends raw bytes on a line with one socket send.
 *
 * A raw call: it neither opens nor closes the line and is not held back by a transfer running on
 * it.
 *
 * Arguments:
 *   handle  the line
 *   data    the bytes; len of them are read
 *   len     number of bytes
 * Returns: the bytes the socket took, or -1 (unknown handle, line not connected, socket error).
 * Errors: SCALELINK_E_UNKNOWN_HANDLE, SCALELINK_E_CONNECTION_CLOSED, SCALELINK_E_BAD_ARGUMENT.
 * Blocks: while the socket takes the bytes.
 */
SCALELINK_API int SCALELINK_CALL send_data(int handle, const char* data, int len);

/** Receives raw bytes from a line with one socket receive, waiting up to 5 s for them.
 *
 * A raw call: it neither opens nor closes the line and is not held back by a transfer running on
 * it.
 *
 * Arguments:
 *   handle  the line
 *   buf     receives the bytes
 *   size    size of buf: size bytes at most are written
 * Returns: the bytes received; 0 when nothing came within 5 s or the scale closed the connection;
 *   -1 (unknown handle, socket error).
 * Errors: SCALELINK_E_UNKNOWN_HANDLE, SCALELINK_E_CONNECTION_CLOSED, SCALELINK_E_BAD_ARGUMENT; a
 *   result of 0 leaves none.
 * Blocks: up to 5 s.
 */
SCALELINK_API int SCALELINK_CALL recv_data(int handle, char* buf, int size);

/** Closes a line's connection; the line stays registered and the next transfer connects again.
 *
 * May be called from any thread, also while a transfer runs on the line: a receive it waits in
 * ends at once.
 *
 * Arguments:
 *   handle  the line
 * Returns: true (also for a handle that names no line).
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API bool SCALELINK_CALL close_line(int handle);

/** Closes a line and removes it from the table; the handle names no line afterwards.
 *
 * May be called from any thread, also while a transfer runs on the line: the transfer ends, and
 * the line is destroyed when it has.
 *
 * Arguments:
 *   handle  the line
 * Returns: true (also for a handle that names no line).
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API bool SCALELINK_CALL kill_line(int handle);

/** Marks a line active or inactive; making it inactive stops a transfer that runs on it and
 * closes the connection.
 *
 * May be called from any thread and from the line's callbacks. A stopped transfer returns its
 * failure value with SCALELINK_E_CANCELLED.
 *
 * Arguments:
 *   handle  the line
 *   active  false to stop, true to allow transfers again
 * Returns: 1, or 0 for a handle that names no line.
 * Errors: SCALELINK_E_UNKNOWN_HANDLE.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL Set_Active(int handle, bool active);

/** Sends one ICMP echo request to a host and waits for the reply.
 *
 * Arguments:
 *   host       a dotted IPv4 address or a host name, NUL-terminated
 *   timeoutMs  the wait in milliseconds
 * Returns: true when the host answered with the request's data.
 * Errors: SCALELINK_E_BAD_ARGUMENT (host null), SCALELINK_E_CONNECT_FAILED (no answer, no ICMP
 *   facility).
 * Blocks: up to timeoutMs.
 */
SCALELINK_API bool SCALELINK_CALL ping(const char* host, int timeoutMs);

/* ==== Transfers ==== */

/* Every transfer needs an identified scale (Check_Scale_type, or ProcFile with the scale type 6),
 * except a delete-all. A line runs one transfer at a time: a second one on the same line returns
 * its failure value at once with SCALELINK_E_LINE_BUSY. */

/** Runs one command with binary records against the scale of a line: one frame (or, for more
 * records than one frame holds, several in one send) and one reply.
 *
 * The line is connected first when it is not. A write is not judged by its reply; a delete
 * succeeds only when the scale acknowledges; a read hands the reply to the type's parser, which
 * fills binOut with the records and textOut with their lines.
 *
 * Arguments:
 *   header       data type and command
 *   records      the records to send; recordsLen bytes of them at most are read
 *   recordsLen   size of records in bytes
 *   recordCount  number of records
 *   binOut       receives the records of a read reply; binOutSize bytes at most are written
 *   binOutSize   size of binOut in bytes
 *   textOut      receives their text lines, NUL-terminated; textOutSize bytes at most are written
 *   textOutSize  size of textOut in bytes
 *   handle       the line
 *   sep          the column separator of the text lines
 * Returns: 0 for a write, an acknowledged delete, or a frame not sent whole; for a read the
 *   parser's result (the text length, 0 for an acknowledge without records, -2 for a reply
 *   flagged as carrying none); -1 on failure (a read without a reply clears both outputs).
 * Errors: SCALELINK_E_BAD_ARGUMENT, SCALELINK_E_UNKNOWN_HANDLE, SCALELINK_E_NOT_IDENTIFIED,
 *   SCALELINK_E_CONNECT_FAILED, SCALELINK_E_TIMEOUT, SCALELINK_E_CONNECTION_CLOSED,
 *   SCALELINK_E_NAK, SCALELINK_E_BAD_REPLY, SCALELINK_E_CANCELLED, SCALELINK_E_LINE_BUSY.
 * Blocks: up to the line's 5 s receive time-out per round trip.
 */
SCALELINK_API int SCALELINK_CALL ProcBinStream(const CMDHEADER* header, const void* records,
                                               int recordsLen, int recordCount, void* binOut,
                                               int binOutSize, char* textOut, int textOutSize,
                                               int handle, const char* sep);

/** Runs a command whose records or key range come as text: a write of records, a delete-all, or a
 * delete or read over a key range, one round trip per key.
 *
 * For a write, text holds records in the type's line form, separated by recordSep. For a delete,
 * a read (command 2) or a read greater-or-equal (3), text is one line whose columns 1 and 2 are
 * the first and the last key; each record read is handed to the line's data callback and counted
 * on its message callback. The BRAM write goes through ProcStrStream_BRAM.
 *
 * Arguments:
 *   header       data type and command
 *   text         the records or the key range, NUL-terminated
 *   textLen      size of text in bytes
 *   binOut       receives the records of each read reply; binOutSize bytes at most are written
 *   binOutSize   size of binOut in bytes
 *   textOut      receives their text lines; textOutSize bytes at most are written
 *   textOutSize  size of textOut in bytes
 *   handle       the line
 *   reserved     not used
 *   recordSep    the separator between records of a write (null: none)
 *   columnSep    the column separator of every line
 * Returns: the last round trip's result: 0 for a write or delete, the text length of the last
 *   record read; -1 on failure, also when the host stopped the line.
 * Errors: SCALELINK_E_BAD_ARGUMENT, SCALELINK_E_UNKNOWN_HANDLE, SCALELINK_E_NOT_IDENTIFIED,
 *   SCALELINK_E_CONNECT_FAILED, SCALELINK_E_TIMEOUT, SCALELINK_E_CONNECTION_CLOSED,
 *   SCALELINK_E_NAK, SCALELINK_E_BAD_REPLY, SCALELINK_E_CANCELLED, SCALELINK_E_LINE_BUSY.
 * Blocks: up to the line's 5 s receive time-out per round trip, for every key of the range.
 */
SCALELINK_API int SCALELINK_CALL ProcStrStream(const CMDHEADER* header, const char* text,
                                               int textLen, unsigned char* binOut, int binOutSize,
                                               char* textOut, int textOutSize, int handle,
                                               int reserved, const char* recordSep,
                                               const char* columnSep);

/** Moves a memory image to or from the scale in blocks of 512 bytes, one round trip per block.
 *
 * text is the BRAM line "start,range,mode,image file,": a write reads the blocks from the image
 * file, a read goes on while the scale sends blocks. Each block is counted on the line's message
 * callback.
 *
 * Arguments:
 *   header       the BRAM data type (802) and the command
 *   text         the BRAM line, NUL-terminated
 *   textLen      not used
 *   binOut       receives each block read; binOutSize bytes at most are written
 *   binOutSize   size of binOut in bytes
 *   textOut      receives each block's text line
 *   textOutSize  size of textOut in bytes
 *   handle       the line
 *   reserved     not used
 *   recordSep    not used
 *   columnSep    the column separator of the BRAM line
 * Returns: the last round trip's result, or -1 on failure.
 * Errors: SCALELINK_E_BAD_ARGUMENT, SCALELINK_E_UNKNOWN_HANDLE, SCALELINK_E_NOT_IDENTIFIED,
 *   SCALELINK_E_CONNECT_FAILED, SCALELINK_E_TIMEOUT, SCALELINK_E_CONNECTION_CLOSED,
 *   SCALELINK_E_NAK, SCALELINK_E_BAD_REPLY, SCALELINK_E_CANCELLED, SCALELINK_E_LINE_BUSY,
 *   SCALELINK_E_FILE_OPEN.
 * Blocks: up to the line's 5 s receive time-out per round trip, for every block.
 */
SCALELINK_API int SCALELINK_CALL ProcStrStream_BRAM(const CMDHEADER* header, const char* text,
                                                    int textLen, unsigned char* binOut,
                                                    int binOutSize, char* textOut, int textOutSize,
                                                    int handle, int reserved, const char* recordSep,
                                                    const char* columnSep);

/** Sends a text data file to the scale of a line, or runs the read or delete its first line
 * names.
 *
 * mode says what the first line is: 1 a line to skip, 3 "D:A" to delete all PLU records first
 * (else an ordinary line), 4 a header line "x,TYPE,COMMAND,FIRST,LAST" that names the data type,
 * the command and the key range, anything else an ordinary PLU line. Without a header line the
 * file holds PLU records. Every further line is one record in its type's line form with ","
 * between columns; blank lines are skipped.
 *
 * A marker line "[QZ_STAND_FIRE,TYPE,COMMAND,...]" goes to the data callback first, so that a
 * host that stores what the data callback delivers gets a file of the same form back. PLU lines
 * go eight to a round trip; the number of lines sent is counted on the message callback. The
 * detail text of a failure names the file and the line ("prices.txt line 812: ...").
 *
 * Arguments:
 *   path      the file, NUL-terminated
 *   handle    the line
 *   reserved  handed to the text streams
 *   mode      the form of the first line (above)
 * Returns: 0 when a write file has been sent to its end; the stream's result for a read, delete
 *   or BRAM file; -1 (or the first negative stream result) on failure, also when the host stopped
 *   the line.
 * Errors: SCALELINK_E_BAD_ARGUMENT, SCALELINK_E_UNKNOWN_HANDLE, SCALELINK_E_NOT_IDENTIFIED,
 *   SCALELINK_E_CONNECT_FAILED, SCALELINK_E_TIMEOUT, SCALELINK_E_CONNECTION_CLOSED,
 *   SCALELINK_E_NAK, SCALELINK_E_BAD_REPLY, SCALELINK_E_CANCELLED, SCALELINK_E_LINE_BUSY,
 *   SCALELINK_E_FILE_OPEN, SCALELINK_E_BAD_FILE_LINE.
 * Blocks: up to the line's 5 s receive time-out per round trip, for every round trip of the file.
 */
SCALELINK_API int SCALELINK_CALL LoadTxtFile(const char* path, int handle, int reserved, int mode);

/** Enables the data-type handlers for a scale type, then loads a file: a binary data file for
 * mode 0, else a text data file as LoadTxtFile does in that mode.
 *
 * Arguments:
 *   path       the file, NUL-terminated
 *   handle     the line
 *   scaleType  the scale type that Check_Scale_type returned; 6 enables the handlers
 *   mode       0 for a binary data file, else the text file mode of LoadTxtFile
 * Returns: the result of LoadBinFile or LoadTxtFile; 0 when the handlers could not be enabled.
 * Errors: SCALELINK_E_BAD_ARGUMENT, SCALELINK_E_UNKNOWN_HANDLE, SCALELINK_E_NOT_IDENTIFIED,
 *   SCALELINK_E_CONNECT_FAILED, SCALELINK_E_TIMEOUT, SCALELINK_E_CONNECTION_CLOSED,
 *   SCALELINK_E_NAK, SCALELINK_E_BAD_REPLY, SCALELINK_E_CANCELLED, SCALELINK_E_LINE_BUSY,
 *   SCALELINK_E_FILE_OPEN, SCALELINK_E_BAD_FILE_LINE.
 * Blocks: up to the line's 5 s receive time-out per round trip, for every round trip of the file.
 */
SCALELINK_API int SCALELINK_CALL ProcFile(const char* path, int handle, int scaleType, int mode);

/** Sends a binary data file to the scale of a line: blocks of an 8-byte command header and the
 * records of one frame, each block one round trip.
 *
 * Arguments:
 *   path      the file, NUL-terminated
 *   handle    the line
 *   ignored1  not used
 *   ignored2  not used
 * Returns: 0 when the file has been read to its end; -1 when it cannot be opened or a block names
 *   a data type without a handler.
 * Errors: SCALELINK_E_BAD_ARGUMENT, SCALELINK_E_UNKNOWN_HANDLE, SCALELINK_E_NOT_IDENTIFIED,
 *   SCALELINK_E_CONNECT_FAILED, SCALELINK_E_TIMEOUT, SCALELINK_E_CONNECTION_CLOSED,
 *   SCALELINK_E_NAK, SCALELINK_E_BAD_REPLY, SCALELINK_E_CANCELLED, SCALELINK_E_LINE_BUSY,
 *   SCALELINK_E_FILE_OPEN.
 * Blocks: up to the line's 5 s receive time-out per round trip, for every block.
 */
SCALELINK_API int SCALELINK_CALL LoadBinFile(const char* path, int handle, int ignored1,
                                             int ignored2);

/* ==== Identification ==== */

/** Sets the scale's clock to the PC's local time and learns what kind of scale the line reaches;
 * a scale that acknowledges enables the data-type handlers that every transfer needs.
 *
 * A scale that answers 102 is asked a second time, and the number it then reports becomes the
 * line's variant number. scalelink_scale_info tells what the call learned.
 *
 * Arguments:
 *   handle  the line
 * Returns: the first byte of the scale's last answer (6: acknowledged, handlers enabled; 102: the
 *   other answer twice; any other byte as received); -1 when the line could not be opened or
 *   nothing came back; 0 when the clock frame could not be sent whole or the handlers could not
 *   be enabled.
 * Errors: SCALELINK_E_UNKNOWN_HANDLE, SCALELINK_E_CONNECT_FAILED, SCALELINK_E_TIMEOUT,
 *   SCALELINK_E_CONNECTION_CLOSED, SCALELINK_E_OUT_OF_MEMORY, SCALELINK_E_LINE_BUSY.
 * Blocks: up to the line's 5 s receive time-out, twice for a scale that answers 102.
 */
SCALELINK_API int SCALELINK_CALL Check_Scale_type(int handle);

/* ==== Extension: version and errors ==== */

/* The codes scalelink_last_error returns. Their numbers never change and are never reused; a
 * later version may add codes after the last one. */

/** No error: the thread's last call of the library succeeded.
 *
 * Host: nothing to do.
 */
#define SCALELINK_E_NONE 0
/** An argument was refused: a null pointer where a text or a buffer is needed, a negative length,
 * a buffer too small for a converter's result, an unknown data type or command name.
 *
 * Host: correct the call; repeating it unchanged fails the same way.
 */
#define SCALELINK_E_BAD_ARGUMENT 1
/** The handle names no line: it was never set up, or the line was destroyed with kill_line.
 *
 * Host: set the line up with setup_line and use the handle it returned.
 */
#define SCALELINK_E_UNKNOWN_HANDLE 2
/** The line descriptor cannot be used: it is not "network:ADDRESS:PORT", the address is not a
 * dotted IPv4 address, or the port is outside 1 to 65534.
 *
 * Host: correct the descriptor; the detail quotes it.
 */
#define SCALELINK_E_BAD_DESCRIPTOR 3
/** The scale could not be reached: the connection was refused, the network or host is
 * unreachable, the scale did not take the connection within the line's 5 s time-out (10060), or
 * the reachability probe got no echo.
 *
 * Host: check that the scale is on and its address and port, then try again; the detail gives the
 * Windows Sockets error number on every platform (10061: nothing listens on the port).
 */
#define SCALELINK_E_CONNECT_FAILED 4
/** The scale did not answer within the line's 5 s receive time-out.
 *
 * Host: check the scale and the network and try again; the request may have reached the scale, so
 * read back before repeating a write where that matters.
 */
#define SCALELINK_E_TIMEOUT 5
/** The scale closed or reset the connection, or a send could not be completed; also when this
 * cut a reply or its status bytes short (the detail says how far they came). The detail tells a
 * close ("closed the connection") from a reset ("connection reset (10054)").
 *
 * Host: try again; close_line and a new transfer connect anew.
 */
#define SCALELINK_E_CONNECTION_CLOSED 6
/** The scale refused the request with NAK (0x15).
 *
 * Host: the scale got the request and rejected it: check the records or the key range and the
 * scale's state; the same request is refused again.
 */
#define SCALELINK_E_NAK 7
/** The scale's answer could not be used: a bad CRC, a length that does not fit, a status byte
 * that is neither an acknowledge nor a NAK.
 *
 * Host: try again; if it persists, record a trace with SCALELINK_TRACE=1 and report it.
 */
#define SCALELINK_E_BAD_REPLY 8
/** A file could not be opened for reading.
 *
 * Host: check the path and its permissions; the detail names the file and the system's reason.
 */
#define SCALELINK_E_FILE_OPEN 9
/** A line of a data file cannot be used, or a text is not a line of its data type; the detail
 * gives the file and the line number.
 *
 * Host: correct that line.
 */
#define SCALELINK_E_BAD_FILE_LINE 10
/** A buffer of the caller is too small for the result.
 *
 * Host: pass a larger buffer; for a scalelink_ struct, its size in this header.
 */
#define SCALELINK_E_BUFFER_TOO_SMALL 11
/** The transfer was stopped by the host with Set_Active(handle, false). (A close_line or
 * kill_line from another thread ends it with SCALELINK_E_CONNECTION_CLOSED.)
 *
 * Host: nothing, unless the stop was not meant; what went out before the stop stays on the scale.
 */
#define SCALELINK_E_CANCELLED 12
/** The library could not get the memory it needed.
 *
 * Host: free memory and try again.
 */
#define SCALELINK_E_OUT_OF_MEMORY 13
/** The call needs an identified scale: no Check_Scale_type has had an acknowledge yet (and no
 * ProcFile with the scale type 6 ran), or, for scalelink_scale_info, no Check_Scale_type has had
 * an answer on that line.
 *
 * Host: call Check_Scale_type on the line first.
 */
#define SCALELINK_E_NOT_IDENTIFIED 14
/** Another transfer is running on the same line, on another thread or as the caller of this
 * callback.
 *
 * Host: wait for the running transfer to end, or give each thread a line of its own.
 */
#define SCALELINK_E_LINE_BUSY 15
/** A fault inside the library.
 *
 * Host: report it with the detail text; set the line up again.
 */
#define SCALELINK_E_INTERNAL 16
/** A text cannot be converted: it is not valid UTF-8, or it holds a byte the scale's code page
 * leaves undefined or a lead byte without its trail byte. The detail gives the byte offset.
 *
 * Host: correct the text at that offset, or name the code page the bytes are really in.
 */
#define SCALELINK_E_BAD_TEXT 17
/** A text holds characters the scale's code page lacks ("Ł" in 1252, "€" in 28591); nothing was
 * replaced. The detail gives their count and the byte offset of the first.
 *
 * Host: change the text, choose the code page the scale is set to, or OR
 * SCALELINK_TEXT_ALLOW_REPLACEMENT into the code page to have "?" in their place.
 */
#define SCALELINK_E_UNMAPPABLE 18

/** The library's version as one number: major * 10000 + minor * 100 + patch.
 *
 * Returns: the version number (10100 for 1.1.0).
 * Errors: none; the last error is left as it is.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_version(void);

/** The library's version as text, "MAJOR.MINOR.PATCH".
 *
 * Returns: a NUL-terminated text that lives as long as the library is loaded.
 * Errors: none; the last error is left as it is.
 * Blocks: no.
 */
SCALELINK_API const char* SCALELINK_CALL scalelink_version_string(void);

/** The error code of the calling thread's last call of the library.
 *
 * Every export records a code and a detail text when it fails and clears both when it succeeds,
 * so they always belong to the thread's latest call; the readers and the version calls leave them
 * as they are. Each thread has its own.
 *
 * Returns: SCALELINK_E_NONE (0) after a success, else one of the SCALELINK_E_... codes.
 * Errors: none; the last error is left as it is.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_last_error(void);

/** Copies the detail text of the calling thread's last error.
 *
 * The detail says what failed, for example "prices.txt line 812: the scale answered NAK" or
 * "connect to 192.168.1.20:3001: connection refused (10061)". It is empty after a success.
 *
 * Arguments:
 *   dst     receives the text, NUL-terminated and cut to fit; may be null when dstLen is 0
 *   dstLen  size of dst in bytes: dstLen bytes at most are written, NUL included
 * Returns: the length of the whole detail without its NUL, whatever fitted (0 when there is no
 *   error); -1 when dst is null and dstLen is not 0.
 * Errors: none; the last error is left as it is.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_last_error_text(char* dst, unsigned long dstLen);

/** The fixed name of an error code, such as "SCALELINK_E_NAK".
 *
 * Arguments:
 *   code    an error code
 * Returns: a NUL-terminated name that lives as long as the library is loaded ("SCALELINK_E_NONE"
 *   for 0), or null for a number that is no error code.
 * Errors: none; the last error is left as it is.
 * Blocks: no.
 */
SCALELINK_API const char* SCALELINK_CALL scalelink_error_name(int code);

/* ==== Extension: identification ==== */

/* What identification learned about the scale of a line. The struct starts with its own size so
 * that later versions can add members at its end: set size to sizeof(scalelink_scale_info_t)
 * before the call; the library writes no more than that and sets size to the bytes it filled.
 * The rule is that of scalelink_type_info, with at least 84 bytes (the first version). */
typedef struct scalelink_scale_info_t {
    uint32_t size;     /* bytes of this struct the caller has, then the bytes filled */
    int32_t answer;    /* first byte of the scale's last answer to the clock frame (6, 102, ...) */
    int32_t variant;   /* variant number the second clock reply carried, 0 when none */
    int32_t clock_set; /* 1 when the scale acknowledged the clock frame with 6 */
    int32_t port;      /* the line's TCP port */
    char address[64];  /* the line's address as the descriptor gave it, NUL-terminated */
    /* Members after the first version (84 bytes): a library without one leaves it out of size. */
    /* The times the line has connected since it was set up, the silent reconnect before an
     * exchange on a connection the scale had closed included. A count that grew between two calls
     * means the scale may have restarted and lost what it held. */
    unsigned long connections;
    uint32_t trace_lines_lost; /* trace lines of this line that could not be written */
} scalelink_scale_info_t;

/** What the latest Check_Scale_type learned on a line: the scale's answer, its variant number,
 * whether the clock was set, and the line's address and port; how often the line has connected,
 * and how many of the line's trace lines could not be written since it was set up.
 *
 * Arguments:
 *   handle  the line
 *   out     receives the facts; size bytes at most are written
 *   size    bytes at out: at least 84, the size of the struct in this header's first version
 * Returns: 0 when out was filled, -1 on failure (out is then untouched).
 * Errors: SCALELINK_E_BAD_ARGUMENT (out null), SCALELINK_E_BUFFER_TOO_SMALL,
 *   SCALELINK_E_UNKNOWN_HANDLE, SCALELINK_E_NOT_IDENTIFIED (no Check_Scale_type has had an answer
 *   on this line).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_scale_info(int handle, scalelink_scale_info_t* out,
                                                      unsigned long size);

/* ==== Extension: transfers ==== */

/** Sets how many write frames a file load keeps sent and not yet answered on a line.
 *
 * With a window of 1 (the default) every frame waits for its answer before the next one goes
 * out. A wider window lets LoadTxtFile, LoadBinFile and ProcFile keep that many write frames in
 * flight (the PLU batches of 8 and the one-record lines of a text file, the write blocks of a
 * binary file) and read the scale's answers in order, which pays on links with a long round
 * trip. The first refusal (NAK) stops the sending; the answers to the frames already in flight
 * are still read, and the call fails as it does with a window of 1. Progress messages count only
 * lines whose answer arrived, in order, and the error text names the refused line and the lines
 * after it that the scale acknowledged. scalelink_read_keys and scalelink_read_range keep up to
 * the window of read requests in flight. Other reads, deletes, reports and identification always
 * wait for each answer. The setting holds for the line until it is changed or the line is killed; a
 * transfer already running keeps the window it started with.
 *
 * Arguments:
 *   handle  the line
 *   frames  1 to 64
 * Returns: 0 when set, -1 on failure (the window is then as it was).
 * Errors: SCALELINK_E_UNKNOWN_HANDLE, SCALELINK_E_BAD_ARGUMENT (frames outside 1 to 64).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_set_window(int handle, int frames);

/** Turns on or off the fences of a line's file loads: checks that the scale's answers are still
 * those of the frames sent.
 *
 * A status byte carries no sequence number, so a duplicate or late acknowledge cannot be told from
 * the next frame's answer. With the fence on, LoadTxtFile, LoadBinFile and ProcFile send, after
 * each window's worth of write frames (scalelink_set_window; every frame with a window of 1) and
 * after the last one, a read greater or equal from key 0 of the type just written, whose answer
 * must be a data reply of that type (records, or none). A status byte where that answer belongs,
 * or a data reply where a write's status byte belongs, fails the load: the line is closed and the
 * error names the last line (or block) of the file that a fence confirmed; the scale may hold any
 * of the lines sent after it. Progress messages count only lines a fence confirmed. Each fence
 * costs one more exchange per window. With the fence off (the default) the loads send what they
 * sent before. The setting holds for the line until it is changed or the line is killed; a
 * transfer already running keeps the setting it started with.
 *
 * Arguments:
 *   handle  the line
 *   on      1: fences on; 0: off
 * Returns: 0 when set, -1 on failure (the setting is then as it was).
 * Errors: SCALELINK_E_UNKNOWN_HANDLE, SCALELINK_E_BAD_ARGUMENT (on neither 0 nor 1).
 *   A load with fences fails with SCALELINK_E_BAD_REPLY and the text "the scale's answers are out
 *   of step after line N" (or "after block N").
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_set_fence(int handle, int on);

/** Reads the records of known keys of a data type, with up to the line's window of requests in
 * flight (scalelink_set_window).
 *
 * Each record found goes to the line's data callback as a range read of ProcStrStream delivers
 * it: value1 points to the record's text (the type's BinToStr form with the column separator
 * ","), value2 is its length; the text lives until the callback returns. Records come in the
 * order of keys. A key the scale does not hold (it answers "nothing found", or a lone
 * acknowledge) is skipped: the keys not held are count minus the result. The message callback
 * gets the number of keys answered so far after each answer. Every answer must be the record of
 * exactly the key asked for; anything else fails the call, as a late or repeated answer would
 * otherwise pass for another key's. After a refusal the answers already due are read and
 * dropped, so the result and last error are those of a window of 1.
 *
 * Arguments:
 *   handle    the line
 *   typeCode  a data type with keys (207 for PLU, 215 for tare, ...); not a report
 *   keys      count keys, each at most the type's largest (scalelink_type_info keyMax); may be
 *             null when count is 0
 *   count     number of keys
 * Returns: the number of records found and delivered (0 to count); -1 on failure, after the
 *   records before the failure were delivered.
 * Errors: SCALELINK_E_BAD_ARGUMENT (keys null, a type without keys, a key above the largest:
 *   nothing is sent), SCALELINK_E_UNKNOWN_HANDLE, SCALELINK_E_NOT_IDENTIFIED,
 *   SCALELINK_E_CONNECT_FAILED, SCALELINK_E_TIMEOUT, SCALELINK_E_CONNECTION_CLOSED,
 *   SCALELINK_E_NAK, SCALELINK_E_BAD_REPLY (an answer that is not the record of its key, or out
 *   of step), SCALELINK_E_BUFFER_TOO_SMALL, SCALELINK_E_CANCELLED, SCALELINK_E_LINE_BUSY.
 * Blocks: up to the line's 5 s receive time-out per answer; about count / window round trips.
 */
SCALELINK_API int SCALELINK_CALL scalelink_read_keys(int handle, int typeCode,
                                                     const unsigned int* keys, unsigned long count);

/** Reads every record of a data type from key first to key last, as a range read of
 * ProcStrStream with the command 3 (read greater or equal), with up to the line's window of
 * requests in flight.
 *
 * With a window of W the requests for the next W keys go out at once; each answer must be the
 * record of the key asked for or of a later one. When an answer skips ahead, the answers to the
 * requests in the skipped span are read and dropped, and the next requests start after the
 * record's key, so dense key runs take about one round trip per W records and sparse ones are
 * never wrong. Records go to the data callback as with scalelink_read_keys, in key order. The
 * range ends at a record beyond last, at an answer that marks the end ("nothing found"), or at
 * a lone acknowledge that the same key, asked once more, answers again; a record there fails the
 * call. A last key above the type's largest reads up to the largest.
 *
 * Arguments:
 *   handle    the line
 *   typeCode  a data type with keys; not a report
 *   first     the first key, at most the type's largest
 *   last      the last key (first above last reads nothing)
 * Returns: the number of records delivered; -1 on failure, after the records before the failure
 *   were delivered.
 * Errors: as scalelink_read_keys (SCALELINK_E_BAD_ARGUMENT for a first key above the largest).
 * Blocks: up to the line's 5 s receive time-out per answer.
 */
SCALELINK_API int SCALELINK_CALL scalelink_read_range(int handle, int typeCode, unsigned int first,
                                                      unsigned int last);

/** Sets the ICMP probe that a line sends before it connects: up to tries echo requests, each
 * waited for timeoutMs, until one is answered; without an answer the connect fails with
 * SCALELINK_E_CONNECT_FAILED. Tries 0 connects without probing, for scales behind a long round
 * trip or a firewall that drops ICMP. The default is 3 tries of 150 ms.
 *
 * Arguments:
 *   handle     the line; 0 sets the probe of the lines set up after the call (lines already set
 *              up keep theirs)
 *   tries      0 to 10
 *   timeoutMs  1 to 10000
 * Returns: 0 when set (it holds from the line's next connect), -1 on failure (nothing changes).
 * Errors: SCALELINK_E_UNKNOWN_HANDLE, SCALELINK_E_BAD_ARGUMENT (a value out of range).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_set_probe(int handle, int tries, int timeoutMs);

/* What reads in flight deliver (scalelink_set_read_form). */
#define SCALELINK_READ_TEXT 0
#define SCALELINK_READ_BYTES 1

/** Sets what scalelink_read_keys and scalelink_read_range deliver through the data callback:
 * each record's text (SCALELINK_READ_TEXT, the default), or its bytes exactly as the scale sent
 * them (SCALELINK_READ_BYTES: value1 points to the record, value2 is the type's record size; the
 * bytes live until the callback returns). Bytes serve a host that compares, stores or writes back
 * records without a round trip through their text. Other reads deliver text as always.
 *
 * Arguments:
 *   handle  the line
 *   form    SCALELINK_READ_TEXT (0) or SCALELINK_READ_BYTES (1)
 * Returns: 0 when set (it holds for the line's next read), -1 on failure (nothing changes).
 * Errors: SCALELINK_E_UNKNOWN_HANDLE, SCALELINK_E_BAD_ARGUMENT (another form).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_set_read_form(int handle, int form);

/* ==== Extension: text forms ==== */

/** Turns a record's text line as a read delivers it (the type's BinToStr form) into the line that
 * writes the same record (its StrToBin form).
 *
 * The two forms differ for some types: a tare weight is delivered in units and written in
 * thousandths, a PLU flag is delivered in one column and written in another, two settings of a
 * label change places. Writing the converted line stores the record that was read, byte for byte;
 * the conversion asks the type's own converters, so it follows them wherever they change.
 *
 * Arguments:
 *   typeCode  the data type code (207 for PLU, 215 for tare, ...); reports and memory images have
 *             no write form
 *   text      the line as the type's BinToStr converter wrote it; its line end may be missing
 *   textLen   size of text in bytes: textLen bytes at most are read (it may end earlier at a NUL)
 *   dst       receives the line for the type's StrToBin converter, NUL-terminated
 *   dstLen    size of dst in bytes: dstLen bytes at most are written, NUL included
 *   sep       the column separator of both lines (null: none)
 * Returns: the length of the written line without its NUL, or -1 (dst is then cleared within
 *   dstLen).
 * Errors: SCALELINK_E_BAD_ARGUMENT (an unknown or read-only type, a null text or dst),
 *   SCALELINK_E_BAD_FILE_LINE (no record reads as text), SCALELINK_E_BUFFER_TOO_SMALL.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_read_to_write_form(int typeCode, const char* text,
                                                              unsigned long textLen, char* dst,
                                                              unsigned long dstLen,
                                                              const char* sep);

/* ==== Extension: types and columns ==== */

/* Kinds of a text column (scalelink_column_info_t.kind and .strToBinKind). */
#define SCALELINK_KIND_NONE 0      /* the converter does not take the column */
#define SCALELINK_KIND_INTEGER 1   /* decimal digits, "-" before a negative value */
#define SCALELINK_KIND_DECIMAL 2   /* a number with `decimals` places after "." */
#define SCALELINK_KIND_TEXT 3      /* bytes of the code page, at most `width` in the record */
#define SCALELINK_KIND_FLAG 4      /* "0" or "1"; a write stores the lowest bit */
#define SCALELINK_KIND_CONSTANT 5  /* the fixed text `constant`, not held by the record */
#define SCALELINK_KIND_CHOICE 6    /* a name or small code from a fixed list (see `meaning`) */
#define SCALELINK_KIND_DATE_TIME 7 /* "YYYY-MM-DD HH:MM" */
#define SCALELINK_KIND_BYTES 8     /* raw bytes, not a text: `width` of them */
#define SCALELINK_KIND_NUMBER 9    /* integer or decimal: each line of the report decides */

/* How a type's text ends (scalelink_type_info_t.lineEnd): NONE, no line but
 * raw bytes; CRLF, columns joined by the separator, then "\r\n";
 * SEPARATOR_CRLF, every column followed by the separator, then "\r\n";
 * SEPARATOR, every column followed by the separator, nothing after. */
#define SCALELINK_LINE_END_NONE 0
#define SCALELINK_LINE_END_CRLF 1
#define SCALELINK_LINE_END_SEPARATOR_CRLF 2
#define SCALELINK_LINE_END_SEPARATOR 3

/* A data type or report as the library converts and transfers it. The
 * texts are the library's own constants, valid while it is loaded. */
typedef struct scalelink_type_info_t {
    unsigned long size;  /* bytes of this struct that the call filled */
    int code;            /* data type code (207 for PLU, 4001 to 4007 for reports) */
    const char* name;    /* as command lines and scalectl take it ("PLU", "Tare") */
    const char* meaning; /* one sentence on what the type holds */
    const char* stem;    /* converter stem: BinToStr<stem> and StrToBin<stem> */
    int recordSize;      /* bytes of one binary record (a report record for reports) */
    int strToBinSize;    /* bytes StrToBin writes: recordSize; 9 (a selector) for reports */
    int keyWidth;        /* little-endian key bytes at the start of the record, 0 to 4 */
    unsigned int keyMin; /* smallest key: 0 */
    unsigned int keyMax; /* largest key: 2^(8 x keyWidth) - 1; 0 without a key */
    int keyStep;         /* added to a key to reach the next one in a range */
    int recordsPerFrame; /* most records one frame carries */
    int isReport;        /* 1: a report, read with the code 909; 0 otherwise */
    int readOnce;        /* 1: a range read or delete makes one round trip */
    int reportKind;      /* the kind a report reply carries; -1 for data types */
    int reportRecords;   /* records in one report reply; 0 for data types */
    int lineEnd;         /* SCALELINK_LINE_END_... of each line BinToStr writes */
    int linesPerRecord;  /* most lines BinToStr writes per record (27: vendor report) */
    int minColumns;      /* StrToBin gives shortLineResult for fewer columns; 0: no rule */
    int shortLineResult; /* StrToBin's result for such a line (0 or -1) */
    int columnCount;     /* entries scalelink_column_info gives for this type */
} scalelink_type_info_t;

/* One column of a type's text. Columns are numbered from 1 in the line that
 * BinToStr<stem> writes (what a read delivers); the line that StrToBin<stem>
 * takes (what a write sends) may hold the same value in another column, or in
 * another form (the tare weight: units with 3 places read, whole thousandths
 * written). Entries come in the order of `column`, then those only the
 * StrToBin line has (column 0). */
typedef struct scalelink_column_info_t {
    unsigned long size;   /* bytes of this struct that the call filled */
    int column;           /* column of BinToStr's line, from 1; 0: only in StrToBin's */
    int strToBinColumn;   /* StrToBin's column holding the same value; 0: none */
    const char* name;     /* short identifier: lower case letters, digits and "_" */
    const char* meaning;  /* one or two sentences */
    const char* unit;     /* "currency unit", "weight unit", "percent", or "" */
    const char* constant; /* the text of a SCALELINK_KIND_CONSTANT column, else "" */
    int kind;             /* SCALELINK_KIND_... in BinToStr's line; NONE when column is 0 */
    int decimals;         /* places after "." in that line; -1 where each line decides */
    int width;            /* most bytes of a text or bytes column; 0 otherwise */
    int strToBinKind;     /* SCALELINK_KIND_... as StrToBin takes it; NONE: not taken */
    int strToBinDecimals; /* places StrToBin reads; 0: whole units of the field */
    double minimum;       /* smallest value the field holds, in BinToStr's units */
    double maximum;       /* largest such value; both 0 for columns that are not numbers */
    int fieldOffset;      /* offset of the binary field the column holds; -1: no one field */
    int fieldSize;        /* its size in bytes; 0 with no field */
    int fieldSigned;      /* 1 when the field is a signed integer */
    int fieldBit;         /* the bit of a flag column; -1 otherwise */
} scalelink_column_info_t;

/** The number of data types and reports the library knows.
 *
 * Indexes 0 to the count minus 1 name them for scalelink_type_info, in the
 * order of the type catalogue (the order in which names are looked up).
 *
 * Arguments: none.
 * Returns: the count (28).
 * Errors: none.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_type_count(void);

/** Describes the data type or report at a catalogue index.
 *
 * The call fills the first min(size, sizeof(scalelink_type_info_t)) bytes of
 * *out, whole fields only as far as they fit, and sets out->size to that
 * count, so that a host built with an older, shorter struct gets just its
 * fields and a newer host learns which fields this library filled. Nothing
 * needs the registry or a line.
 *
 * Arguments:
 *   index   0 to scalelink_type_count() - 1
 *   out     the struct to fill: size bytes at most are written
 *   size    bytes available at out; at least sizeof(unsigned long), the size field
 * Returns: the bytes filled (out->size); -1 for an index out of range, a null
 *   out or a size too small for the size field, with nothing written.
 * Errors: SCALELINK_E_BAD_ARGUMENT (index out of range, out null),
 *   SCALELINK_E_BUFFER_TOO_SMALL (size below the size field).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_type_info(int index, scalelink_type_info_t* out,
                                                     unsigned long size);

/** Describes one column of a type's text line, straight from the converters' tables.
 *
 * The struct-size rule of scalelink_type_info applies. Column names are
 * unique within a type and stable, so hosts may key records by them.
 *
 * Arguments:
 *   typeCode  a data type or report code (207, 215, 4001, ...)
 *   index     0 to the type's columnCount - 1 (scalelink_type_info)
 *   out       the struct to fill: size bytes at most are written
 *   size      bytes available at out; at least sizeof(unsigned long)
 * Returns: the bytes filled (out->size); -1 for an unknown type code, an index
 *   out of range, a null out or a size too small, with nothing written.
 * Errors: SCALELINK_E_BAD_ARGUMENT (unknown type code, index out of range, out
 *   null), SCALELINK_E_BUFFER_TOO_SMALL (size below the size field).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_column_info(int typeCode, int index,
                                                       scalelink_column_info_t* out,
                                                       unsigned long size);

/* What scalelink_check_line found in a line: the first refusal, or else the
 * first warning. */
typedef struct scalelink_line_check_t {
    unsigned long size; /* set by the host to sizeof(scalelink_line_check_t) */
    int column;   /* the column of the problem, counted from 1 as given; 0 for the whole line */
    int kind;     /* that column's kind (SCALELINK_KIND_...) */
    int codePage; /* in: the code page of the text; 0 = the library's setting */
    const char* columnName; /* the column's name from the type's column table, or "" */
    char detail[256];       /* a sentence: "column 4 (price): 'abc' is not a number" */
} scalelink_line_check_t;

/** Checks one data line of a type before it is written, as the loaders do.
 *
 * A line is refused when a number column is not empty and holds no number,
 * when a number is outside its column's range (the field's range; for the
 * key, the type's key range), or when the line is neither in the write form
 * (the columns StrToBin takes, every other column empty) nor in the read
 * form (the columns a read delivers, those it always leaves empty empty).
 * A decimal comma shifts every later column, so such a line fits neither.
 * Lines that end in a separator stay sound. It is warned about when it has
 * fewer columns than the type reads (the missing ones read as 0), more
 * places than a column keeps, a text longer than its field, or a text cut
 * inside a double-byte character of out->codePage. A number is blanks, a
 * sign, digits with at most one ".", an exponent and blanks, nothing else.
 * The converters themselves stay lenient.
 *
 * Arguments:
 *   typeCode  a data type code (207, 215, ...); not a report nor the memory image (802)
 *   text      the line, textLen bytes at most, ending at the first NUL; a line end is left off
 *   textLen   bytes at text
 *   sep       the column separator, as the converters take it (null or "": none)
 *   out       in: size and codePage; out: the problem found
 *   size      bytes at out; at least up to and including codePage
 * Returns: 0 for a sound line, 1 for warnings only (both clear the last
 *   error); -1 for a refused line with SCALELINK_E_BAD_FILE_LINE and the
 *   detail as the last error text. -1 with any other last error is a bad
 *   call (unknown type, null text or out, size too small), with *out untouched.
 *   Of out, the members that fit in size are filled (the struct-size rule of
 *   scalelink_type_info); a sound line gets column 0, kind 0, "" and "".
 * Errors: SCALELINK_E_BAD_FILE_LINE (refused), SCALELINK_E_BAD_ARGUMENT,
 *   SCALELINK_E_BUFFER_TOO_SMALL.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_check_line(int typeCode, const char* text,
                                                      unsigned long textLen, const char* sep,
                                                      scalelink_line_check_t* out,
                                                      unsigned long size);

/* ==== Extension: text in the scale's code page ==== */

/* Scales keep their texts in a code page of their own; hosts mostly hold UTF-8. The code pages
 * are numbered as on Windows: 1250 to 1258, 28591 to 28599 (ISO 8859-1 to -9), 28605
 * (ISO 8859-15), 932, 936, 949 and 950. Numbers and separators are ASCII in each of them, so a
 * whole data line converts and only its texts change. 0 names the library's setting
 * (SCALELINK_CODEPAGE, else the ANSI code page on Windows). */

/* ORed into the code page of scalelink_text_to_scale: characters the code page lacks become "?". */
#define SCALELINK_TEXT_ALLOW_REPLACEMENT 0x10000

/** Converts a UTF-8 line into the bytes of a scale's code page.
 *
 * Every character must have its own byte or bytes in the code page: a character the code page
 * lacks, or has only as a look-alike, is counted and fails the call unless
 * SCALELINK_TEXT_ALLOW_REPLACEMENT is given, which writes "?" in its place.
 *
 * Arguments:
 *   codePage    the code page (0: the library's setting), optionally with
 *               SCALELINK_TEXT_ALLOW_REPLACEMENT ORed in
 *   utf8        the line in UTF-8; len bytes at most are read (it may end earlier at a NUL); may
 *               be null when len is 0
 *   len         bytes at utf8
 *   dst         receives the converted line, NUL-terminated
 *   dstLen      size of dst in bytes: dstLen bytes at most are written, NUL included
 *   unmappable  receives the number of characters the code page lacks (also when they were
 *               replaced); may be null
 * Returns: the bytes written without the NUL, or -1 (dst then holds an empty text when dstLen is
 *   not 0).
 * Errors: SCALELINK_E_UNMAPPABLE (characters the code page lacks, not replaced),
 *   SCALELINK_E_BAD_TEXT (invalid UTF-8; the detail gives the byte offset),
 *   SCALELINK_E_BUFFER_TOO_SMALL (the detail gives the bytes needed), SCALELINK_E_BAD_ARGUMENT
 *   (a code page the library does not convert, unknown flag bits, a null pointer with a length).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_text_to_scale(int codePage, const char* utf8,
                                                         unsigned long len, char* dst,
                                                         unsigned long dstLen,
                                                         unsigned long* unmappable);

/** Converts a line in a scale's code page into UTF-8.
 *
 * Arguments:
 *   codePage  the code page (0: the library's setting); no flags
 *   bytes     the line as the scale holds it; len bytes at most are read (it may end earlier at a
 *             NUL); may be null when len is 0
 *   len       bytes at bytes
 *   dst       receives the line in UTF-8, NUL-terminated
 *   dstLen    size of dst in bytes: dstLen bytes at most are written, NUL included
 * Returns: the bytes written without the NUL, or -1 (dst then holds an empty text when dstLen is
 *   not 0).
 * Errors: SCALELINK_E_BAD_TEXT (a byte undefined in the code page, or a lead byte without its
 *   trail; the detail gives the byte offset), SCALELINK_E_BUFFER_TOO_SMALL (the detail gives the
 *   bytes needed), SCALELINK_E_BAD_ARGUMENT (a code page the library does not convert, flag bits,
 *   a null pointer with a length).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_text_from_scale(int codePage, const char* bytes,
                                                           unsigned long len, char* dst,
                                                           unsigned long dstLen);

/** Sets the code page of a line's scale, whose double-byte rules that line's transfers follow.
 *
 * A text field is cut and checked so that no double-byte character of the code page is split.
 * Without this call a line follows the library's setting (SCALELINK_CODEPAGE, else the ANSI code
 * page on Windows), which also holds for converters called directly; with it, one host serves a
 * 936 scale and a 1252 scale at once. The setting holds until it is changed or the line is
 * killed; a transfer already running keeps the code page it started with. It does not convert
 * text: that is scalelink_text_to_scale's work.
 *
 * Arguments:
 *   handle    the line
 *   codePage  one of the code pages of scalelink_text_to_scale, or 0 for the library's setting
 * Returns: 0 when set, -1 on failure (the setting is then as it was).
 * Errors: SCALELINK_E_UNKNOWN_HANDLE, SCALELINK_E_BAD_ARGUMENT (a code page the library does not
 *   convert).
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_set_codepage(int handle, int codePage);

/* ==== Extension: wire trace ==== */

/* Flags of scalelink_set_trace; 0 turns the trace off. */
#define SCALELINK_TRACE_SUMMARY 1 /* one decoded line per frame sent or received */
#define SCALELINK_TRACE_HEX 2     /* the same lines, each ending with the frame in hex */
#define SCALELINK_TRACE_WALL_CLOCK \
    4 /* stamps in local time, HH:MM:SS.mmm, not ms since the start */

/** Turns the wire trace on or off, without environment variables.
 *
 * With the trace on, every frame that any line sends or receives is written
 * as one line: a time stamp, the line handle, ">" for sent or "<" for
 * received, a decoded summary (data type and command by name, keys, record
 * count and size, ACK / NAK / data reply, CRC ok or bad) and, with
 * SCALELINK_TRACE_HEX, " | " and the bytes in hex. A reply split over
 * several receives is shown part by part and then once more as
 * "assembled:". The format is for people, not for parsing (README, "Tracing
 * the wire"). The setting replaces the one SCALELINK_TRACE and
 * SCALELINK_TRACE_FILE gave, and the time stamps start again at 0.
 *
 * Safe at any time, also while other threads transfer: every line is written
 * whole by one writer per process, and a line in progress finishes in the
 * old setting before the new one applies.
 *
 * A trace that cannot be written does not stop a transfer: the trace lines
 * that fail (a full disk, /dev/full) are lost and counted per line
 * (scalelink_scale_info_t.trace_lines_lost), and the host of each line that
 * traces hears of it once per setting on its message callback (kind 0, a text
 * starting "trace: "). A SCALELINK_TRACE_FILE that cannot be opened makes
 * the trace go to stderr, and each line's host hears of that the same way
 * at the line's first traced frame.
 *
 * Arguments:
 *   path    a file to append the trace to; NULL or "": stderr. A file of an
 *           earlier call is closed.
 *   flags   0, or SCALELINK_TRACE_SUMMARY or SCALELINK_TRACE_HEX, each with
 *           SCALELINK_TRACE_WALL_CLOCK if wanted
 * Returns: 0; -1 for unknown flag bits or a file that cannot be opened for
 *   appending, with the trace left as it was.
 * Errors: SCALELINK_E_BAD_ARGUMENT (unknown flag bits), SCALELINK_E_FILE_OPEN (the file).
 * Blocks: only while another thread writes a trace line.
 */
SCALELINK_API int SCALELINK_CALL scalelink_set_trace(const char* path, int flags);

#ifdef __cplusplus
} /* extern "C" */

#include <string>

/* ==== Text helper ==== */

/** Replaces every occurrence of search in text by replacement.
 *
 * It passes standard-library strings, so only a host built with the library's own compiler and
 * runtime can call it.
 *
 * Arguments:
 *   text         the text
 *   search       the text to find; an empty one finds nothing
 *   replacement  what takes its place
 * Returns: the new text (the arguments are copies; the caller's strings are unchanged).
 * Errors: SCALELINK_E_OUT_OF_MEMORY (then the result is empty).
 * Blocks: no.
 */
SCALELINK_API std::string SCALELINK_CALL ReplaceString(std::string text, std::string search,
                                                       std::string replacement);
#endif

#endif /* SCALELINK_H */
