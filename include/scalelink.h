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
