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
 * Errors: SCALELINK_E_BAD_ARGUMENT for each of those.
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
 * Errors: SCALELINK_E_BAD_ARGUMENT for each of those.
 * Blocks: no.
 */
SCALELINK_API int SCALELINK_CALL scalelink_column_info(int typeCode, int index,
                                                       scalelink_column_info_t* out,
                                                       unsigned long size);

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
