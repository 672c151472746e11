// PENDING placeholder so the library links while this part is being built.
// Delete this file once every function below has its real definition.
#include "scalelink.h"

// The converters from here on share one body: they return -1 whatever they are given, read no
// argument and write to no buffer. The output buffer therefore holds what it held before the call,
// and a caller must check the result before using it. The parameters are unnamed because nothing
// uses them.
int SCALELINK_CALL BinToStrExt(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
// The arguments run as in readRecord: text and its length, record buffer and its size, separator.
// The BinToStr form swaps the two buffers, record first. readRecord also returns -1 for a null or
// too small record buffer, but it zeroes the small one, while here the bytes stay as they are.
int SCALELINK_CALL StrToBinExt(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrAdv(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinAdv(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrPsk(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinPsk(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrDte(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinDte(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrEan(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinEan(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrMsg(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinMsg(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrGnl(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinGnl(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrGroup(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinGroup(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrLblFmt(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinLblFmt(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrVendor(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinVendor(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrVat(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinVat(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrDiscount(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinDiscount(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrStore(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinStore(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrKeyConfig(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinKeyConfig(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrHeadFoot(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinHeadFoot(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrSpecOff(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinSpecOff(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrBackStyle831(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinBackStyle831(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrBackWord830(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinBackWord830(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
